// TExecDDLQt: the script executor over the Qt connection.
#pragma once

#include "db/ExecDDL.Interfaces.h"

class TExecDDLQt final : public iExecDDL {
public:
  static iExecDDLPtr New(const iConexaoPtr &aConexao);

  iExecDDLPtr doExecInstrucaoDireta(const QString &aSQL, bool aDesconectar) override;
  iExecDDLPtr doExecInstrucao(const QStringList &aSQL) override;
  QString doPreparaScritpSQL(const QStringList &aSQL) override;
  QStringList Executadas() const override { return fExecutadas; }

  // Splits a script into statements: ";" ends a statement outside quotes and comments;
  // "SET TERM x ;" changes the terminator (Firebird blocks); comments are dropped.
  static QStringList doSeparaInstrucoes(const QString &aScript);

private:
  explicit TExecDDLQt(const iConexaoPtr &aConexao) : fConexao(aConexao) {}
  void doExecuta(const QString &aScript);

  iConexaoPtr fConexao;
  QStringList fExecutadas;
};
