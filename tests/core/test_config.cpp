/*
 * Checks how THelperIni reads and writes the INI file in the working folder, and how its secret
 * values are encrypted with a key file. Tests place raw bytes in a temporary folder with Grava,
 * call the static methods of THelperIni, and then look at the value read back or, through Le, at
 * the exact bytes left on disk. The byte comparisons show that a write leaves the other lines,
 * their encoding and their order alone. Later tests cover refused input, damaged secrets,
 * read-only files and parallel writers.
 */
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Segredo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Each test runs in a fresh working folder, as the program does in its own folder.
class IniTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    fAnterior = QDir::currentPath();
    QDir::setCurrent(fPasta.path());
    // A value inherited from the shell must not reach the tests, which expect the secrets key to
    // be a file in this folder.
    qunsetenv("VELARIX_CHAVE_SEGREDOS");
  }
  // TearDown runs before fPasta is destroyed, so the process has left the folder by the time it is
  // deleted.
  void TearDown() override { QDir::setCurrent(fAnterior); }

  // WriteOnly truncates, so each call replaces the whole file. The bytes go out unconverted, which
  // lets a test choose encoding and line endings, and the QFile destructor closes the file before
  // the code under test opens it.
  void Grava(const QByteArray &aConteudo, const QString &aNome = "String_Conexao.ini") {
    QFile f(fPasta.filePath(aNome));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aConteudo);
  }
  // EXPECT is used because ASSERT returns without a value, which does not compile in a function
  // that has to return one.
  QByteArray Le(const QString &aNome = "String_Conexao.ini") {
    QFile f(fPasta.filePath(aNome));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }

  QTemporaryDir fPasta;
  QString fAnterior;
};
} // namespace

TEST_F(IniTest, MissingFileSectionOrKeyGivesTheDefault) {
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Servidor", "padrao"), "padrao");
  EXPECT_EQ(THelperIni::doLeInteger("CONEXAO", "TIPO_BANCO", 7), 7);
  Grava("[CONEXAO]\r\nServidor=srv\r\n");
  EXPECT_EQ(THelperIni::doLeString("OUTRA", "Servidor", "x"), "x");
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database", "y"), "y");
  EXPECT_FALSE(QFile::exists(fPasta.filePath("String_Conexao.ini.tmp")));
}

