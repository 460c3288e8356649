// The first start's database questions, on real files: what the settings leave missing
// before anything connects (doSituacao), and the creation that `velarix db init` and the
// program's first-start window share (doInitPadrao) on embedded Firebird, with its settings
// written or filled in, its progress, and nothing left behind when it fails.
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Factory.h"
#include "tests/db/BancoTeste.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using TFalta = TCriacaoBanco::TFaltaBanco;

// Gives every test its own temporary folder, used both as the current folder and as the program
// folder, so settings and databases written by one test cannot reach another.
class BancoInicial : public ::testing::Test {
protected:
  QTemporaryDir fPasta;
  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    QDir::setCurrent(fPasta.path());
    THelperSystem::doDefinePastaPrograma(fPasta.path());
  }
  // The program folder is static state that outlives the fixture, so it is cleared before the
  // temporary folder is deleted.
  void TearDown() override { THelperSystem::doDefinePastaPrograma(QString()); }
  QString Ini() const { return fPasta.filePath("String_Conexao.ini"); }
};

// Runs one question over a table of settings. Only file databases without a server can be reported
// as missing; a server's database is left for the connection to judge.
TEST_F(BancoInicial, SituacaoDoBancoAntesDeConectar) {
  struct TCaso {
    const char *Nome;
    bool ComIni;
    // An empty list leaves the settings without section CONEXAO, which must mean embedded Firebird
    // with no database named.
    QList<QPair<QString, QString>> Conexao; // keys of section CONEXAO
    QString ArquivoPresente;                // created before the question
    TFalta Esperada;
  };
  const QString presente = fPasta.filePath("presente.fdb");
  const QString ausente = fPasta.filePath("dados/ausente.fdb");
  // The colon cases pull against each other: in "srv01/3050:/dados/velarix.fdb" the text before
  // the colon is a server, so nothing is missing, while the single letter of
  // "C:/Dados/velarix.fdb" is a drive, so the file is looked for and reported absent.
  const QList<TCaso> casos{
      {"sem arquivo de configuracao", false, {}, {}, TFalta::fbSemIni},
      {"arquivo vazio: Firebird embarcado sem banco", true, {}, {}, TFalta::fbSemBanco},
      {"Database so com espacos", true, {{"Database", "   "}}, {}, TFalta::fbSemBanco},
      {"Firebird embarcado com arquivo ausente",
       true,
       {{"Database", ausente}},
       {},
       TFalta::fbArquivoAusente},
      {"Firebird embarcado com arquivo presente",
       true,
       {{"Database", presente}},
       presente,
       TFalta::fbNenhuma},
      {"Firebird em servidor",
       true,
       {{"Servidor", "srv01"}, {"Database", ausente}},
       {},
       TFalta::fbNenhuma},
      {"servidor e porta escritos no Database",
       true,
       {{"Database", "srv01/3050:/dados/velarix.fdb"}},
       {},
       TFalta::fbNenhuma},
      {"letra de unidade continua sendo arquivo",
       true,
       {{"Database", "C:/Dados/velarix.fdb"}},
       {},
       TFalta::fbArquivoAusente},
      {"SQLite ausente mesmo com Servidor",
       true,
       {{"TIPO_BANCO", "2"}, {"Servidor", "srv01"}, {"Database", fPasta.filePath("v.sqlite")}},
       {},
       TFalta::fbArquivoAusente},
      {"PostgreSQL fica com o servidor",
       true,
       {{"TIPO_BANCO", "1"}, {"Database", "velarix"}},
       {},
       TFalta::fbNenhuma},
      {"tipo desconhecido fica com a fabrica de conexoes",
       true,
       {{"TIPO_BANCO", "9"}},
       {},
       TFalta::fbNenhuma},
  };
  for (const TCaso &c : casos) {
    SCOPED_TRACE(c.Nome);
    // All cases share one folder. Without these removals, a Servidor=srv01 left by one case would
    // turn the next one into a server database.
    QFile::remove(Ini());
    QFile::remove(presente);
    if (c.ComIni) {
      // The inner block closes the file, and so flushes it, before doGravaString below adds keys
      // to it.
      QFile f(Ini());
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("[PARAMETROS]\nEXIBE_DASHBOARD=1\n");
    }
    for (const auto &[chave, valor] : c.Conexao)
      THelperIni::doGravaString("CONEXAO", chave, valor);
    // An empty file is enough, because the question concerns the file's presence and not its
    // content.
    if (!c.ArquivoPresente.isEmpty()) {
      QFile f(c.ArquivoPresente);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const TCriacaoBanco::TSituacaoBanco s = TCriacaoBanco::doSituacao();
    EXPECT_EQ(int(s.Falta), int(c.Esperada));
    // The path is expected even in the first case, where the settings file does not exist.
    EXPECT_EQ(s.Ini, Ini());
  }
}

// Starts from an empty folder, so the settings and the database must both come from doInitPadrao.
// The callback records every report for the checks on order further down.
TEST_F(BancoInicial, InitPadraoSemConfiguracaoGravaOArquivoECriaOFirebirdEmbarcado) {
  QList<int> passos;
  QStringList textos;
  int totalVisto = 0;
  const TCriacaoBanco::TResultadoInit r = TCriacaoBanco::doInitPadrao(
      fPasta.path(), PastaRecursos(), [&](int aPasso, int aTotal, const QString &aTexto) {
        passos << aPasso;
        textos << aTexto;
        totalVisto = aTotal;
      });
  const QString banco = fPasta.filePath("velarix.fdb");
  EXPECT_TRUE(r.IniGravado);
  EXPECT_EQ(r.Database, banco);
  EXPECT_EQ(int(r.Tipo), int(TTipoBanco::tbFirebird));
  ASSERT_TRUE(QFile::exists(banco));
  // The default of -1 tells a missing key apart from the 0 that stands for Firebird.
  EXPECT_EQ(THelperIni::doLeInteger("CONEXAO", "TIPO_BANCO", -1), 0);
  // Written relative to the settings' folder, so the folder can move.
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), "velarix.fdb");
  EXPECT_EQ(THelperIni::doLeString("CONEXAO", "User_name"), "SYSDBA");
  EXPECT_EQ(int(TCriacaoBanco::doSituacao().Falta), int(TFalta::fbNenhuma));

  // Progress: steps only go forward and the last one closes the bar.
  ASSERT_FALSE(passos.isEmpty());
  // Equal neighbours are accepted, since several texts may belong to one step: 1, 2, 2, 3 passes
  // and 1, 3, 2 does not.
  for (int i = 1; i < passos.size(); ++i)
    EXPECT_LE(passos[i - 1], passos[i]) << textos[i].toStdString();
  EXPECT_EQ(passos.last(), totalVisto);
  // With a total of 10, reports ending in 9, 10 pass, while 10, 10 fails because the bar would be
  // full before the work ended.
  EXPECT_LT(passos[passos.size() - 2], totalVisto) << "only the end reaches the last step";
  EXPECT_EQ(textos.first(), "Gravado " + Ini() + " (Firebird embarcado: " + banco + ")");
  // The row count is part of the text, so a change in the seeded cities must be repeated here.
  EXPECT_TRUE(textos.contains("Gravando TB_CIDADE (5572 linhas)"))
      << textos.join(" | ").toStdString();
  EXPECT_TRUE(textos.last().startsWith("Banco de dados criado (Firebird: " + banco + ") em "))
      << textos.last().toStdString();

  // Every seeded table is complete, through the settings just written.
  const TCriacaoBanco::TInformacao info =
      TCriacaoBanco::doVerifica(TFactoryConexao::New(), PastaRecursos());
  EXPECT_TRUE(info.Faltas.isEmpty()) << info.Faltas.join(" | ").toStdString();
}

