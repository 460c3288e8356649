// Real databases for the persistence tests: a fresh Firebird embedded file, a fresh
// SQLite file, or a fresh database on a throw-away PostgreSQL cluster or MariaDB server that the
// test process starts on a free local port (as the "postgres" user when run as root) and removes at
// the end. If the cluster cannot start, every PostgreSQL test fails with the reason.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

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
};

// A throw-away MariaDB server (the MySQL kind) in a temporary folder, as "mysql" when
// run as root, stopped and removed at the end.
class QProcess;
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
  explicit TBancoTeste(TTipoBanco aTipo);
  // A second connection object to the same database.
  iConexaoPtr doNovaConexao() const;
  // Runs sql with the kind's own command-line client and returns its output.
  QString doClienteExterno(const QString &aSql) const;
};

// Folder with "db/Criacao.sql" and "tabelas/" (the repository's resources).
QString PastaRecursos();
const char *NomeTipo(TTipoBanco aTipo);
