/*
 * Runs database access over one named Qt SQL connection per object, and keeps the process-wide
 * state around it. Setters store values, LerParametros copies them to the Qt connection, and
 * Conectar opens it on demand, so transactions and direct SQL can be called on a closed
 * connection. For embedded Firebird, Conectar first lets doAguardaBancoLivre try the file on
 * separate threads, so a blocked client library cannot hang the caller. Opened drivers are listed
 * in a mutex-guarded table that an exit handler closes. Committing or rolling back also closes the
 * connection, and the next use reopens it.
 */
#include "db/Conexao.Qt.h"
#include "db/Conexao.Espera.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.System.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
TTipoBanco gTipoBanco = TTipoBanco::tbFirebird;
int gTipoEngine = 0;

// Gives exceptions a readable text even when the driver reports an error without one.
QString TextoErro(const QSqlError &e) {
  QString texto = e.text().trimmed();
  return texto.isEmpty() ? QStringLiteral("Erro desconhecido do banco de dados") : texto;
}

// Open connections of the process by name, with their drivers: closed at exit from any
// thread, without the per-thread look-up of QSqlDatabase.
std::mutex gMutexAbertas;
// The drivers belong to their Qt connections, not to this table. An entry therefore has to be
// removed before its connection is removed, or the exit handler would follow a dangling pointer.
QHash<QString, QSqlDriver *> gAbertas;
// Set when a trial attachment is abandoned inside the client library. Nothing here resets it,
// because the detached thread may stay blocked until the process ends.
std::atomic<bool> gClienteTravado{false};
// Set just before the first attempt to attach, so it is also true after an attempt that failed.
std::atomic<bool> gBancoIniciado{false};
std::function<void(const QString &)> gAvisoEspera;

void doFechaNaSaida() {
  Banco::doFechaConexoes();
}

// Called after each successful open. The handler is registered once however many connections
// follow, and handlers of atexit run in reverse order of registration.
void doRegistraAberta(const QString &aNome, QSqlDriver *aDriver) {
  static std::once_flag registrado;
  // Registered after the first attachment, when the client library has set up its own exit
  // handlers: exit() runs this one first.
  std::call_once(registrado, [] { std::atexit(&doFechaNaSaida); });
  std::lock_guard<std::mutex> trava(gMutexAbertas);
  gAbertas.insert(aNome, aDriver);
}

void doRegistraFechada(const QString &aNome) {
  std::lock_guard<std::mutex> trava(gMutexAbertas);
  gAbertas.remove(aNome);
}

// Used by both the trial and the real connection, so the two attach with the same options. Without
// a server the host is blank and the port is -1, Qt's value for "not set", whatever port is
// stored.
void doConfiguraFirebird(QSqlDatabase &aDb, const QString &aBanco, const QString &aServidor,
                         const QString &aPorta) {
  const bool comServidor = !aServidor.trimmed().isEmpty();
  aDb.setDatabaseName(aBanco);
  aDb.setHostName(comServidor ? aServidor : QString());
  aDb.setPort(comServidor ? aPorta.toInt() : -1);
  aDb.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
}

// One trial attachment, run on a thread of its own so that a client library blocked on a
// lock held by a stuck process cannot block the caller.
struct TSondagem {
  // Guards the three result fields below, which the trial thread writes and the waiting thread
  // reads.
  std::mutex Mutex;
  std::condition_variable Pronta;
  // The condition of the wait: Ok and Erro mean nothing until this is true.
  bool Terminou = false;
  bool Ok = false;
  QString Erro;
};