// The program folder copied elsewhere (a new computer, another disk) keeps finding its
// database: the settings name it relative to their own folder.
TEST_F(BancoInicial, PastaDoProgramaMovidaContinuaAchandoOBanco) {
  TCriacaoBanco::doInitPadrao(fPasta.path(), PastaRecursos());
  QTemporaryDir outra;
  for (const char *arquivo : {"String_Conexao.ini", "velarix.fdb"})
    ASSERT_TRUE(QFile::copy(fPasta.filePath(arquivo), outra.filePath(arquivo))) << arquivo;
  // With the original gone, settings that still pointed at the old folder could not pass by
  // finding the old database.
  QFile::remove(fPasta.filePath("velarix.fdb"));
  QDir::setCurrent(outra.path());
  THelperSystem::doDefinePastaPrograma(outra.path());
  EXPECT_EQ(int(TCriacaoBanco::doSituacao().Falta), int(TFalta::fbNenhuma));
  const iConexaoPtr c = TFactoryConexao::New();
  // Canonical paths are compared so that a temporary folder reached through a symbolic link does
  // not make equal files look different.
  EXPECT_EQ(QFileInfo(c->ValorDataBase()).canonicalFilePath(),
            QFileInfo(outra.filePath("velarix.fdb")).canonicalFilePath());
  EXPECT_TRUE(TCriacaoBanco::doVerifica(c, PastaRecursos()).Faltas.isEmpty());
  // Closes the database while its folder still exists; outra deletes the folder when the test
  // ends.
  c->Desconectar();
}