TEST_F(IniTest, ReadsIgnoreLetterCaseAndTypedReadsFallBackToTheDefault) {
  Grava("; comentário\r\n[Conexao]\r\nservidor = db.local \r\nTIPO_BANCO=2\r\n"
        "[parametros]\r\nGRAVAR_LOG_SQL=1\r\nEXIBE_DASHBOARD=T\r\nSMTP_TLS=T\r\nPORTA=abc\r\n"
        "OUTRO=\"entre aspas\"\r\n");
  // Typed results are turned into text so one table can hold them all. EXIBE_DASHBOARD=T is read
  // with both defaults because a single read could not tell "T means true" from "T is not
  // understood, so the default counts". A caller that stores T or F has to read it with
  // doLeString, as the SMTP_TLS row does.
  struct Caso {
    const char *nome;
    QString obtido;
    QString esperado;
  } casos[] = {
      {"section and key case", THelperIni::doLeString("CONEXAO", "Servidor"), "db.local"},
      {"integer", QString::number(THelperIni::doLeInteger("conexao", "tipo_banco", 0)), "2"},
      {"boolean 1", QString::number(THelperIni::doLeBoolean("PARAMETROS", "gravar_log_sql", false)),
       "1"},
      {"boolean T is the default (true)",
       QString::number(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", true)), "1"},
      {"boolean T is the default (false)",
       QString::number(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", false)), "0"},
      {"text T read as text", THelperIni::doLeString("PARAMETROS", "SMTP_TLS", "F"), "T"},
      {"non-integer gives default",
       QString::number(THelperIni::doLeInteger("PARAMETROS", "PORTA", 42)), "42"},
      {"quotes dropped", THelperIni::doLeString("PARAMETROS", "OUTRO"), "entre aspas"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(c.obtido, c.esperado) << c.nome;
}

TEST_F(IniTest, WritesTouchOnlyTheirOwnLine) {
  const QByteArray original = "; Velarix\r\n"
                              "[CONEXAO]\r\n"
                              "Servidor=antigo\r\n"
                              "  ; comentário no meio\r\n"
                              "Database=C:\\dados\\BANCO.FDB\r\n"
                              "\r\n"
                              "[PARAMETROS]\r\n"
                              "GRAVAR_LOG_SQL=0\r\n"
                              "\r\n"
                              "[SOFTWARE_HOUSE]\r\n"
                              "CNPJ=11222333000181\r\n";
  Grava(original);
  // Two windows writing different sections one after the other.
  THelperIni::doGravaString("conexao", "SERVIDOR", "novo");
  // This key does not exist yet, so it goes after the last key of its section and before the blank
  // line that follows, not at the end of the file.
  THelperIni::doGravaBoolean("PARAMETROS", "EXIBE_DASHBOARD", false);
  // An existing key keeps the spelling it has in the file: written here as gravar_log_sql, the
  // line becomes GRAVAR_LOG_SQL=1.
  THelperIni::doGravaInteger("PARAMETROS", "gravar_log_sql", 1);
  THelperIni::doGravaString("NOVA", "CHAVE", "valor");
  const QByteArray esperado = "; Velarix\r\n"
                              "[CONEXAO]\r\n"
                              "Servidor=novo\r\n"
                              "  ; comentário no meio\r\n"
                              "Database=C:\\dados\\BANCO.FDB\r\n"
                              "\r\n"
                              "[PARAMETROS]\r\n"
                              "GRAVAR_LOG_SQL=1\r\n"
                              "EXIBE_DASHBOARD=0\r\n"
                              "\r\n"
                              "[SOFTWARE_HOUSE]\r\n"
                              "CNPJ=11222333000181\r\n"
                              "[NOVA]\r\n"
                              "CHAVE=valor\r\n";
  EXPECT_EQ(Le(), esperado);
  // The default passed is true, so a false result can only come from the stored 0.
  EXPECT_FALSE(THelperIni::doLeBoolean("PARAMETROS", "EXIBE_DASHBOARD", true));
}

TEST_F(IniTest, FirstWriteCreatesTheFile) {
  THelperIni::doGravaString("CONEXAO", "Database", "/dados/velarix.fdb");
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), "/dados/velarix.fdb");
  EXPECT_TRUE(Le().startsWith("[CONEXAO]"));
}

TEST_F(IniTest, WindowsFileKeepsItsEncoding) {
  // "São Paulo" and "Razão" in Windows-1252, as the Windows program wrote them.
  Grava("[EMPRESA]\r\nCidade=S\xE3o Paulo\r\nNome=Raz\xE3o \x93X\x94\r\n");
  EXPECT_EQ(THelperIni::doLeString("EMPRESA", "Cidade"), QString::fromUtf8("São Paulo"));
  // Bytes 0x93 and 0x94 are curly quotes in Windows-1252 but control codes in Latin-1, so this
  // value shows which of the two tables the reader uses.
  EXPECT_EQ(THelperIni::doLeString("EMPRESA", "Nome"), QString::fromUtf8("Razão \u201CX\u201D"));
  THelperIni::doGravaString("EMPRESA", "Bairro", QString::fromUtf8("Açaí"));
  // The literal is split after \xE7 because a hex escape takes all the hex digits that follow, and
  // the next letter, a, is one of them.
  EXPECT_EQ(Le(), QByteArray("[EMPRESA]\r\nCidade=S\xE3o Paulo\r\nNome=Raz\xE3o \x93X\x94\r\n"
                             "Bairro=A\xE7"
                             "a\xED\r\n"));
  // A character Windows-1252 cannot hold goes into its own line as UTF-8; every other line
  // keeps its bytes.
  THelperIni::doGravaString("EMPRESA", "Obs", QString::fromUtf8("≠"));
  EXPECT_EQ(Le(), QByteArray("[EMPRESA]\r\nCidade=S\xE3o Paulo\r\nNome=Raz\xE3o \x93X\x94\r\n"
                             "Bairro=A\xE7"
                             "a\xED\r\nObs=\xE2\x89\xA0\r\n"));
  EXPECT_EQ(THelperIni::doLeString("EMPRESA", "Cidade"), QString::fromUtf8("São Paulo"));
  EXPECT_EQ(THelperIni::doLeString("EMPRESA", "Obs"), QString::fromUtf8("≠"));
}

TEST_F(IniTest, EachLineIsDecodedOnItsOwn) {
  // A UTF-8 file where one line came from the Windows program (Latin-1 "São").
  const QByteArray original = "[CONEXAO]\r\nDatabase=/dados/S\xC3\xA3o Paulo/velarix.fdb\r\n"
                              "Cidade=S\xE3o Jos\xE9\r\n[PARAMETROS]\r\nObs=a\xC3\xA7\xC3\xBA"
                              "car\r\n";
  Grava(original);
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"),
            QString::fromUtf8("/dados/São Paulo/velarix.fdb"));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Cidade"), QString::fromUtf8("São José"));
  EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "Obs"), QString::fromUtf8("açúcar"));

  // Writes outside Windows-1252 and inside it: only the written line changes, in UTF-8 since
  // the file is a UTF-8 one.
  THelperIni::doGravaString("PARAMETROS", "Simbolo", QString::fromUtf8("≠"));
  THelperIni::doGravaString("PARAMETROS", "Obs", QString::fromUtf8("maçã"));
  EXPECT_EQ(Le(), QByteArray("[CONEXAO]\r\nDatabase=/dados/S\xC3\xA3o Paulo/velarix.fdb\r\n"
                             "Cidade=S\xE3o Jos\xE9\r\n[PARAMETROS]\r\nObs=ma\xC3\xA7\xC3\xA3\r\n"
                             "Simbolo=\xE2\x89\xA0\r\n"));
  // The Latin-1 line rewritten keeps its encoding while the text fits it.
  THelperIni::doGravaString("CONEXAO", "Cidade", QString::fromUtf8("Jundiaí"));
  // The encoding of the old line wins over that of the file: the accented letter is stored as the
  // single byte ED although the Database line is UTF-8.
  EXPECT_TRUE(Le().contains("Cidade=Jundia\xED\r\n"));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Cidade"), QString::fromUtf8("Jundiaí"));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"),
            QString::fromUtf8("/dados/São Paulo/velarix.fdb"));
}

