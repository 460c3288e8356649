#include "tests/db/BancoTeste.h"

#include "db/Conexao.Qt.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString PastaBinPostgres() {
  const QDir raiz(QStringLiteral("/usr/lib/postgresql"));
  QStringList versoes = raiz.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (auto it = versoes.crbegin(); it != versoes.crend(); ++it) {
    const QString bin = raiz.filePath(*it + "/bin");
    if (QFile::exists(bin + "/initdb")) return bin;
  }
  return QString();
}

int PortaLivre() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof(a);
  int porta = 0;
  if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
    porta = ntohs(a.sin_port);
  ::close(s);
  return porta;
}

// Runs a PostgreSQL program, as "postgres" when this process is root.
bool Executa(const QString &aPrograma, const QStringList &aArgs, QString &aSaida,
             int aTempoMs = 120000) {
  QProcess p;
  if (::geteuid() == 0) {
    p.setProgram(QStringLiteral("runuser"));
    p.setArguments(QStringList{"-u", "postgres", "--", aPrograma} + aArgs);
  } else {
    p.setProgram(aPrograma);
    p.setArguments(aArgs);
  }
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start();
  const bool terminou = p.waitForFinished(aTempoMs);
  aSaida = QString::fromUtf8(p.readAll());
  return terminou && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class TAmbientePostgres : public ::testing::Environment {
public:
  void TearDown() override {
    TServidorPostgres::Instancia().doPara();
    TServidorMariaDB::Instancia().doPara();
  }
};
const auto *gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbientePostgres);
} // namespace

