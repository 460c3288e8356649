// The connection built from section CONEXAO of String_Conexao.ini: defaults, ports,
// driver identifiers of the Windows engines and the refused engines.
#include "db/Conexao.Espera.h"
#include "core/Helper.Ini.h"
#include "db/Conexao.Factory.h"
#include "db/Conexao.Qt.h"
#include "db/Dataset.Factory.h"
#include "db/ExecDDL.Factory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Runs each test in a temporary current folder, where the factory finds String_Conexao.ini. The
// database type and engine kept by Banco are shared by the whole process, so they need resetting
// after each test.
class ConexaoFactory : public ::testing::Test {
protected:
  QTemporaryDir fPasta;
  // Initialised when the fixture is constructed, before SetUp changes the current folder; reading
  // it any later would lose the folder to return to.
  QString fAnterior = QDir::currentPath();
  void SetUp() override { QDir::setCurrent(fPasta.path()); }
  // Leaves the temporary folder before fPasta deletes it, then puts back the Firebird type and
  // engine 0 that later tests may count on.
  void TearDown() override {
    QDir::setCurrent(fAnterior);
    Banco::doDefineTipoBanco(TTipoBanco::tbFirebird);
    Banco::doDefineTipoEngine(0);
  }
  // WriteOnly truncates the file, so each call replaces the previous settings entirely and a test
  // can call it repeatedly. The file is closed on return, before the factory reads it.
  void doGravaIni(const QByteArray &aTexto) {
    QFile f(fPasta.filePath("String_Conexao.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aTexto);
  }
  // Returns the exception's text, or a fixed text when nothing was thrown, so a missing refusal
  // shows up as a plain difference in EXPECT_EQ.
  static std::string Mensagem(const std::function<void()> &aAcao) {
    try {
      aAcao();
    } catch (const std::exception &e) {
      return e.what();
    }
    return "(nenhum erro)";
  }
};
} // namespace

TEST_F(ConexaoFactory, SemChavesDeConexaoUsaOsPadroes) {
  doGravaIni("[PARAMETROS]\r\nGRAVAR_LOG_SQL=0\r\n");
  // Type and engine start away from the defaults on purpose: the factory must overwrite MySQL and
  // 2 with Firebird and 0, not merely leave them untouched.
  Banco::doDefineTipoBanco(TTipoBanco::tbMySQL);
  Banco::doDefineTipoEngine(2);
  const iConexaoPtr c = TFactoryConexao::New();
  EXPECT_EQ(Banco::TipoBanco(), TTipoBanco::tbFirebird);
  EXPECT_EQ(Banco::TipoEngine(), 0);
  EXPECT_EQ(c->TipoBanco(), TTipoBanco::tbFirebird);
  EXPECT_EQ(c->ValorPorta(), "3050");
  EXPECT_EQ(c->ValorDriver(), "QIBASE");
  EXPECT_TRUE(c->ValorDataBase().isEmpty());
  EXPECT_TRUE(c->ValorServer().isEmpty());
  EXPECT_TRUE(c->ValorUser().isEmpty());
  EXPECT_FALSE(c->isConectado()) << "the factory does not connect";
}

TEST_F(ConexaoFactory, LeAsChavesDoArquivoDoProgramaWindows) {
  // The values differ from the defaults, so a key that was ignored would show: port 8082 instead
  // of 5432, engine 1 instead of 0.
  doGravaIni(
      "[CONEXAO]\r\nTIPO_BANCO=1\r\nTIPO_ENGINE=1\r\nServidor=db.local\r\nDatabase=velarix\r\n"
      "User_name=operador\r\nPassword=segredo\r\nPorta=8082\r\nDriver=postgresql-9\r\n");
  const iConexaoPtr c = TFactoryConexao::New();
  EXPECT_EQ(Banco::TipoBanco(), TTipoBanco::tbPostgreSQL);
  EXPECT_EQ(Banco::TipoEngine(), 1);
  EXPECT_EQ(c->ValorServer(), "db.local");
  EXPECT_EQ(c->ValorDataBase(), "velarix");
  EXPECT_EQ(c->ValorUser(), "operador");
  EXPECT_EQ(c->ValorPorta(), "8082") << "the 8082 rule is Firebird's only";
  EXPECT_EQ(c->ValorDriver(), "QPSQL");
  // Checks that the values also reached the Qt connection object, where the port text "8082" has
  // become the number 8082.
  EXPECT_EQ(c->RetornaConexao().hostName(), "db.local");
  EXPECT_EQ(c->RetornaConexao().port(), 8082);
  EXPECT_EQ(c->RetornaConexao().password(), "segredo");
}

// Which "Database" values are files beside the settings and which stay as written.
TEST_F(ConexaoFactory, CaminhoRelativoDoBancoVemDaPastaDasConfiguracoes) {
  doGravaIni("[CONEXAO]\r\n");
  // The folder comes from the settings helper and not from fPasta, so the expected paths are
  // spelled as the program spells them, even when the temporary folder is reached through a link.
  const QString pasta = QFileInfo(THelperIni::doCaminhoArquivo(QString())).absolutePath();
  // The same "velarix.fdb" gains the folder without a server and stays as written with srv01,
  // since the path then belongs to the server. A bare "velarix" is an alias or a database name and
  // is not touched.
  const struct {
    const char *Nome;
    const char *Database;
    TTipoBanco Tipo;
    const char *Servidor;
    QString Esperado;
  } casos[] = {
      {"arquivo Firebird", "velarix.fdb", TTipoBanco::tbFirebird, "", pasta + "/velarix.fdb"},
      {"subpasta SQLite", "dados/v.sqlite", TTipoBanco::tbSQLite, "", pasta + "/dados/v.sqlite"},
      {"absoluto", "/srv/dados/velarix.fdb", TTipoBanco::tbFirebird, "", "/srv/dados/velarix.fdb"},
      {"servidor no nome", "srv01/3050:dados/v.fdb", TTipoBanco::tbFirebird, "",
       "srv01/3050:dados/v.fdb"},
      {"com Servidor", "velarix.fdb", TTipoBanco::tbFirebird, "srv01", "velarix.fdb"},
      {"apelido Firebird", "velarix", TTipoBanco::tbFirebird, "", "velarix"},
      {"nome PostgreSQL", "velarix", TTipoBanco::tbPostgreSQL, "", "velarix"},
      {"vazio", "", TTipoBanco::tbFirebird, "", ""},
  };
  for (const auto &c : casos)
    EXPECT_EQ(TFactoryConexao::doCaminhoBanco(c.Database, c.Tipo, c.Servidor), c.Esperado)
        << c.Nome;
  // The opposite direction: a path inside the settings' folder is shortened to its relative form,
  // and one outside it stays absolute.
  EXPECT_EQ(TFactoryConexao::doCaminhoParaIni(pasta + "/velarix.fdb"), "velarix.fdb");
  EXPECT_EQ(TFactoryConexao::doCaminhoParaIni("/outro/lugar/velarix.fdb"),
            "/outro/lugar/velarix.fdb");
}

// An empty or blank port takes the default of the database type. For Firebird alone, 8082 is also
// replaced by 3050, while 3051 is kept.
TEST_F(ConexaoFactory, PortasPadraoERegra8082) {
  struct {
    const char *nome;
    TTipoBanco tipo;
    const char *porta;
    const char *esperada;
  } casos[] = {
      {"firebird vazia", TTipoBanco::tbFirebird, "", "3050"},
      {"firebird 8082", TTipoBanco::tbFirebird, "8082", "3050"},
      {"firebird outra", TTipoBanco::tbFirebird, "3051", "3051"},
      {"postgres vazia", TTipoBanco::tbPostgreSQL, "", "5432"},
      {"postgres 8082", TTipoBanco::tbPostgreSQL, "8082", "8082"},
      {"sqlite vazia", TTipoBanco::tbSQLite, "", "0"},
      {"sql server vazia", TTipoBanco::tbSQLServer, "", "1432"},
      {"mysql vazia", TTipoBanco::tbMySQL, " ", "3306"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(TConexaoQt::New(c.tipo)->Porta(c.porta)->ValorPorta().toStdString(), c.esperada)
        << c.nome;
}

// A recognised identifier wins over the database type: "FB" gives QIBASE even with PostgreSQL. An
// empty or unknown one falls back to the type, so "desconhecido" with MySQL gives QMYSQL. Version
// suffixes and letter case do not matter in the examples, and a Qt driver name is kept.
TEST_F(ConexaoFactory, IdentificadoresDeDriverViramDriversQt) {
  struct {
    const char *id;
    TTipoBanco tipo;
    const char *driver;
  } casos[] = {
      {"", TTipoBanco::tbFirebird, "QIBASE"},
      {"FB", TTipoBanco::tbPostgreSQL, "QIBASE"},
      {"firebird-2.5", TTipoBanco::tbFirebird, "QIBASE"},
      {"PG", TTipoBanco::tbFirebird, "QPSQL"},
      {"", TTipoBanco::tbPostgreSQL, "QPSQL"},
      {"sqlite-3", TTipoBanco::tbSQLite, "QSQLITE"},
      {"Sqlite", TTipoBanco::tbSQLite, "QSQLITE"},
      {"MSSQL", TTipoBanco::tbSQLServer, "QODBC"},
      {"", TTipoBanco::tbSQLServer, "QODBC"},
      {"mysqld-5", TTipoBanco::tbMySQL, "QMYSQL"},
      {"QSQLITE", TTipoBanco::tbFirebird, "QSQLITE"},
      {"desconhecido", TTipoBanco::tbMySQL, "QMYSQL"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(TConexaoQt::doDriverQt(c.id, c.tipo).toStdString(), c.driver) << "'" << c.id << "'";
}

// Each factory refuses with its own wording, so the texts are compared separately; unifying them
// would break these checks.
TEST_F(ConexaoFactory, EnginesRecusados) {
  for (int engine : {3, 4}) {
    doGravaIni(QStringLiteral("[CONEXAO]\r\nTIPO_ENGINE=%1\r\n").arg(engine).toUtf8());
    EXPECT_EQ(Mensagem([] { TFactoryConexao::New(); }),
              "Componente de Acesso RESTDW não implementado !");
    EXPECT_EQ(Mensagem([] { TFactoryDataset::New(); }),
              "Componente de Acesso RDW não implementado !");
  }
  // The engine is set directly, without a settings file, and the refusal must come even though no
  // connection is passed.
  Banco::doDefineTipoEngine(3);
  EXPECT_EQ(Mensagem([] { TFactoryExecDDL::New(nullptr); }),
            "Componente de Acesso UNIDAC não implementado !");
  // The accepted engines use TIPO_BANCO=2, SQLite, and each factory only has to return an object;
  // no database is named in the settings.
  for (int engine : {0, 1, 2}) {
    doGravaIni(
        QStringLiteral("[CONEXAO]\r\nTIPO_ENGINE=%1\r\nTIPO_BANCO=2\r\n").arg(engine).toUtf8());
    EXPECT_NE(TFactoryConexao::New(), nullptr) << "engine " << engine;
    EXPECT_NE(TFactoryDataset::New(), nullptr);
    EXPECT_NE(TFactoryExecDDL::New(nullptr), nullptr);
  }
  doGravaIni("[CONEXAO]\r\nTIPO_ENGINE=7\r\n");
  EXPECT_EQ(Mensagem([] { TFactoryConexao::New(); }), "Componente de Acesso 7 não implementado !");
  // With no TIPO_ENGINE the engine falls back to 0, which is accepted, so the refusal reported is
  // that of the database type.
  doGravaIni("[CONEXAO]\r\nTIPO_BANCO=9\r\n");
  EXPECT_EQ(Mensagem([] { TFactoryConexao::New(); }), "Tipo de banco de dados 9 não suportado !");
}

// Driver texts read as "the server went away" (the next statement reconnects) or as "a lock
// wait ended" (the save is tried again); a refused login or a syntax error is neither.
TEST(ErrosDoServidor, DriverTextsAreToldApart) {
  struct TCaso {
    const char *Nome;
    const char *Texto;
    // The two flags are never both true in the table, as each leads to a different reaction; both
    // false means the error is simply reported as neither.
    bool Perdida, Bloqueio;
  };
  // The beginning of a text is not enough to decide: "pg recusada" and "pg senha" both start with
  // the same "connection to server at" sentence, and only what follows separates a server that is
  // away from a refused login.
  const TCaso casos[] = {
      {"pg recusada", "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused",
       true, false},
      {"pg reiniciado", "FATAL:  terminating connection due to administrator command", true, false},
      {"pg caiu", "server closed the connection unexpectedly", true, false},
      {"fb fora", "Unable to complete network request to host \"127.0.0.1\". - Failed to "
                  "establish a connection.",
       true, false},
      {"fb caiu", "Error reading data from the connection.", true, false},
      {"pg senha", "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  password "
                   "authentication failed for user \"velarix\"",
       false, false},
      {"fb senha", "Your user name and password are not defined. Ask your database administrator",
       false, false},
      {"pg bloqueio", "ERROR:  canceling statement due to lock timeout", false, true},
      {"fb conflito", "deadlock update conflicts with concurrent update concurrent transaction "
                      "number is 42",
       false, true},
      {"vigia", "Tempo de espera por bloqueio esgotado (5000 ms)", false, true},
      {"sintaxe", "ERROR:  syntax error at or near \"SELEC\"", false, false},
      {"chave", "violation of PRIMARY or UNIQUE KEY constraint \"PK_TB_NFE\"", false, false},
  };
  // Both questions are put to every text, so a pattern made too broad in one function fails on the
  // rows meant for the other.
  for (const TCaso &c : casos) {
    EXPECT_EQ(Banco::IsErroConexaoPerdida(QString::fromUtf8(c.Texto)), c.Perdida) << c.Nome;
    EXPECT_EQ(Banco::IsErroBloqueio(QString::fromUtf8(c.Texto)), c.Bloqueio) << c.Nome;
  }
}