// A Database already present in the settings wins over the default name, and the folders missing
// on its path are created.
TEST_F(BancoInicial, InitPadraoCriaOArquivoIndicadoESuaPasta) {
  const QString banco = fPasta.filePath("dados/empresa/nova.fdb");
  THelperIni::doGravaString("CONEXAO", "Database", banco);
  THelperIni::doGravaString("PARAMETROS", "EXIBE_DASHBOARD", "0");
  QStringList textos;
  const TCriacaoBanco::TResultadoInit r = TCriacaoBanco::doInitPadrao(
      fPasta.path(), PastaRecursos(), [&](int, int, const QString &t) { textos << t; });
  // The settings file existed and already named the database, so nothing had to be written; the
  // first progress text is therefore about the folder.
  EXPECT_FALSE(r.IniGravado);
  EXPECT_EQ(r.Database, banco);
  EXPECT_TRUE(QFile::exists(banco));
  EXPECT_FALSE(QFile::exists(fPasta.filePath("velarix.fdb")));
  EXPECT_EQ(textos.first(), "Criada a pasta " + fPasta.filePath("dados/empresa"));
  EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "EXIBE_DASHBOARD"), "0") << "other settings stay";
  EXPECT_TRUE(TCriacaoBanco::doVerifica(TFactoryConexao::New(), PastaRecursos()).Faltas.isEmpty());
}

// Covers both starting points, no settings at all and settings without a database, because undoing
// means deleting the file in the first and restoring its content in the second.
TEST_F(BancoInicial, InitPadraoQueFalhaDeixaAConfiguracaoComoEstava) {
  // Shipped files missing: the creation fails after the settings were written or filled in.
  QTemporaryDir recursos;
  struct TCaso {
    const char *Nome;
    bool ComIni;
  };
  for (const TCaso &c :
       {TCaso{"sem arquivo de configuracao", false}, TCaso{"configuracao sem banco", true}}) {
    SCOPED_TRACE(c.Nome);
    QFile::remove(Ini());
    // Creates the file with an unrelated key only, so doInitPadrao has a Database to fill in and
    // something of the user's to preserve.
    if (c.ComIni) THelperIni::doGravaString("PARAMETROS", "MODO_SINCRONO", "1");
    try {
      TCriacaoBanco::doInitPadrao(fPasta.path(), recursos.path());
      // ADD_FAILURE records the error without leaving the test, so the checks on leftovers below
      // still run.
      ADD_FAILURE() << "the creation without its script was accepted";
    } catch (const std::exception &e) {
      EXPECT_TRUE(MensagemDaExcecao(e).contains("Criacao.sql")) << e.what();
    }
    EXPECT_FALSE(QFile::exists(fPasta.filePath("velarix.fdb")));
    EXPECT_EQ(QFile::exists(Ini()), c.ComIni);
    if (c.ComIni) {
      EXPECT_EQ(THelperIni::doLeString("CONEXAO", "Database"), "");
      EXPECT_EQ(THelperIni::doLeString("PARAMETROS", "MODO_SINCRONO"), "1");
    }
    // The answer must be the one given before the attempt, so the creation can be tried again from
    // the same state.
    EXPECT_EQ(int(TCriacaoBanco::doSituacao().Falta),
              int(c.ComIni ? TFalta::fbSemBanco : TFalta::fbSemIni));
  }
}
} // namespace
