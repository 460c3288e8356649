/*
 * Checks the log helpers by writing through them and comparing the files they leave, byte for
 * byte. The fixture points the program folder at a fresh temporary directory before each test and
 * resets it afterwards, so paths such as "Log/SQL/a.txt" resolve inside that directory. The purge
 * tests first plant files with chosen modification times, then see which ones survive.
 */
#include "core/Helper.Log.h"
#include "core/Helper.System.h"
#include "core/Log.Texto.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so nothing gets logged while the
    // program folder is still unset.
    ASSERT_TRUE(fPasta.isValid());
    THelperSystem::doDefinePastaPrograma(fPasta.path());
  }
  void TearDown() override { THelperSystem::doDefinePastaPrograma(QString()); }
  // The open is checked with EXPECT because ASSERT needs a function returning void. If it fails,
  // an empty array comes back and the caller's comparison fails too.
  QByteArray Le(const QString &aRelativo) {
    QFile f(fPasta.filePath(aRelativo));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aRelativo.toStdString();
    return f.readAll();
  }
  void CriaComData(const QString &aCaminho, const QDateTime &aQuando) {
    QFile f(aCaminho);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The first close flushes the content. Setting the time while data was still buffered would
    // let the later flush replace it with the current time.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(aQuando, QFileDevice::FileModificationTime));
  }
  QTemporaryDir fPasta;
};
} // namespace

TEST_F(LogTest, FirstWriteCreatesTheFoldersAndEndsLinesWithCrLf) {
  TLogTexto::New()->Diretorio("SQL")->NomeArquivo("a.txt")->GravarArquivo("linha 1")->GravarArquivo(
      "linha 2\r\n");
  // The second text already ended in CR LF and still got another, so the line ending is added
  // without looking at the text.
  EXPECT_EQ(Le("Log/SQL/a.txt"), QByteArray("linha 1\r\nlinha 2\r\n\r\n"));
}

TEST_F(LogTest, SqlStatementAndParametersFormat) {
  // Covers the special outputs: a null value leaves nothing after the arrow, an unknown type gives
  // "Vazio", and the last field set to true hides the content behind "Campo Blob".
  TParametrosLog params = {
      {"ID", QMetaType::Int, QVariant(42), false},
      {"NOME", QMetaType::QString, QVariant(QMetaType(QMetaType::QString)), false},
      {"DATA", QMetaType::QDateTime, QVariant(QDateTime(QDate(2025, 3, 14), QTime(10, 30))), false},
      {"ATIVO", QMetaType::Bool, QVariant(true), false},
      {"FOTO", QMetaType::QByteArray, QVariant(QByteArray("abc")), true},
      {"OUTRO", QMetaType::UnknownType, QVariant(), false},
  };
  TLogTexto::New()
      ->Diretorio("SQL")
      ->NomeArquivo("s.txt")
      ->GravarLogSql("SELECT 1")
      ->GravarLogParams(params);
  // Built from the system locale so the test holds on machines with other regional settings. The
  // 10:30 part of the value is not expected in the log.
  const QString data = QLocale::system().toString(QDate(2025, 3, 14), QLocale::ShortFormat);
  const QByteArray esperado = "------------------------------\r\nSELECT 1\r\n"
                              "PARAM [ID] -> 42\r\n"
                              "PARAM [NOME] -> \r\n"
                              "PARAM [DATA] -> " +
                              data.toUtf8() +
                              "\r\n"
                              "PARAM [ATIVO] -> True\r\n"
                              "PARAM [FOTO] -> Campo Blob\r\n"
                              "PARAM [OUTRO] -> Vazio\r\n";
  EXPECT_EQ(Le("Log/SQL/s.txt"), esperado);

  // An empty collection writes nothing after the statement.
  TLogTexto::New()
      ->Diretorio("SQL")
      ->NomeArquivo("v.txt")
      ->GravarLogSql("SELECT 2")
      ->GravarLogParams({});
  EXPECT_EQ(Le("Log/SQL/v.txt"), QByteArray("------------------------------\r\nSELECT 2\r\n"));
}

