/*
 * Starts throw-away Firebird, PostgreSQL and MariaDB servers for the tests and hands out databases
 * on them. Each server is a single instance per process, started by the first call to Instancia(),
 * with its data in a temporary folder under /tmp. A failed start is kept as Ok == false plus a
 * text in Erro, which the TBancoTeste constructor turns into an exception. TBancoTeste then
 * creates a new database, or just picks a file path for SQLite and embedded Firebird, and opens a
 * connection to it. A global gtest environment stops the servers and deletes their folders at the
 * end.
 */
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
// Walks the version folders in reverse name order, so "16" is tried before "15", and takes the
// first one that holds initdb. A folder with only client programs is passed over. The result is
// empty when none qualifies.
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
  // Port 0 asks the system to choose a free port, which getsockname then reports. The socket is
  // closed before returning because the server has to bind that port itself. The result is 0 if
  // either call fails.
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
  // initdb and pg_ctl refuse to run as root, which is the usual account inside a container.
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
  // All three conditions are needed: the exit code means nothing after a crash or a timeout. A
  // program that could not be started also ends up here as false.
  return terminou && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// With no listener, a loopback connection is refused at once, so this does not pause by itself;
// the polling loop that calls it has to wait between tries.
bool IsPortaAberta(int aPorta) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(quint16(aPorta));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
  ::close(s);
  return ok;
}

// isql-fb with the server's own root folder; returns the exit status, output in aSaida.
bool ExecutaIsql(const QString &aPasta, const QStringList &aArgs, const QString &aEntrada,
                 QString &aSaida) {
  QProcess p;
  QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
  // Makes the Firebird tools read the configuration and the security database of the private root.
  // Lock files also go there, so they do not mix with those of an installed server.
  amb.insert(QStringLiteral("FIREBIRD"), aPasta);
  amb.insert(QStringLiteral("FIREBIRD_LOCK"), aPasta + QStringLiteral("/lock"));
  p.setProcessEnvironment(amb);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("isql-fb"), aArgs);
  if (!p.waitForStarted(10000)) {
    aSaida = QStringLiteral("isql-fb não iniciou");
    return false;
  }
  p.write(aEntrada.toUtf8());
  // End of input makes isql-fb finish even when the script lacks a QUIT.
  p.closeWriteChannel();
  const bool terminou = p.waitForFinished(60000);
  if (!terminou) p.kill();
  aSaida = QString::fromUtf8(p.readAll());
  // The output is searched as well, so an SQL error counts as a failure whatever the exit code
  // says.
  return terminou && p.exitCode() == 0 && !aSaida.contains(QLatin1String("Statement failed"));
}

bool gFirebirdPedido = false;

// gtest calls TearDown after the last test has run, so a server stays up between tests and its
// start-up cost is paid once.
class TAmbientePostgres : public ::testing::Environment {
public:
  void TearDown() override {
    // Stopped only when a test started it (asking for the instance would start it).
    if (gFirebirdPedido) TServidorFirebird::Instancia().doPara();
    TServidorPostgres::Instancia().doPara();
    TServidorMariaDB::Instancia().doPara();
  }
};
// Registered during static initialisation, before main() runs the tests. gtest takes ownership of
// the object, so nothing here deletes it.
const auto *gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbientePostgres);
} // namespace