TEST_F(IniTest, SecretsAreEncryptedAtRestAndPlainOnesStillRead) {
  // Values without the ENC1: prefix are returned as they stand, so a file with plain passwords can
  // still be read. Encryption comes with the next write of the key, and its name is matched in any
  // letter case: writing password replaces Password and still counts as a secret.
  Grava("[CONEXAO]\r\nPassword=masterkey\r\n[PARAMETROS]\r\nSMTP_KEY=antiga\r\n");
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password"), "masterkey");
  EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_KEY"), "antiga");

  THelperIni::doGravaString("CONEXAO", "password", "s3nh@ forte");
  THelperIni::doGravaString("PARAMETROS", "smtp_key", "chave-smtp");
  const QByteArray conteudo = Le();
  EXPECT_FALSE(conteudo.contains("s3nh@")) << conteudo.constData();
  EXPECT_FALSE(conteudo.contains("chave-smtp"));
  EXPECT_TRUE(THelperIni::doLeStringBruta("CONEXAO", "Password").startsWith("ENC1:"));
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password"), "s3nh@ forte");
  EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "SMTP_KEY"), "chave-smtp");

  const QString chave = THelperSegredo::doCaminhoChave(fPasta.path());
  struct stat st {};
  ASSERT_EQ(stat(chave.toLocal8Bit().constData(), &st), 0);
  // The mask drops the file type and keeps the permission bits. 0600 gives the owner read and
  // write and gives group and others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Another installation's key cannot open the value, and says so.
  QFile::remove(chave);
  THelperIni::doGravaString("CONEXAO", "Servidor", "x"); // not a secret: no key created
  EXPECT_FALSE(QFile::exists(chave));
  // With the key gone, the read has to raise and mention the key; returning the ciphertext or the
  // default would let a caller take it for the password.
  try {
    THelperIni::doLeString("CONEXAO", "Password");
    FAIL() << "a secret without its key was read";
  } catch (const EVelarix &e) {
    EXPECT_TRUE(e.Mensagem().contains("chave de segredos", Qt::CaseInsensitive)) << e.what();
  }
}

TEST_F(IniTest, TamperedSecretIsRefused) {
  THelperIni::doGravaString("CONEXAO", "Password", "segredo");
  QString bruto = THelperIni::doLeStringBruta("CONEXAO", "Password");
  // mid(5) skips the five characters of ENC1:. Decoding, flipping one bit (0x41 would become 0x40)
  // and encoding again keeps the text valid Base64, so the refusal has to come from a check of the
  // content and not of its format.
  QByteArray dados = QByteArray::fromBase64(bruto.mid(5).toLatin1());
  dados[dados.size() / 2] = char(dados[dados.size() / 2] ^ 0x01);
  Grava("[CONEXAO]\r\nPassword=ENC1:" + dados.toBase64() + "\r\n");
  EXPECT_THROW(THelperIni::doLeString("CONEXAO", "Password"), EVelarix);
}

TEST_F(IniTest, RefusedWriteRaises) {
  if (geteuid() == 0) {
    // root writes through file permissions; a folder that does not exist refuses anyone.
    EXPECT_THROW(THelperIni::doGravaString("A", "B", "C", fPasta.filePath("nao/existe/x.ini")),
                 EVelarix);
    return;
  }
  Grava("[A]\r\nB=1\r\n");
  // On POSIX systems, renaming a new file over this one needs permission on the folder, not on the
  // file. A writer that saves by replacing the file therefore has to check the read-only mark
  // itself for this test to pass.
  QFile::setPermissions(fPasta.filePath("String_Conexao.ini"), QFileDevice::ReadOwner);
  EXPECT_THROW(THelperIni::doGravaString("A", "B", "2"), EVelarix);
  EXPECT_EQ(THelperIni::doLeString("A", "B"), "1");
}

