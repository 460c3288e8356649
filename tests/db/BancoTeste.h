// Real databases for the persistence tests: a fresh Firebird embedded file, a fresh
// SQLite file, or a fresh database on a throw-away PostgreSQL cluster or MariaDB server that the
// test process starts on a free local port (as the "postgres" user when run as root) and removes at
// the end. If the cluster cannot start, every PostgreSQL test fails with the reason.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;
struct TServidorPostgres {
  bool Ok = false;
  QString Erro;
  int Porta = 0;
  QString Pasta;
  static TServidorPostgres &Instancia();
  void doInicia();
  void doPara();
  // Creates an empty database and returns its name.
  QString doCriaBanco();
  // Restarts the cluster (programs connected to it lose their connections).
  bool doReinicia();
  // Stops it, to start again with doInicia... false when it would not stop.
  bool doParaServico();
  bool doIniciaServico();
};

// A throw-away Firebird server (its own root folder with a copy of the security database, its
// own port, lock folder and IPC name; no system service), started on first use and stopped at
// the end. SYSDBA's password is generated for the run.
struct TServidorFirebird {
  bool Ok = false;
  QString Erro;
  int Porta = 0;
  QString Pasta;
  QString Senha;
  QProcess *Processo = nullptr;
  static TServidorFirebird &Instancia();
  void doInicia();
  void doPara();
  // Stops the server and starts it again on the same port and folder (a server restart while
  // programs are connected). False when it did not come back.
  bool doReinicia();
  // Creates an empty database on the server and returns its file path.
  QString doCriaBanco();
  // Stops the server process (the folder stays) and starts it again.
  bool doParaProcesso();
  bool doIniciaProcesso();
};

// A throw-away MariaDB server (the MySQL kind) in a temporary folder, as "mysql" when
// run as root, stopped and removed at the end.
struct TServidorMariaDB {
  bool Ok = false;
  QString Erro;
  int Porta = 0;
  QString Pasta;
  QProcess *Processo = nullptr;
  static TServidorMariaDB &Instancia();
  void doInicia();
  void doPara();
  QString doCriaBanco();
};

// One empty database of a kind, with a connection (closed) to it.
struct TBancoTeste {
  TTipoBanco Tipo;
  QTemporaryDir Pasta;
  QString Database;
  iConexaoPtr Conexao;
  // aServidor: Firebird on the throw-away server instead of an embedded file.
  explicit TBancoTeste(TTipoBanco aTipo, bool aServidor = false);
  bool Servidor = false;
  // A second connection object to the same database.
  iConexaoPtr doNovaConexao() const;
  // Runs sql with the kind's own command-line client and returns its output.
  QString doClienteExterno(const QString &aSql) const;
};

// Folder with "db/Criacao.sql" and "tabelas/" (the repository's resources).
QString PastaRecursos();
const char *NomeTipo(TTipoBanco aTipo);