// Opens and closes an administrative connection; returns the error text or empty.
QString doAdministra(const QString &aDriver, int aPorta, const QString &aUsuario,
                     const QString &aBanco, const QString &aSql) {
  // Qt keeps connections in one table by name, and adding a name again replaces the earlier
  // connection. A fresh UUID keeps simultaneous or nested uses apart.
  const QString conexao = QStringLiteral("admin-") + QUuid::createUuid().toString();
  QString erro;
  {
    // The handle and the query live in this inner block so that both are gone before
    // removeDatabase(); otherwise Qt warns that the connection is still in use.
    QSqlDatabase db = QSqlDatabase::addDatabase(aDriver, conexao);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(aPorta);
    db.setUserName(aUsuario);
    db.setDatabaseName(aBanco);
    if (!db.open()) {
      erro = db.lastError().text();
    } else {
      QSqlQuery q(db);
      // An empty statement turns the call into a plain login test, which the MariaDB start-up loop
      // uses to see whether the server answers.
      if (!aSql.isEmpty() && !q.exec(aSql)) erro = q.lastError().text();
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(conexao);
  return erro;
}

TServidorFirebird &TServidorFirebird::Instancia() {
  static TServidorFirebird servidor;
  static bool iniciado = false;
  if (!iniciado) {
    // Set before doInicia(), so a failed start is not tried again: later callers get the same
    // object with Ok false and the first error text.
    iniciado = true;
    gFirebirdPedido = true;
    servidor.doInicia();
  }
  return servidor;
}

// Builds a private Firebird root and starts a server on it. The order matters: the configuration
// needs the port, isql-fb needs the configuration and the copied security database, and the server
// needs the password already stored. Ok becomes true only at the end, so each early return leaves
// it false with the reason in Erro.
void TServidorFirebird::doInicia() {
  const QString binario = QStringLiteral("/usr/sbin/firebird");
  const QString raiz = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
  const QString seguranca = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");
  if (!QFile::exists(binario) || !QFile::exists(seguranca)) {
    Erro = QStringLiteral("servidor Firebird ausente (pacote firebird3.0-server; "
                          "scripts/install-deps.sh)");
    return;
  }
  QByteArray modelo = QByteArrayLiteral("/tmp/velarix-fbsrv-XXXXXX");
  // mkdtemp replaces the XXXXXX inside the buffer itself, so modelo holds the real path
  // afterwards. It needs writable memory, which data() provides.
  if (!::mkdtemp(modelo.data())) {
    Erro = QStringLiteral("mkdtemp falhou");
    return;
  }
  Pasta = QString::fromLocal8Bit(modelo);
  QDir().mkpath(Pasta + QStringLiteral("/lock"));
  QDir().mkpath(Pasta + QStringLiteral("/dados"));
  for (const QString &item : QDir(raiz).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
    // These two are written anew below. Linking them would make those writes go to the installed
    // server's own configuration.
    if (item == QLatin1String("firebird.conf") || item == QLatin1String("databases.conf")) continue;
    QFile::link(raiz + '/' + item, Pasta + '/' + item);
  }
  // Copied, not linked, because the SYSDBA password is changed in it. The copy takes over the
  // permissions of the source, so the owner's read and write access is set explicitly next.
  if (!QFile::copy(seguranca, Pasta + QStringLiteral("/security3.fdb"))) {
    Erro = QStringLiteral("cópia de security3.fdb falhou");
    return;
  }
  QFile::setPermissions(Pasta + QStringLiteral("/security3.fdb"),
                        QFile::ReadOwner | QFile::WriteOwner);
  Porta = PortaLivre();
  {
    // The enclosing block closes both files, and so flushes them, before isql-fb and the server
    // read them. The port is part of IpcName to keep it distinct from other servers on the
    // machine. DatabaseAccess limits databases to the dados folder, where doCriaBanco puts them.
    QFile conf(Pasta + QStringLiteral("/firebird.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                              "IpcName = velarix_fb_%1\nSecurityDatabase = %2/security3.fdb\n"
                              "ServerMode = Super\nAuthServer = Srp\nUserManager = Srp\n"
                              "DatabaseAccess = Restrict %2/dados\n")
                   .arg(Porta)
                   .arg(Pasta)
                   .toUtf8());
    QFile bancos(Pasta + QStringLiteral("/databases.conf"));
    // Opening for writing is enough to leave an empty databases.conf in place.
    bancos.open(QIODevice::WriteOnly);
  }
  // The Id128 form is 32 hex digits without braces or dashes, of which 16 are kept. Having no
  // quotes in it, the password can go straight into the SQL text.
  Senha = QUuid::createUuid().toString(QUuid::Id128).left(16);
  QString saida;
  // No server is running yet: isql-fb opens the security database by its file path, which is why
  // no password is given here.
  if (!ExecutaIsql(Pasta, {"-q", "-user", "SYSDBA", Pasta + QStringLiteral("/security3.fdb")},
                   QStringLiteral("CREATE OR ALTER USER SYSDBA PASSWORD '%1' USING PLUGIN Srp;\n"
                                  "COMMIT;\nQUIT;\n")
                       .arg(Senha),
                   saida)) {
    Erro = QStringLiteral("senha do SYSDBA não gravada: ") + saida;
    return;
  }
  if (!doIniciaProcesso()) return;
  Ok = true;
}

// Also used by doReinicia(), so it relies on Pasta and Porta being set already and changes
// neither.
bool TServidorFirebird::doIniciaProcesso() {
  Processo = new QProcess;
  QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
  amb.insert(QStringLiteral("FIREBIRD"), Pasta);
  amb.insert(QStringLiteral("FIREBIRD_LOCK"), Pasta + QStringLiteral("/lock"));
  Processo->setProcessEnvironment(amb);
  Processo->setProcessChannelMode(QProcess::MergedChannels);
  // Append keeps the output of an earlier run when the server is restarted in the same folder.
  Processo->setStandardOutputFile(Pasta + QStringLiteral("/log.txt"), QIODevice::Append);
  Processo->start(QStringLiteral("/usr/sbin/firebird"), {"-p", QString::number(Porta), "-e", Pasta,
                                                         "-el", Pasta + QStringLiteral("/lock")});
  if (!Processo->waitForStarted(10000)) {
    Erro = QStringLiteral("firebird não iniciou: ") + Processo->errorString();
    return false;
  }
  // Up to 200 tries with a pause of 100 ms each, about 20 seconds. waitForFinished serves as the
  // pause because it returns early if the server dies, and the state check then leaves the loop.
  for (int i = 0; i < 200; ++i) {
    if (Processo->state() != QProcess::Running) break;
    if (IsPortaAberta(Porta)) return true;
    Processo->waitForFinished(100);
  }
  QFile log(Pasta + QStringLiteral("/log.txt"));
  log.open(QIODevice::ReadOnly);
  Erro = QStringLiteral("firebird não abriu a porta %1: ").arg(Porta) +
         QString::fromUtf8(log.readAll());
  return false;
}

bool TServidorFirebird::doParaProcesso() {
  // With no process there is nothing to stop, and that counts as success, so doReinicia() can also
  // start a server that was already down.
  if (!Processo) return true;
  bool ok = true;
  if (Processo->state() != QProcess::NotRunning) {
    // The server waits for its attachments before it ends on SIGTERM: after a short grace it
    // is stopped as a crash would (the clients see the same dropped connections).
    Processo->terminate();
    if (!Processo->waitForFinished(3000)) {
      Processo->kill();
      ok = Processo->waitForFinished(10000);
    }
  }
  delete Processo;
  // Clearing the pointer marks the server as stopped for the next call.
  Processo = nullptr;
  return ok;
}

// Folder, port and password stay the same, so existing databases can be reached again with
// unchanged connection settings. If the old process does not end, no second one is started on its
// port.
bool TServidorFirebird::doReinicia() {
  if (!doParaProcesso()) return false;
  Ok = doIniciaProcesso();
  return Ok;
}

void TServidorFirebird::doPara() {
  doParaProcesso();
  Ok = false;
  // The process is stopped first so that it does not write into a folder being deleted. The check
  // matters because a QDir built from an empty path means the current directory.
  if (!Pasta.isEmpty()) QDir(Pasta).removeRecursively();
  Pasta.clear();
}

QString TServidorFirebird::doCriaBanco() {
  static int contador = 0;
  const QString arquivo = Pasta + QStringLiteral("/dados/velarix_%1.fdb").arg(++contador);
  QString saida;
  // The host and port in the name make the server create the file, not isql-fb itself. The counter
  // gives each call its own file within this run.
  if (!ExecutaIsql(Pasta, {"-q"},
                   QStringLiteral("CREATE DATABASE '127.0.0.1/%1:%2' USER 'SYSDBA' PASSWORD '%3' "
                                  "PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8;\nQUIT;\n")
                       .arg(Porta)
                       .arg(arquivo, Senha),
                   saida))
    throw std::runtime_error(
        ("CREATE DATABASE no servidor Firebird falhou: " + saida).toStdString());
  // Writes without waiting for the disk, as the throw-away PostgreSQL runs with fsync off.
  QProcess gfix;
  gfix.setProcessChannelMode(QProcess::MergedChannels);
  gfix.start(QStringLiteral("gfix"), {"-write", "async", "-user", "SYSDBA", "-password", Senha,
                                      QStringLiteral("127.0.0.1/%1:%2").arg(Porta).arg(arquivo)});
  if (!gfix.waitForFinished(60000) || gfix.exitCode() != 0)
    throw std::runtime_error(("gfix -write async falhou: " + gfix.readAll()).toStdString());
  return arquivo;
}

bool TServidorPostgres::doParaServico() {
  QString saida;
  // Fast mode disconnects the clients and shuts down cleanly, and -w waits up to 60 seconds for
  // it. The data is needed again after a restart, unlike in doPara(), which uses immediate mode.
  return Executa(PastaBinPostgres() + "/pg_ctl",
                 {"-D", Pasta + "/data", "-m", "fast", "-w", "-t", "60", "stop"}, saida);
}

bool TServidorPostgres::doIniciaServico() {
  // These options repeat those in doInicia(). Change both together, or a restarted server will run
  // with other settings than the first one.
  const QString opcoes = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                        "-c full_page_writes=off")
                             .arg(Porta)
                             .arg(Pasta);
  QString saida;
  return Executa(
      PastaBinPostgres() + "/pg_ctl",
      {"-D", Pasta + "/data", "-l", Pasta + "/log.txt", "-o", opcoes, "-w", "-t", "60", "start"},
      saida);
}

bool TServidorPostgres::doReinicia() {
  // The start is skipped if the stop failed, as the old server may still hold the port and the
  // data folder.
  return doParaServico() && doIniciaServico();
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
  // MariaDB does not run as root unless told which user to switch to. The folder belongs to root
  // at this point, so it is handed to mysql first. For other accounts usuario stays empty and adds
  // nothing to the two commands below.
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
  // --no-defaults has to be the first option. It keeps the machine's own configuration files from
  // affecting the test server.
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
  // --skip-grant-tables lets root in without a password, which doAdministra() and doNovaConexao()
  // depend on, since neither sets one for MariaDB.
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
  // Tries a real login, not just the port, up to 120 times with pauses of 500 ms, so about a
  // minute plus the time of the attempts. A server that exits ends the loop early, and its log
  // becomes the error text.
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
      // Gives the server 30 seconds to close its files before it is killed. The following wait
      // collects the killed process, and returns at once if it had already ended.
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
  // Connects without naming a database, since the new one does not exist yet. Failure is thrown,
  // so it reaches the test through the TBancoTeste constructor.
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
  // mkdtemp leaves the folder accessible only to its owner. When started by root, Executa() runs
  // the PostgreSQL programs as postgres, so that user must own it or initdb could not write there.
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
  // Trust authentication is why the connections below carry no password. The C locale gives the
  // same sort order on any machine, and --no-sync saves time on data that will be thrown away.
  if (!Executa(bin + "/initdb",
               {"-D", Pasta + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8", "--locale=C",
                "--no-sync"},
               saida)) {
    Erro = QStringLiteral("initdb falhou: ") + saida;
    return;
  }
  Porta = PortaLivre();
  // -k puts the Unix socket in the private folder, as the default one may be missing or not
  // writable. The whole string is passed as the single value of -o.
  const QString opcoes = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                        "-c full_page_writes=off")
                             .arg(Porta)
                             .arg(Pasta);
  if (!Executa(bin + "/pg_ctl",
               {"-D", Pasta + "/data", "-l", Pasta + "/log.txt", "-o", opcoes, "-w", "-t", "60",
                "start"},
               saida)) {
    // pg_ctl itself says little about a failed start; the server's reason is in its log, so both
    // go into the message.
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
  // Only a server that did start is stopped. Immediate mode skips the final checkpoint, which is
  // of no use because the folder is deleted right after.
  if (Ok) Executa(bin + "/pg_ctl", {"-D", Pasta + "/data", "-m", "immediate", "-w", "stop"}, saida);
  Ok = false;
  QDir(Pasta).removeRecursively();
  Pasta.clear();
}

QString TServidorPostgres::doCriaBanco() {
  static int contador = 0;
  const QString nome = QStringLiteral("velarix_teste_%1").arg(++contador);
  // A session needs an existing database to connect to, so the statement is issued from the
  // standard postgres one.
  const QString erro =
      doAdministra(QStringLiteral("QPSQL"), Porta, QStringLiteral("postgres"),
                   QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(nome));
  if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
  return nome;
}

// Tipo and Servidor are set first and Database in the switch, because doNovaConexao() reads all
// three at the end. aServidor makes a difference only for Firebird: true uses the private server,
// false a file opened without it.
TBancoTeste::TBancoTeste(TTipoBanco aTipo, bool aServidor) : Tipo(aTipo), Servidor(aServidor) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    if (aServidor) {
      TServidorFirebird &fb = TServidorFirebird::Instancia();
      if (!fb.Ok)
        throw std::runtime_error(
            ("Servidor Firebird de teste não iniciou: " + fb.Erro).toStdString());
      Database = fb.doCriaBanco();
      break;
    }
    // Only the path is chosen here, and Instancia() is not called, so tests on embedded Firebird
    // do not start the server.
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
  // SQL Server ends up here, as there is no test server for it.
  default:
    throw std::runtime_error("tipo de banco sem servidor de teste");
  }
  Conexao = doNovaConexao();
}

