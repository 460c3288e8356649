// iConexao: the program's one database connection. Every engine value of the settings
// file (0 FireDAC, 1 Zeos, 2 dbExpress of the Windows program) reaches the same
// implementation over Qt SQL; the database kind picks the Qt driver, the default port and
// the SQL dialect (Banco.Dialeto.h). The chosen kind and engine are also kept process-wide
// because the query layer and the script executor read them without a connection at hand.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

// Database kinds of "TIPO_BANCO".
enum class TTipoBanco {
  tbFirebird = 0,
  tbPostgreSQL = 1,
  tbSQLite = 2,
  tbSQLServer = 3,
  tbMySQL = 4
};

namespace Banco {
// Process-wide database kind and access engine, set by TFactoryConexao::New.
TTipoBanco TipoBanco();
int TipoEngine();
void doDefineTipoBanco(TTipoBanco aTipo);
void doDefineTipoEngine(int aEngine);
// "Firebird", "PostgreSQL", ... for messages and `velarix db check`.
QString NomeTipoBanco(TTipoBanco aTipo);
// Default port of a kind when "Porta" is empty.
QString PortaPadrao(TTipoBanco aTipo);
// Qt driver of a kind ("QIBASE", "QPSQL", "QSQLITE", "QODBC", "QMYSQL").
QString DriverQt(TTipoBanco aTipo);
// Gives the embedded Firebird engine a writable lock folder when the shared one is not.
void doPreparaFirebirdEmbutido();
} // namespace Banco

class iConexao;
using iConexaoPtr = std::shared_ptr<iConexao>;

class iConexao : public std::enable_shared_from_this<iConexao> {
public:
  virtual ~iConexao() = default;
  // The Qt connection handle that query objects and script executors attach to.
  virtual QSqlDatabase RetornaConexao() = 0;
  virtual iConexaoPtr Conectar() = 0;
  virtual iConexaoPtr Desconectar() = 0;
  virtual iConexaoPtr LerParametros() = 0;
  virtual iConexaoPtr AbrirTransacao() = 0;
  virtual iConexaoPtr FecharTransacao() = 0;
  virtual iConexaoPtr CancelarTransacao() = 0;
  virtual bool isConectado() = 0;
  virtual bool isTransacaoAberta() = 0;
  virtual iConexaoPtr DataBase(const QString &AValue) = 0;
  virtual iConexaoPtr User(const QString &AValue) = 0;
  virtual iConexaoPtr Password(const QString &AValue) = 0;
  virtual iConexaoPtr Server(const QString &AValue) = 0;
  virtual iConexaoPtr Porta(const QString &AValue) = 0;
  virtual iConexaoPtr Driver(const QString &AValue) = 0;
  virtual iConexaoPtr ExecuteSQLDireto(const QString &asql) = 0;

  // Read-back of the stored settings (the password is never exposed).
  virtual TTipoBanco TipoBanco() const = 0;
  virtual QString ValorDataBase() const = 0;
  virtual QString ValorUser() const = 0;
  virtual QString ValorServer() const = 0;
  virtual QString ValorPorta() const = 0;
  virtual QString ValorDriver() const = 0;
};
