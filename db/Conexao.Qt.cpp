#include "db/Conexao.Qt.h"

#include "core/Helper.Excecao.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
TTipoBanco gTipoBanco = TTipoBanco::tbFirebird;
int gTipoEngine = 0;

QString TextoErro(const QSqlError &e) {
  QString texto = e.text().trimmed();
  return texto.isEmpty() ? QStringLiteral("Erro desconhecido do banco de dados") : texto;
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

void Banco::doPreparaFirebirdEmbutido() {
  // The embedded engine keeps its lock files in /tmp/firebird; when another user made
  // that folder we cannot write there, so this process gets its own (FIREBIRD_LOCK must
  // be set before the client library first starts).
  if (qEnvironmentVariableIsSet("FIREBIRD_LOCK")) return;
  const QFileInfo padrao(QStringLiteral("/tmp/firebird"));
  if (!padrao.exists() || padrao.isWritable()) return;
  const QString propria = QDir::temp().filePath(
      QStringLiteral("firebird-") + qEnvironmentVariable("USER", QStringLiteral("velarix")));
  QDir().mkpath(propria);
  qputenv("FIREBIRD_LOCK", propria.toLocal8Bit());
}

TConexaoQt::TConexaoQt(TTipoBanco aTipo)
    : FTipo(aTipo), FNomeConexao(QStringLiteral("velarix-") + QUuid::createUuid().toString()),
      FPorta(Banco::PortaPadrao(aTipo)), FDriver(Banco::DriverQt(aTipo)) {
  if (aTipo == TTipoBanco::tbFirebird) Banco::doPreparaFirebirdEmbutido();
  QSqlDatabase::addDatabase(FDriver, FNomeConexao);
}

TConexaoQt::~TConexaoQt() {
  {
    QSqlDatabase db = QSqlDatabase::database(FNomeConexao, false);
    if (db.isOpen()) db.close();
  }
  QSqlDatabase::removeDatabase(FNomeConexao);
}

iConexaoPtr TConexaoQt::New(TTipoBanco aTipo) {
  return iConexaoPtr(new TConexaoQt(aTipo));
}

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

QSqlDatabase TConexaoQt::RetornaConexao() {
  return QSqlDatabase::database(FNomeConexao, false);
}

iConexaoPtr TConexaoQt::Conectar() {
  QSqlDatabase db = RetornaConexao();
  if (db.isOpen()) return Self();
  // SQLite would silently create a missing file; a wrong path must fail like on the
  // other kinds.
  if (FTipo == TTipoBanco::tbSQLite && FDatabase != ":memory:" && !QFileInfo::exists(FDatabase))
    throw EVelarix(QStringLiteral("Arquivo do banco de dados não encontrado: ") + FDatabase);
  if (!db.open()) {
    const QString erro = TextoErro(db.lastError());
    throw EVelarix(erro);
  }
  if (FTipo == TTipoBanco::tbSQLite) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
  }
  return Self();
}

iConexaoPtr TConexaoQt::Desconectar() {
  QSqlDatabase db = RetornaConexao();
  if (db.isOpen()) db.close();
  FTransacaoAberta = false;
  return Self();
}

iConexaoPtr TConexaoQt::LerParametros() {
  {
    QSqlDatabase atual = RetornaConexao();
    if (atual.driverName() != FDriver) {
      if (atual.isOpen()) atual.close();
      FTransacaoAberta = false;
      atual = QSqlDatabase();
      QSqlDatabase::removeDatabase(FNomeConexao);
      QSqlDatabase::addDatabase(FDriver, FNomeConexao);
    }
  }
  QSqlDatabase db = RetornaConexao();
  db.setUserName(FUser);
  db.setPassword(FPassword);
  const bool comServidor = !FServer.trimmed().isEmpty();
  switch (FTipo) {
  case TTipoBanco::tbFirebird:
    // Empty server: the client library opens the file itself (embedded engine).
    db.setDatabaseName(FDatabase);
    db.setHostName(comServidor ? FServer : QString());
    db.setPort(comServidor ? FPorta.toInt() : -1);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    break;
  case TTipoBanco::tbSQLite:
    db.setDatabaseName(FDatabase);
    break;
  case TTipoBanco::tbSQLServer:
    // FreeTDS through ODBC: the database name of the ODBC driver is a connection string.
    db.setDatabaseName(QStringLiteral("DRIVER={FreeTDS};SERVER=%1;PORT=%2;DATABASE=%3;"
                                      "ClientCharset=UTF-8;TDS_Version=7.4")
                           .arg(FServer, FPorta, FDatabase));
    break;
  case TTipoBanco::tbPostgreSQL:
  case TTipoBanco::tbMySQL:
    db.setDatabaseName(FDatabase);
    db.setHostName(FServer);
    db.setPort(FPorta.toInt());
    db.setConnectOptions(FTipo == TTipoBanco::tbPostgreSQL
                             ? QStringLiteral("connect_timeout=10")
                             : QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10"));
    break;
  }
  return Self();
}

iConexaoPtr TConexaoQt::AbrirTransacao() {
  Conectar();
  if (FTransacaoAberta) return Self();
  QSqlDatabase db = RetornaConexao();
  if (!db.transaction()) throw EVelarix(TextoErro(db.lastError()));
  FTransacaoAberta = true;
  return Self();
}

iConexaoPtr TConexaoQt::FecharTransacao() {
  if (!isTransacaoAberta()) return Self();
  QSqlDatabase db = RetornaConexao();
  if (!db.commit()) throw EVelarix(TextoErro(db.lastError()));
  FTransacaoAberta = false;
  Desconectar();
  return Self();
}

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

bool TConexaoQt::isTransacaoAberta() {
  return isConectado() && FTransacaoAberta;
}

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

iConexaoPtr TConexaoQt::Porta(const QString &AValue) {
  if (AValue.trimmed().isEmpty())
    FPorta = Banco::PortaPadrao(FTipo);
  else if (FTipo == TTipoBanco::tbFirebird && AValue.trimmed() == "8082")
    FPorta = QStringLiteral("3050"); // the web port of old installations was often typed here
  else
    FPorta = AValue.trimmed();
  return Self();
}

iConexaoPtr TConexaoQt::Driver(const QString &AValue) {
  FDriver = doDriverQt(AValue, FTipo);
  return Self();
}

iConexaoPtr TConexaoQt::ExecuteSQLDireto(const QString &asql) {
  Conectar();
  QSqlQuery q(RetornaConexao());
  if (!q.exec(asql)) throw EVelarix(TextoErro(q.lastError()));
  return Self();
}

TGuardaTransacao::TGuardaTransacao(const iConexaoPtr &aConexao) : FConexao(aConexao) {
  FConexao->AbrirTransacao();
}

TGuardaTransacao::~TGuardaTransacao() {
  if (FConfirmada) return;
  try {
    if (FConexao->isTransacaoAberta()) FConexao->CancelarTransacao();
  } catch (...) {
    // A failed rollback must not mask the error that is unwinding the stack.
  }
}

void TGuardaTransacao::doConfirma() {
  FConexao->FecharTransacao();
  FConfirmada = true;
}
