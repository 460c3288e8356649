// TDatasetQt: iDataset over QSqlQuery. Placeholders are bound by position: the n-th
// parameter gives its value to the n-th distinct ":NAME" of the statement (every
// occurrence of that name receives it); the statement reaches the driver with "?" marks,
// so every kind binds the same way.
#pragma once

#include "db/Dataset.Interfaces.h"

#include <QSqlQuery>

class TDatasetQt final : public iDataset {
public:
  static iDatasetPtr New();

  iDatasetPtr Connection(const iConexaoPtr &aConexao) override;
  iDatasetPtr ExecSQL() override;
  iDatasetPtr OpenSQL(TTabelaMemoria *acds) override;
  iDatasetPtr ResetComponent() override;
  iDatasetPtr StoreLog() override;
  QSqlQuery &Dataset() override;
  iDatasetPtr OpenCDS_Array(const QStringList &asql, const QList<TTabelaMemoria *> &acds) override;
  std::unique_ptr<TTabelaMemoria> OpenSQLToCDS() override;
  iDatasetPtr SetParams(const TParametros &aParams) override;
  iDatasetPtr BindParams() override;
  iDatasetPtr ParamInteger(const QString &aChave, qlonglong aValue) override;
  iDatasetPtr ParamString(const QString &aChave, const QString &aValue) override;
  iDatasetPtr ParamFloat(const QString &aChave, double aValue) override;
  iDatasetPtr ParamBoolean(const QString &aChave, bool aValue) override;
  iDatasetPtr ParamDate(const QString &aChave, const QDate &aValue) override;
  iDatasetPtr ParamDateTime(const QString &aChave, const QDateTime &aValue) override;
  iDatasetPtr ParamTime(const QString &aChave, const QTime &aValue) override;
  iDatasetPtr ParamBloby(const QString &aChave, const QByteArray &aValue) override;
  int ToCount() override;
  qlonglong ToResultInteger() override;
  double ToResultDouble() override;
  QString ToResultString() override;
  QDateTime ToResultDate() override;
  iDatasetPtr Select(const QString &asql) override;
  iDatasetPtr SelectAdd(const QString &asql) override;
  iDatasetPtr From(const QString &asql) override;
  iDatasetPtr Join(const QString &ATabela, const QString &ACampoLeft,
                   const QString &ACampoRight) override;
  iDatasetPtr LeftJoin(const QString &ATabela, const QString &ACampoLeft,
                       const QString &ACampoRight) override;
  iDatasetPtr RightJoin(const QString &ATabela, const QString &ACampoLeft,
                        const QString &ACampoRight) override;
  iDatasetPtr Where(const QString &asql) override;
  iDatasetPtr WhereAdd(const QString &asql) override;
  iDatasetPtr Limit(int ALimite) override;
  iDatasetPtr OrderDesc(const QString &asql) override;
  iDatasetPtr OrderAsc(const QString &asql) override;
  iDatasetPtr Group(const QString &asql) override;
  iDatasetPtr Having(const QString &asql) override;
  iDatasetPtr UnionAll() override;
  iDatasetPtr Concatenar(const QStringList &AValores, const QString &AApelido) override;
  iDatasetPtr Sql(const QString &asql) override;
  QString TextoSQL() const override { return FSQL; }
  const TParametros &Parametros() const override { return FParams; }

  // A statement with named placeholders turned positional: the text with "?" marks, the
  // name of every mark in order and the distinct names in order of first appearance.
  // Quoted texts, quoted names, comments and "::" casts are left alone.
  struct TSqlPosicional {
    QString Sql;
    QStringList Ocorrencias;
    QStringList Distintos;
  };
  static TSqlPosicional doConvertePlaceholders(const QString &aSql);
  // Statement text with secret literals masked (passwords never reach the log).
  static QString doMascaraSegredos(const QString &aSql);

private:
  TDatasetQt() = default;
  iDatasetPtr Self() { return shared_from_this(); }
  iDatasetPtr doAdicionaLinha(const QString &aLinha);
  iDatasetPtr doAdicionaParametro(const QString &aNome, TTipoParametro aTipo,
                                  const QVariant &aValor);
  void doPrepara();
  bool doExecuta();
  // Connects, prepares, binds and runs the statement (aConsulta: forward-only query). A
  // connection found broken outside a transaction is opened once more and the statement run
  // again; inside one, or when the server stays away, EServidorInacessivel. A lock wait that
  // ends without the lock raises EBloqueioBanco.
  void doRoda(bool aConsulta);
  void doEsquece();
  QSqlDatabase Banco();

  std::unique_ptr<QSqlQuery> FQuery;
  QString FSQL;
  TParametros FParams;
  iConexaoPtr FConexao;
  QStringList FOcorrencias; // placeholder names of the prepared statement, in order
  QString FPosicional;      // the statement as sent to the driver
};
