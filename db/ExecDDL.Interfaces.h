// iExecDDL: runs a script of statements on the program's connection, one statement at a
// time, each committing on its own. Statements end with ";" (or the terminator chosen by
// a Firebird "SET TERM" line); statements written for Firebird are translated to the
// connection's kind. The first failing statement stops the script.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QStringList>
#include <memory>

class iExecDDL;
using iExecDDLPtr = std::shared_ptr<iExecDDL>;

class iExecDDL : public std::enable_shared_from_this<iExecDDL> {
public:
  virtual ~iExecDDL() = default;
  // Runs aSQL as a script; closes the connection afterwards when aDesconectar.
  virtual iExecDDLPtr doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar) = 0;
  // Joins the lines, runs them as one script and always closes the connection.
  virtual iExecDDLPtr doExecInstrucao(const QStringList &aSQL) = 0;
  // The lines concatenated, each followed by CR LF.
  virtual QString doPreparaScritpSQL(const QStringList &aSQL) = 0;
  // Statements run by the last script, as sent to the database.
  virtual QStringList Executadas() const = 0;
};