// Opens and closes an administrative connection; returns the error text or empty.
QString doAdministra(const QString &aDriver, int aPorta, const QString &aUsuario,
                     const QString &aBanco, const QString &aSql) {
  const QString conexao = QStringLiteral("admin-") + QUuid::createUuid().toString();
  QString erro;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(aDriver, conexao);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(aPorta);
    db.setUserName(aUsuario);
    db.setDatabaseName(aBanco);
    if (!db.open()) {
      erro = db.lastError().text();
    } else {
      QSqlQuery q(db);
      if (!aSql.isEmpty() && !q.exec(aSql)) erro = q.lastError().text();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(conexao);
  return erro;
}

TServidorMariaDB &TServidorMariaDB::Instancia() {
  static TServidorMariaDB servidor;
  static bool iniciado = false;
  if (!iniciado) {
    iniciado = true;
    servidor.doInicia();
  }
  return servidor;
}

void TServidorMariaDB::doInicia() {
  const QString instala = QStringLiteral("/usr/bin/mariadb-install-db");
  const QString servidor = QStringLiteral("/usr/sbin/mariadbd");
  if (!QFile::exists(instala) || !QFile::exists(servidor)) {
    Erro = QStringLiteral("mariadb-server não instalado (scripts/install-deps.sh)");
    return;
  }
  QByteArray modelo = QByteArrayLiteral("/tmp/velarix-my-XXXXXX");
  if (!::mkdtemp(modelo.data())) {
    Erro = QStringLiteral("mkdtemp falhou");
    return;
  }
  Pasta = QString::fromLocal8Bit(modelo);
  QStringList usuario;
  if (::geteuid() == 0) {
    const passwd *pw = ::getpwnam("mysql");
    if (!pw || ::chown(modelo.constData(), pw->pw_uid, pw->pw_gid) != 0) {
      Erro = QStringLiteral("usuário mysql ausente ou chown falhou");
      return;
    }
    usuario << QStringLiteral("--user=mysql");
  }
  QProcess inicializa;
  inicializa.setProcessChannelMode(QProcess::MergedChannels);
  inicializa.start(instala,
                   QStringList{"--no-defaults", "--datadir=" + Pasta + "/data", "--skip-test-db",
                               "--auth-root-authentication-method=normal"} +
                       usuario);
  if (!inicializa.waitForFinished(120000) || inicializa.exitCode() != 0) {
    Erro = QStringLiteral("mariadb-install-db falhou: ") + QString::fromUtf8(inicializa.readAll());
    return;
  }
  Porta = PortaLivre();
  Processo = new QProcess;
  Processo->setProcessChannelMode(QProcess::MergedChannels);
  Processo->setStandardOutputFile(Pasta + "/log.txt");
  Processo->start(
      servidor, QStringList{"--no-defaults", "--datadir=" + Pasta + "/data",
                            "--socket=" + Pasta + "/sock", "--port=" + QString::number(Porta),
                            "--bind-address=127.0.0.1", "--skip-grant-tables", "--skip-log-bin",
                            "--innodb-flush-log-at-trx-commit=0", "--pid-file=" + Pasta + "/pid"} +
                    usuario);
  if (!Processo->waitForStarted(10000)) {
    Erro = QStringLiteral("mariadbd não iniciou: ") + Processo->errorString();
    return;
  }
  for (int i = 0; i < 120; ++i) {
    if (Processo->state() != QProcess::Running) break;
    if (doAdministra(QStringLiteral("QMYSQL"), Porta, QStringLiteral("root"), QString(), QString())
            .isEmpty()) {
      Ok = true;
      return;
    }
    Processo->waitForFinished(500);
  }
  QFile log(Pasta + "/log.txt");
  log.open(QIODevice::ReadOnly);
  Erro = QStringLiteral("mariadbd não respondeu: ") + QString::fromUtf8(log.readAll());
}

void TServidorMariaDB::doPara() {
  if (Processo) {
    if (Processo->state() != QProcess::NotRunning) {
      Processo->terminate();
      if (!Processo->waitForFinished(30000)) Processo->kill();
      Processo->waitForFinished(5000);
    }
    delete Processo;
    Processo = nullptr;
  }
  Ok = false;
  if (!Pasta.isEmpty()) QDir(Pasta).removeRecursively();
  Pasta.clear();
}

QString TServidorMariaDB::doCriaBanco() {
  static int contador = 0;
  const QString nome = QStringLiteral("velarix_teste_%1").arg(++contador);
  const QString erro =
      doAdministra(QStringLiteral("QMYSQL"), Porta, QStringLiteral("root"), QString(),
                   QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(nome));
  if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
  return nome;
}

TServidorPostgres &TServidorPostgres::Instancia() {
  static TServidorPostgres servidor;
  static bool iniciado = false;
  if (!iniciado) {
    iniciado = true;
    servidor.doInicia();
  }
  return servidor;
}

void TServidorPostgres::doInicia() {
  const QString bin = PastaBinPostgres();
  if (bin.isEmpty()) {
    Erro = QStringLiteral("initdb não encontrado em /usr/lib/postgresql/*/bin (pacote postgresql)");
    return;
  }
  QByteArray modelo = QByteArrayLiteral("/tmp/velarix-pg-XXXXXX");
  if (!::mkdtemp(modelo.data())) {
    Erro = QStringLiteral("mkdtemp falhou");
    return;
  }
  Pasta = QString::fromLocal8Bit(modelo);
  if (::geteuid() == 0) {
    if (const passwd *pw = ::getpwnam("postgres")) {
      if (::chown(modelo.constData(), pw->pw_uid, pw->pw_gid) != 0) {
        Erro = QStringLiteral("chown da pasta do cluster falhou");
        return;
      }
    } else {
      Erro = QStringLiteral("usuário postgres não existe (PostgreSQL não roda como root)");
      return;
    }
  }
  QString saida;
  if (!Executa(bin + "/initdb",
               {"-D", Pasta + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
                "--no-sync"},
               saida)) {
    Erro = QStringLiteral("initdb falhou: ") + saida;
    return;
  }
  Porta = PortaLivre();
  const QString opcoes = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                        "-c full_page_writes=off")
                             .arg(Porta)
                             .arg(Pasta);
  if (!Executa(bin + "/pg_ctl",
               {"-D", Pasta + "/data", "-l", Pasta + "/log.txt", "-o", opcoes, "-w", "-t", "60",
                "start"},
               saida)) {
    QFile log(Pasta + "/log.txt");
    log.open(QIODevice::ReadOnly);
    Erro = QStringLiteral("pg_ctl start falhou: ") + saida + QString::fromUtf8(log.readAll());
    return;
  }
  Ok = true;
}