// A key, section or value that would change the file's structure is refused and the file is
// left as it was; a value the reader would trim or unquote reads back exactly.
TEST_F(IniTest, NamesAndValuesThatWouldInjectLinesAreRefused) {
  Grava("[CONEXAO]\r\nDatabase=x\r\n");
  const QByteArray antes = Le();
  // Written as given, the first value would add a second [CONEXAO] section with its own Password
  // line. The other rows use a lone CR, a control character, or characters with a meaning of their
  // own in a section or key name. A key of one blank counts as empty.
  struct TCaso {
    const char *Nome;
    QString Secao, Chave, Valor;
  } recusados[] = {
      {"valor com LF", "PARAMETROS", "Logo", "a\n[CONEXAO]\nPassword=invadido"},
      {"valor com CR", "PARAMETROS", "Logo", "a\r[CONEXAO]"},
      {"valor com controle", "PARAMETROS", "Logo", QString("a") + QChar(0x07)},
      {"chave com =", "PARAMETROS", "Logo=1", "x"},
      {"chave que abre seção", "PARAMETROS", "[CONEXAO]", "x"},
      {"chave comentário", "PARAMETROS", ";x", "x"},
      {"chave vazia", "PARAMETROS", " ", "x"},
      {"seção com ]", "PARAM]ETROS", "Logo", "x"},
      {"seção com [", "[PARAMETROS", "Logo", "x"},
      {"seção com quebra", "A\nB", "Logo", "x"},
  };
  for (const TCaso &c : recusados) {
    // Comparing the bytes after each row ties a refusal that came too late, with something already
    // written, to the row that caused it.
    EXPECT_THROW(THelperIni::doGravaString(c.Secao, c.Chave, c.Valor), EVelarix) << c.Nome;
    EXPECT_EQ(Le(), antes) << c.Nome;
  }
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password", "nenhum"), "nenhum");

  // The reader trims blanks and drops surrounding quotes, so the first three values need
  // protection when stored or they would come back changed. The fourth holds separators and
  // comment signs inside the value, and the last is a quote without a partner.
  for (const QString &valor : {QString("  com espaços  "), QString("\"entre aspas\""),
                               QString("'simples'"), QString("a=b;c#d[e]"), QString("\"")}) {
    THelperIni::doGravaString("PARAMETROS", "Texto", valor);
    EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "Texto"), valor) << valor.toStdString();
  }
}

// Writers in parallel (threads here, processes in the field) never lose a write, and a secrets
// key created by several writers at once is one key that decrypts every value.
TEST_F(IniTest, ParallelWritesAreAllKeptAndShareOneSecretsKey) {
  // Six writers of eight rounds make 48 keys in one section. A writer that read the file before
  // another saved, and saved after it, would drop the other's key, which the check below would
  // miss. Values name their writer: e=3, r=5 stores E3_5=305.
  constexpr int kEscritores = 6;
  constexpr int kRodadas = 8;
  std::vector<std::thread> escritores;
  for (int e = 0; e < kEscritores; ++e)
    escritores.emplace_back([e] {
      for (int r = 0; r < kRodadas; ++r)
        THelperIni::doGravaString("PARAMETROS", QStringLiteral("E%1_%2").arg(e).arg(r),
                                  QString::number(e * 100 + r));
    });
  for (auto &t : escritores)
    t.join();
  for (int e = 0; e < kEscritores; ++e)
    for (int r = 0; r < kRodadas; ++r)
      EXPECT_EQ(THelperIni::doLeString("PARAMETROS", QStringLiteral("E%1_%2").arg(e).arg(r)),
                QString::number(e * 100 + r))
          << e << "/" << r;

  // Clearing the vector requires the threads to be joined already, since destroying a std::thread
  // that is still joinable ends the process.
  escritores.clear();
  // Each thread writes its own INI file, so what they share is the folder's secrets key, which the
  // plain writes above did not create. If two threads each made one, a value encrypted with the
  // key that was replaced would not decrypt in the loop below.
  for (int e = 0; e < kEscritores; ++e)
    escritores.emplace_back([e, this] {
      THelperIni::doGravaString("CONEXAO", "Password", QStringLiteral("senha-%1").arg(e),
                                fPasta.filePath(QStringLiteral("outro-%1.ini").arg(e)));
    });
  for (auto &t : escritores)
    t.join();
  for (int e = 0; e < kEscritores; ++e)
    EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Password", QString(),
                                     fPasta.filePath(QStringLiteral("outro-%1.ini").arg(e))),
              QStringLiteral("senha-%1").arg(e));
}