// Runs on the trial thread. std::thread keeps its own copies of the arguments, including the
// shared pointer, so a detached trial can still write its result after the waiting method has
// thrown.
void doSonda(const std::shared_ptr<TSondagem> &aSondagem, const QString &aBanco,
             const QString &aUsuario, const QString &aSenha) {
  // Each trial needs its own name: an abandoned one may still hold its connection while a later
  // one starts, and addDatabase replaces a connection of the same name.
  const QString nome = QStringLiteral("velarix-sonda-") + QUuid::createUuid().toString();
  bool ok = false;
  QString erro;
  {
    // Created, used and removed on this thread, as Qt ties a connection to the thread that made
    // it. The inner block destroys the handle before removeDatabase, which expects no handle to be
    // left.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), nome);
    db.setUserName(aUsuario);
    db.setPassword(aSenha);
    doConfiguraFirebird(db, aBanco, QString(), QString());
    ok = db.open();
    if (ok)
      db.close();
    else
      erro = TextoErro(db.lastError());
  }
  QSqlDatabase::removeDatabase(nome);
  // Published as the last step, after the connection is closed and removed, so the waiting thread
  // finds the file released by this trial and its join returns quickly.
  std::lock_guard<std::mutex> trava(aSondagem->Mutex);
  aSondagem->Ok = ok;
  aSondagem->Erro = erro;
  aSondagem->Terminou = true;
  aSondagem->Pronta.notify_all();
}

// Adding 999 rounds the limit up to whole seconds: 10000 ms shows 10, and 1500 ms shows 2 instead
// of 1.
EBancoEmUso ErroEmUso(const QString &aBanco) {
  return EBancoEmUso(
      QStringLiteral("O banco de dados \"%1\" está em uso por outro Velarix (pasta do programa: "
                     "\"%2\") e não foi liberado em %3 segundos. Feche o outro Velarix e tente "
                     "novamente.")
          .arg(aBanco, THelperSystem::doPastaPrograma())
          .arg((Banco::LimiteEsperaBancoMs() + 999) / 1000));
}
} // namespace

namespace Banco {
TTipoBanco TipoBanco() {
  return gTipoBanco;
}
int TipoEngine() {
  return gTipoEngine;
}
void doDefineTipoBanco(TTipoBanco aTipo) {
  gTipoBanco = aTipo;
}
void doDefineTipoEngine(int aEngine) {
  gTipoEngine = aEngine;
}

QString NomeTipoBanco(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return QStringLiteral("Firebird");
  case TTipoBanco::tbPostgreSQL:
    return QStringLiteral("PostgreSQL");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("SQLite");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("Microsoft SQL Server");
  case TTipoBanco::tbMySQL:
    return QStringLiteral("MySQL");
  }
  // Reached only by a number cast to TTipoBanco from outside the listed values. It gives an empty
  // text instead of undefined behaviour, and the two functions below do the same.
  return QString();
}

QString PortaPadrao(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return QStringLiteral("3050");
  case TTipoBanco::tbPostgreSQL:
    return QStringLiteral("5432");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("0");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("1432");
  case TTipoBanco::tbMySQL:
    return QStringLiteral("3306");
  }
  return QString();
}

QString DriverQt(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return QStringLiteral("QIBASE");
  case TTipoBanco::tbPostgreSQL:
    return QStringLiteral("QPSQL");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("QSQLITE");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("QODBC");
  case TTipoBanco::tbMySQL:
    return QStringLiteral("QMYSQL");
  }
  return QString();
}
} // namespace Banco

// Total time, in milliseconds, for a busy embedded database to become free. An unset, non-numeric,
// zero or negative variable gives 10000.
int Banco::LimiteEsperaBancoMs() {
  bool ok = false;
  const int valor = qEnvironmentVariableIntValue("VELARIX_ESPERA_BANCO_MS", &ok);
  return ok && valor > 0 ? valor : 10000;
}

// Follows the same fallback rule. The value goes unchanged into PostgreSQL's lock_timeout, which
// reads a bare number as milliseconds.
int Banco::LimiteBloqueioMs() {
  bool ok = false;
  const int valor = qEnvironmentVariableIntValue("VELARIX_TEMPO_BLOQUEIO_MS", &ok);
  return ok && valor > 0 ? valor : 10000;
}