// Each call builds another connection to the same database, so a test can work with several
// sessions at once. The calls to Instancia() start nothing new, because the constructor has
// already started the server. Only the Firebird server gets a password; SQLite goes through with
// just the path and the initial user name.
iConexaoPtr TBancoTeste::doNovaConexao() const {
  iConexaoPtr c = TConexaoQt::New(Tipo)->DataBase(Database)->User(QStringLiteral("SYSDBA"));
  if (Tipo == TTipoBanco::tbFirebird && Servidor)
    c->Server(QStringLiteral("127.0.0.1"))
        ->Porta(QString::number(TServidorFirebird::Instancia().Porta))
        ->Password(TServidorFirebird::Instancia().Senha);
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

// Runs SQL through the database's own command-line program, which gives a view of the data
// independent of the connection under test. Errors are merged into the output and the exit code is
// not returned, so a failed statement shows only in the text.
QString TBancoTeste::doClienteExterno(const QString &aSql) const {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  switch (Tipo) {
  case TTipoBanco::tbFirebird:
    p.start(QStringLiteral("isql-fb"), {"-q", "-u", "SYSDBA", Database});
    // isql-fb takes its commands from standard input and needs a terminator, which is added here,
    // so aSql comes without a final semicolon. The other programs receive the statement as an
    // argument.
    p.write((aSql + ";\nQUIT;\n").toUtf8());
    p.closeWriteChannel();
    break;
  case TTipoBanco::tbSQLite:
    p.start(QStringLiteral("sqlite3"), {Database, aSql});
    break;
  case TTipoBanco::tbPostgreSQL:
    // -A and -t leave out column alignment, headers and the row count, so the text holds just the
    // values. -N and -B do much the same for MariaDB below, with tabs between columns.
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
  // QStringLiteral works only on a literal, so the build has to define this macro as a quoted
  // string.
  return QStringLiteral(VELARIX_RESOURCES_DIR);
}

const char *NomeTipo(TTipoBanco aTipo) {
  // There is no default case, so a compiler can warn when a new enum value is not handled. A value
  // outside the enum falls through to "?".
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