void TServidorPostgres::doPara() {
  if (Pasta.isEmpty()) return;
  const QString bin = PastaBinPostgres();
  QString saida;
  if (Ok) Executa(bin + "/pg_ctl", {"-D", Pasta + "/data", "-m", "immediate", "-w", "stop"}, saida);
  Ok = false;
  QDir(Pasta).removeRecursively();
  Pasta.clear();
}

QString TServidorPostgres::doCriaBanco() {
  static int contador = 0;
  const QString nome = QStringLiteral("velarix_teste_%1").arg(++contador);
  const QString erro =
      doAdministra(QStringLiteral("QPSQL"), Porta, QStringLiteral("postgres"),
                   QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(nome));
  if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
  return nome;
}

TBancoTeste::TBancoTeste(TTipoBanco aTipo) : Tipo(aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    Database = Pasta.filePath(QStringLiteral("velarix.fdb"));
    break;
  case TTipoBanco::tbSQLite:
    Database = Pasta.filePath(QStringLiteral("velarix.sqlite"));
    break;
  case TTipoBanco::tbPostgreSQL: {
    TServidorPostgres &pg = TServidorPostgres::Instancia();
    if (!pg.Ok)
      throw std::runtime_error(("PostgreSQL de teste não iniciou: " + pg.Erro).toStdString());
    Database = pg.doCriaBanco();
    break;
  }
  case TTipoBanco::tbMySQL: {
    TServidorMariaDB &my = TServidorMariaDB::Instancia();
    if (!my.Ok)
      throw std::runtime_error(("MariaDB de teste não iniciou: " + my.Erro).toStdString());
    Database = my.doCriaBanco();
    break;
  }
  default:
    throw std::runtime_error("tipo de banco sem servidor de teste");
  }
  Conexao = doNovaConexao();
}

iConexaoPtr TBancoTeste::doNovaConexao() const {
  iConexaoPtr c = TConexaoQt::New(Tipo)->DataBase(Database)->User(QStringLiteral("SYSDBA"));
  if (Tipo == TTipoBanco::tbPostgreSQL)
    c->User(QStringLiteral("postgres"))
        ->Server(QStringLiteral("127.0.0.1"))
        ->Porta(QString::number(TServidorPostgres::Instancia().Porta));
  if (Tipo == TTipoBanco::tbMySQL)
    c->User(QStringLiteral("root"))
        ->Server(QStringLiteral("127.0.0.1"))
        ->Porta(QString::number(TServidorMariaDB::Instancia().Porta));
  return c->Driver(QString())->LerParametros();
}

QString TBancoTeste::doClienteExterno(const QString &aSql) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  switch (Tipo) {
  case TTipoBanco::tbFirebird:
    p.start(QStringLiteral("isql-fb"), {"-q", "-u", "SYSDBA", Database});
    p.write((aSql + ";\nQUIT;\n").toUtf8());
    p.closeWriteChannel();
    break;
  case TTipoBanco::tbSQLite:
    p.start(QStringLiteral("sqlite3"), {Database, aSql});
    break;
  case TTipoBanco::tbPostgreSQL:
    p.start(QStringLiteral("psql"),
            {"-h", "127.0.0.1", "-p", QString::number(TServidorPostgres::Instancia().Porta), "-U",
             "postgres", "-d", Database, "-A", "-t", "-c", aSql});
    break;
  case TTipoBanco::tbMySQL:
    p.start(QStringLiteral("mariadb"),
            {"-h", "127.0.0.1", "-P", QString::number(TServidorMariaDB::Instancia().Porta), "-u",
             "root", "-N", "-B", Database, "-e", aSql});
    break;
  default:
    return QString();
  }
  p.waitForFinished(60000);
  return QString::fromUtf8(p.readAll());
}

QString PastaRecursos() {
  return QStringLiteral(VELARIX_RESOURCES_DIR);
}

const char *NomeTipo(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return "Firebird";
  case TTipoBanco::tbPostgreSQL:
    return "PostgreSQL";
  case TTipoBanco::tbSQLite:
    return "SQLite";
  case TTipoBanco::tbSQLServer:
    return "SQLServer";
  case TTipoBanco::tbMySQL:
    return "MySQL";
  }
  return "?";
}