// Looks for fragments in the lower-cased text, so new entries must be written in lower case or
// they can never match. "Connection refused" from a driver is found as "connection refused".
bool Banco::IsErroConexaoPerdida(const QString &aTexto) {
  const QString texto = aTexto.toLower();
  // PostgreSQL (libpq), Firebird (remote client) and MySQL texts of a server that is down,
  // restarting or gone from under an open connection.
  static const char *const kMarcas[] = {"could not connect to server",
                                        "connection refused",
                                        "server closed the connection",
                                        "terminating connection",
                                        "no connection to the server",
                                        "the database system is shutting down",
                                        "the database system is starting up",
                                        "unable to complete network request",
                                        "failed to establish a connection",
                                        "error reading data from the connection",
                                        "error writing data to the connection",
                                        "connection shutdown",
                                        "connection lost",
                                        "broken pipe",
                                        "connection reset",
                                        "lost connection to",
                                        "server has gone away",
                                        "can't connect to",
                                        "timeout expired",
                                        "connection is not open"};
  for (const char *marca : kMarcas)
    if (texto.contains(QLatin1String(marca))) return true;
  return false;
}

// Works like the list above, with lower-case fragments. "lock time-out" also satisfies
// IsErroBancoEmUso, so the caller must know whether the text came from opening the database or
// from a statement.
bool Banco::IsErroBloqueio(const QString &aTexto) {
  const QString texto = aTexto.toLower();
  static const char *const kMarcas[] = {"lock timeout",
                                        "lock time-out",
                                        "deadlock",
                                        "update conflicts with concurrent update",
                                        "concurrent transaction",
                                        "could not serialize access",
                                        "lock conflict on no wait",
                                        "could not obtain lock",
                                        "tempo de espera por bloqueio"};
  for (const char *marca : kMarcas)
    if (texto.contains(QLatin1String(marca))) return true;
  return false;
}

bool Banco::IsErroBancoEmUso(const QString &aTexto) {
  // Firebird embedded: the file is locked by the engine instance of another process
  // ("Database already opened with engine instance, incompatible with current"), or its
  // lock manager timed out.
  const QString texto = aTexto.toLower();
  return texto.contains(QLatin1String("engine instance")) ||
         texto.contains(QLatin1String("\"lock\" operation")) ||
         texto.contains(QLatin1String("lock time-out"));
}

// The function is called on the thread that waits in doAguardaBancoLivre, at most once per wait.
// Passing an empty function turns the notice off.
void Banco::doDefineAvisoEspera(std::function<void(const QString &)> aAviso) {
  gAvisoEspera = std::move(aAviso);
}

bool Banco::IsBancoIniciado() {
  return gBancoIniciado;
}

bool Banco::IsClienteTravado() {
  return gClienteTravado;
}

// Takes the list out under the mutex and closes outside it, so a slow close does not hold up other
// threads that register connections. A second call finds the table empty and does nothing.
void Banco::doFechaConexoes() {
  QList<QSqlDriver *> drivers;
  {
    std::lock_guard<std::mutex> trava(gMutexAbertas);
    drivers = gAbertas.values();
    gAbertas.clear();
  }
  for (QSqlDriver *driver : drivers)
    if (driver && driver->isOpen()) driver->close();
}

void Banco::doPreparaFirebirdEmbutido() {
  // The embedded engine keeps its lock files in /tmp/firebird; when another user made
  // that folder we cannot write there, so this process gets its own (FIREBIRD_LOCK must
  // be set before the client library first starts).
  if (qEnvironmentVariableIsSet("FIREBIRD_LOCK")) return;
  const QFileInfo padrao(QStringLiteral("/tmp/firebird"));
  if (!padrao.exists() || padrao.isWritable()) return;
  // With user "ana" and temporary folder /tmp this gives /tmp/firebird-ana, so users do not
  // collide over one private folder.
  const QString propria = QDir::temp().filePath(
      QStringLiteral("firebird-") + qEnvironmentVariable("USER", QStringLiteral("velarix")));
  QDir().mkpath(propria);
  qputenv("FIREBIRD_LOCK", propria.toLocal8Bit());
}

// Starts with the default driver and port of the kind, and a random name that keeps objects of the
// process apart. The lock folder is prepared before the Qt driver is created, because the client
// library may read the variable as soon as it is loaded.
TConexaoQt::TConexaoQt(TTipoBanco aTipo)
    : FTipo(aTipo), FNomeConexao(QStringLiteral("velarix-") + QUuid::createUuid().toString()),
      FPorta(Banco::PortaPadrao(aTipo)), FDriver(Banco::DriverQt(aTipo)) {
  if (aTipo == TTipoBanco::tbFirebird) Banco::doPreparaFirebirdEmbutido();
  QSqlDatabase::addDatabase(FDriver, FNomeConexao);
}