TEST_F(LogTest, TimeStampedLines) {
  EXPECT_EQ(THelperLog::doFormataLinha("texto", true, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
            "02/01/2026 - 03:04:05 - texto");
  THelperSystem::doGravaLogCampos("", {{"CNPJ", QMetaType::QString, QVariant("123"), false}});
  const QByteArray linha = Le("Log/logSQL.txt");
  // This line carries the current time, so only its tail and the first slash of dd/MM/yyyy, at
  // index 2, can be checked.
  EXPECT_TRUE(linha.endsWith(" - CAMPO [CNPJ] -> 123\r\n")) << linha.constData();
  EXPECT_EQ(linha.mid(2, 1), "/");
}

TEST_F(LogTest, PurgeCutsAtTheLastSecondOfTheNthDayBack) {
  const QString pasta = fPasta.filePath("Log/rotinas-sefaz");
  ASSERT_TRUE(QDir().mkpath(pasta));
  // Ten days back from 20 March is 10 March, and the cut is at 23:59:59 of that day, whatever the
  // hour of agora. A file from 10 March 23:59:59 goes although it is less than 240 hours old; one
  // from a second later stays.
  const QDateTime agora(QDate(2026, 3, 20), QTime(15, 0));
  struct Caso {
    const char *nome;
    QDateTime quando;
    bool fica;
  } casos[] = {
      {"dia10_ultimo_segundo.txt", QDateTime(QDate(2026, 3, 10), QTime(23, 59, 59)), false},
      {"dia10_manha.txt", QDateTime(QDate(2026, 3, 10), QTime(8, 0)), false},
      {"dia11_meia_noite.txt", QDateTime(QDate(2026, 3, 11), QTime(0, 0, 0)), true},
      {"dia19.txt", QDateTime(QDate(2026, 3, 19), QTime(12, 0)), true},
  };
  for (const auto &c : casos)
    CriaComData(pasta + "/" + c.nome, c.quando);
  ASSERT_TRUE(QDir().mkpath(pasta + "/sub"));
  THelperLog::doLimpaLog(pasta, 10, agora);
  for (const auto &c : casos)
    EXPECT_EQ(QFile::exists(pasta + "/" + c.nome), c.fica) << c.nome;
  EXPECT_TRUE(QDir(pasta + "/sub").exists());
  // Nothing to do for an empty name or a missing folder.
  EXPECT_NO_THROW(THelperLog::doLimpaLog("", 10, agora));
  EXPECT_NO_THROW(THelperLog::doLimpaLog(pasta + "/nao-existe", 10, agora));
}

TEST_F(LogTest, EngineLogPurgesItsFolderWithThirtyDays) {
  const QString pasta = fPasta.filePath("Log/rotinas-sefaz");
  ASSERT_TRUE(QDir().mkpath(pasta));
  const QDateTime hoje = QDateTime::currentDateTime();
  CriaComData(pasta + "/velho.txt", QDateTime(hoje.date().addDays(-30), QTime(23, 59, 59)));
  CriaComData(pasta + "/recente.txt", QDateTime(hoje.date().addDays(-29), QTime(0, 0, 1)));
  // Writing is what triggers the purge here; no test code calls doLimpaLog. The new file must
  // survive it.
  THelperLog::doGravaLog("Log-nfe-hoje.txt", "rotinas-sefaz", "STATUS\r\n", false);
  EXPECT_FALSE(QFile::exists(pasta + "/velho.txt"));
  EXPECT_TRUE(QFile::exists(pasta + "/recente.txt"));
  EXPECT_EQ(Le("Log/rotinas-sefaz/Log-nfe-hoje.txt"), QByteArray("STATUS\r\n\r\n"));
}

TEST_F(LogTest, FailureToWriteRaisesTheSystemMessage) {
  // A folder where the log file should be: opening it for append fails.
  ASSERT_TRUE(QDir().mkpath(fPasta.filePath("Log/SQL/arquivo.txt")));
  // A directory cannot be opened for writing even by root, unlike a read-only file, so this fails
  // under any account.
  EXPECT_ANY_THROW(
      TLogTexto::New()->Diretorio("SQL")->NomeArquivo("arquivo.txt")->GravarArquivo("x"));
}