// The handle lives in an inner block so that it is gone before removeDatabase. The argument false
// stops Qt from opening the connection just to look it up.
TConexaoQt::~TConexaoQt() {
  {
    QSqlDatabase db = QSqlDatabase::database(FNomeConexao, false);
    doFecha(db);
  }
  QSqlDatabase::removeDatabase(FNomeConexao);
}

// Leaves the table first and closes second, so an exit handler that starts in between no longer
// picks up this driver.
void TConexaoQt::doFecha(QSqlDatabase &aDb) {
  doRegistraFechada(FNomeConexao);
  if (aDb.isOpen()) aDb.close();
}

// The driver is compared too, because Driver() can choose one that does not belong to the kind. A
// server of spaces alone counts as empty.
bool TConexaoQt::IsFirebirdEmbutido() const {
  return FTipo == TTipoBanco::tbFirebird && FDriver == QLatin1String("QIBASE") &&
         FServer.trimmed().isEmpty();
}

// Runs trial attachments in rounds under one common deadline. A trial that works, or fails for
// another reason such as a wrong password, ends the wait normally, and the open in Conectar then
// reports that error. A busy file leads to another round, and a trial that never answers ends in
// an exception.
void Banco::doAguardaBancoLivre(const QString &aBanco, const QString &aUsuario,
                                const QString &aSenha) {
  gBancoIniciado = true;
  const QDeadlineTimer prazo(Banco::LimiteEsperaBancoMs());
  // Delays the notice for a trial that gives no answer, so a quick start shows nothing. A trial
  // that reports the file busy triggers the notice without waiting for this timer.
  const QDeadlineTimer aviso(500);
  bool avisou = false;
  const auto doAvisa = [&] {
    if (avisou || !gAvisoEspera) return;
    avisou = true;
    gAvisoEspera(QStringLiteral("O banco de dados \"%1\" está em uso por outro Velarix; "
                                "aguardando até %2 s que seja liberado ...")
                     .arg(aBanco)
                     .arg((Banco::LimiteEsperaBancoMs() + 999) / 1000));
  };
  for (;;) {
    auto sondagem = std::make_shared<TSondagem>();
    std::thread sonda(&doSonda, sondagem, aBanco, aUsuario, aSenha);
    bool terminou = false;
    bool interrompido = false;
    {
      std::unique_lock<std::mutex> trava(sondagem->Mutex);
      // The flag is tested before each wait, so a result published before the wait began is not
      // missed and a spurious wake-up does no harm. Slices of 100 ms let the loop notice a
      // shutdown request or the deadline while the trial is silent.
      while (!sondagem->Terminou && !prazo.hasExpired()) {
        sondagem->Pronta.wait_for(trava, std::chrono::milliseconds(100));
        if (sondagem->Terminou) break;
        // A shutdown request ends the wait only when it is not being postponed. The same test
        // guards the pause between rounds.
        if (THelperSinais::IsEncerramentoPedido() && !THelperSinais::IsAdiado()) {
          interrompido = true;
          break;
        }
        if (aviso.hasExpired()) doAvisa();
      }
      // Read again under the mutex, since the trial may have finished just as the deadline passed.
      // It is then joined and its result used, not abandoned.
      terminou = sondagem->Terminou;
    }
    // The thread has to be detached before either throw: destroying a std::thread that is still
    // joinable calls std::terminate.
    if (!terminou) {
      // The trial is stuck inside the client library (a process that died half-way through
      // holds its lock): it is left there and the process has to end.
      sonda.detach();
      gClienteTravado = true;
      if (interrompido) throw EEncerramento(THelperSinais::SinalRecebido());
      throw ErroEmUso(aBanco);
    }
    // After the join no other thread touches the result, so it can be read without the mutex.
    sonda.join();
    if (sondagem->Ok || !Banco::IsErroBancoEmUso(sondagem->Erro)) return;
    // Held by a live process (for instance the instance this one replaces after an
    // update, still closing): try again until the bound.
    doAvisa();
    // Pauses up to 5 x 50 = 250 ms between rounds, cut into short steps so that a shutdown request
    // or the deadline ends it early.
    for (int i = 0; i < 5 && !prazo.hasExpired(); ++i) {
      if (THelperSinais::IsEncerramentoPedido() && !THelperSinais::IsAdiado())
        throw EEncerramento(THelperSinais::SinalRecebido());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Must come before the next round. A trial started after the deadline would get no waiting
    // time and would be counted as stuck.
    if (prazo.hasExpired()) throw ErroEmUso(aBanco);
  }
}

// std::make_shared cannot reach the private constructor. The object must be held by a shared
// pointer from the start, because Self() relies on shared_from_this, which throws without one.
iConexaoPtr TConexaoQt::New(TTipoBanco aTipo) {
  return iConexaoPtr(new TConexaoQt(aTipo));
}

// A Qt name is taken only when its plugin is available, otherwise it falls through to the default.
// "fb" and "pg" must match as a whole, the longer names only at their start: "MariaDB-10" gives
// QMYSQL, while "pg-9" gives the driver of aTipo.
QString TConexaoQt::doDriverQt(const QString &aIdentificador, TTipoBanco aTipo) {
  const QString id = aIdentificador.trimmed();
  if (id.isEmpty()) return Banco::DriverQt(aTipo);
  if (id.startsWith('Q') && QSqlDatabase::isDriverAvailable(id)) return id;
  const QString baixo = id.toLower();
  if (baixo == "fb" || baixo.startsWith("firebird") || baixo.startsWith("interbase"))
    return QStringLiteral("QIBASE");
  if (baixo == "pg" || baixo.startsWith("postgres")) return QStringLiteral("QPSQL");
  if (baixo.startsWith("sqlite")) return QStringLiteral("QSQLITE");
  if (baixo.startsWith("mssql") || baixo.startsWith("odbc")) return QStringLiteral("QODBC");
  if (baixo.startsWith("mysql") || baixo.startsWith("mariadb")) return QStringLiteral("QMYSQL");
  return Banco::DriverQt(aTipo);
}

// Returns the handle without opening it. Callers that need it open go through Conectar, which
// makes the checks a plain open would skip.
QSqlDatabase TConexaoQt::RetornaConexao() {
  return QSqlDatabase::database(FNomeConexao, false);
}

// Does nothing when already open, so other methods call it freely. The order matters: missing
// SQLite file, safe point, wait for an embedded file, then the real open.
iConexaoPtr TConexaoQt::Conectar() {
  QSqlDatabase db = RetornaConexao();
  if (db.isOpen()) return Self();
  // SQLite would silently create a missing file; a wrong path must fail like on the
  // other kinds.
  if (FTipo == TTipoBanco::tbSQLite && FDatabase != ":memory:" && !QFileInfo::exists(FDatabase))
    throw EVelarix(QStringLiteral("Arquivo do banco de dados não encontrado: ") + FDatabase);
  // Opening is a safe point of the command line: no transaction of this connection is open.
  THelperSinais::doPontoSeguro();
  gBancoIniciado = true;
  // The trial runs once per set of settings. Since each commit or rollback closes the connection,
  // repeating it at every reopening would attach twice for each transaction.
  if (!FBancoLivreVerificado && IsFirebirdEmbutido()) {
    Banco::doAguardaBancoLivre(FDatabase, FUser, FPassword);
    FBancoLivreVerificado = true;
  }
  if (!db.open()) {
    const QString erro = TextoErro(db.lastError());
    // Still possible after a successful trial, as another process can take the file between the
    // trial's close and this open.
    if (IsFirebirdEmbutido() && Banco::IsErroBancoEmUso(erro)) throw ErroEmUso(FDatabase);
    // Embedded Firebird and SQLite are left out because they have no server to reach. The four
    // texts go into one arg() call, so a percent sign in the driver's message is not taken for a
    // placeholder.
    if (!IsFirebirdEmbutido() && FTipo != TTipoBanco::tbSQLite && Banco::IsErroConexaoPerdida(erro))
      throw EServidorInacessivel(
          QStringLiteral("Servidor de banco de dados inacessível (%1 em %2, porta %3). Verifique "
                         "se o servidor está ligado e se a rede alcança esse endereço, e tente "
                         "novamente.\r\nDetalhe: %4")
              .arg(Banco::NomeTipoBanco(FTipo), FServer.trimmed().isEmpty() ? FDatabase : FServer,
                   FPorta, erro));
    throw EVelarix(erro);
  }
  // Only a successful open is recorded, because the exit handler has to be registered after the
  // first attachment.
  doRegistraAberta(FNomeConexao, db.driver());
  // SQLite keeps this setting per connection and has it off by default in usual builds, so it is
  // repeated at each opening, including those that follow a commit.
  if (FTipo == TTipoBanco::tbSQLite) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
  }
  return Self();
}

// The name and settings stay with Qt, so Conectar can reopen later. The flag is cleared because a
// transaction does not outlive its connection.
iConexaoPtr TConexaoQt::Desconectar() {
  QSqlDatabase db = RetornaConexao();
  doFecha(db);
  FTransacaoAberta = false;
  return Self();
}

// Call it after the setters. Qt uses these values when it opens, so on an already open connection
// they count only from the next opening.
iConexaoPtr TConexaoQt::LerParametros() {
  {
    QSqlDatabase atual = RetornaConexao();
    // Qt cannot change the driver of an existing connection, so it is removed and added again
    // under the same name. The handle is first replaced by an empty one, because removeDatabase
    // expects none in use.
    if (atual.driverName() != FDriver) {
      doFecha(atual);
      FTransacaoAberta = false;
      atual = QSqlDatabase();
      QSqlDatabase::removeDatabase(FNomeConexao);
      QSqlDatabase::addDatabase(FDriver, FNomeConexao);
    }
  }
  QSqlDatabase db = RetornaConexao();
  db.setUserName(FUser);
  db.setPassword(FPassword);
  // New settings may name another database: its availability is checked again.
  FBancoLivreVerificado = false;
  switch (FTipo) {
  case TTipoBanco::tbFirebird:
    // Empty server: the client library opens the file itself (embedded engine).
    doConfiguraFirebird(db, FDatabase, FServer, FPorta);
    break;
  case TTipoBanco::tbSQLite:
    db.setDatabaseName(FDatabase);
    break;
  // Server and port travel inside the connection string here, so host name and port are not set
  // separately.
  case TTipoBanco::tbSQLServer:
    // FreeTDS through ODBC: the database name of the ODBC driver is a connection string.
    db.setDatabaseName(QStringLiteral("DRIVER={FreeTDS};SERVER=%1;PORT=%2;DATABASE=%3;"
                                      "ClientCharset=UTF-8;TDS_Version=7.4")
                           .arg(FServer, FPorta, FDatabase));
    break;
  // With the default limit PostgreSQL receives "-c lock_timeout=10000". MySQL receives only the 10
  // second limit for connecting.
  case TTipoBanco::tbPostgreSQL:
  case TTipoBanco::tbMySQL:
    db.setDatabaseName(FDatabase);
    db.setHostName(FServer);
    db.setPort(FPorta.toInt());
    // A row another session holds is waited for at most the lock time-out.
    db.setConnectOptions(FTipo == TTipoBanco::tbPostgreSQL
                             ? QStringLiteral("connect_timeout=10;options='-c lock_timeout=%1'")
                                   .arg(Banco::LimiteBloqueioMs())
                             : QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
    break;
  }
  return Self();
}

// A call inside an open transaction joins it. There is no nesting count, so the first
// FecharTransacao commits the work of all callers.
iConexaoPtr TConexaoQt::AbrirTransacao() {
  Conectar();
  if (FTransacaoAberta) return Self();
  // Between transactions: the command line may end here.
  THelperSinais::doPontoSeguro();
  QSqlDatabase db = RetornaConexao();
  if (!db.transaction()) throw EVelarix(TextoErro(db.lastError()));
  FTransacaoAberta = true;
  return Self();
}

// Without an open transaction it does nothing. When the commit fails, the flag stays set and the
// connection open, so that CancelarTransacao can still roll back.
iConexaoPtr TConexaoQt::FecharTransacao() {
  if (!isTransacaoAberta()) return Self();
  QSqlDatabase db = RetornaConexao();
  if (!db.commit()) throw EVelarix(TextoErro(db.lastError()));
  FTransacaoAberta = false;
  Desconectar();
  return Self();
}

// The error text is read before Desconectar, since closing can clear it. The exception comes last,
// so the flag is cleared and the connection closed even when the rollback fails.
iConexaoPtr TConexaoQt::CancelarTransacao() {
  if (!isTransacaoAberta()) return Self();
  QSqlDatabase db = RetornaConexao();
  const bool ok = db.rollback();
  FTransacaoAberta = false;
  const QString erro = ok ? QString() : TextoErro(db.lastError());
  Desconectar();
  if (!ok) throw EVelarix(erro);
  return Self();
}

bool TConexaoQt::isConectado() {
  return RetornaConexao().isOpen();
}

// Both conditions are needed: the flag alone could be stale when the connection was closed without
// Desconectar, as doFechaConexoes does.
bool TConexaoQt::isTransacaoAberta() {
  return isConectado() && FTransacaoAberta;
}

// Like the setters below, it only stores the value. An existing Qt connection sees it after
// LerParametros.
iConexaoPtr TConexaoQt::DataBase(const QString &AValue) {
  FDatabase = AValue;
  return Self();
}

iConexaoPtr TConexaoQt::User(const QString &AValue) {
  FUser = AValue;
  return Self();
}

iConexaoPtr TConexaoQt::Password(const QString &AValue) {
  FPassword = AValue;
  return Self();
}

iConexaoPtr TConexaoQt::Server(const QString &AValue) {
  FServer = AValue;
  return Self();
}

// Depends on the kind: a blank value gives that kind's default, and " 5433 " is stored as "5433".
iConexaoPtr TConexaoQt::Porta(const QString &AValue) {
  if (AValue.trimmed().isEmpty())
    FPorta = Banco::PortaPadrao(FTipo);
  else if (FTipo == TTipoBanco::tbFirebird && AValue.trimmed() == "8082")
    FPorta = QStringLiteral("3050"); // the web port of old installations was often typed here
  else
    FPorta = AValue.trimmed();
  return Self();
}

// The identifier is resolved at once, but the Qt connection is swapped only in LerParametros.
iConexaoPtr TConexaoQt::Driver(const QString &AValue) {
  FDriver = doDriverQt(AValue, FTipo);
  return Self();
}

// Opens the connection when needed and leaves it open. It starts no transaction, and result rows
// are dropped with the local query.
iConexaoPtr TConexaoQt::ExecuteSQLDireto(const QString &asql) {
  Conectar();
  QSqlQuery q(RetornaConexao());
  if (!q.exec(asql)) throw EVelarix(TextoErro(q.lastError()));
  return Self();
}

// If opening throws, the destructor does not run, as the object was never completed. A guard made
// inside an open transaction joins it, and its rollback then undoes the outer work too.
TGuardaTransacao::TGuardaTransacao(const iConexaoPtr &aConexao) : FConexao(aConexao) {
  FConexao->AbrirTransacao();
}

// A destructor is noexcept by default, so an exception leaving it would end the program. The state
// is checked first because the transaction may already have been closed elsewhere.
TGuardaTransacao::~TGuardaTransacao() {
  if (FConfirmada) return;
  try {
    if (FConexao->isTransacaoAberta()) FConexao->CancelarTransacao();
  } catch (...) {
    // A failed rollback must not mask the error that is unwinding the stack.
  }
}

// The flag is set only after the commit has returned. If the commit throws, the destructor still
// rolls back.
void TGuardaTransacao::doConfirma() {
  FConexao->FecharTransacao();
  FConfirmada = true;
}
