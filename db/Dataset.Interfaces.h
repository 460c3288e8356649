// iDataset: the short-lived query object every statement goes through. Build the
// statement with the clause builders (or give it whole), add parameters in the order
// their placeholders first appear, then ExecSQL or OpenSQL into a caller's in-memory
// table. The object forgets statement and parameters after every run, also after an error.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>

class TTabelaMemoria;
class QSqlQuery;

enum class TTipoParametro {
  tpInteger,
  tpString,
  tpFloat,
  tpBoolean,
  tpDate,
  tpDateTime,
  tpTime,
  tpBlob,
  tpVariant
};

// One input parameter. An invalid or null Valor is a null of the parameter's type.
struct TParametro {
  QString Nome;
  TTipoParametro Tipo = TTipoParametro::tpVariant;
  QVariant Valor;
};
using TParametros = QList<TParametro>;

class iDataset;
using iDatasetPtr = std::shared_ptr<iDataset>;

class iDataset : public std::enable_shared_from_this<iDataset> {
public:
  virtual ~iDataset() = default;
  virtual iDatasetPtr Connection(const iConexaoPtr &aConexao) = 0;
  virtual iDatasetPtr ExecSQL() = 0;
  virtual iDatasetPtr OpenSQL(TTabelaMemoria *acds) = 0;
  virtual iDatasetPtr ResetComponent() = 0;
  virtual iDatasetPtr StoreLog() = 0;
  virtual QSqlQuery &Dataset() = 0;
  virtual iDatasetPtr OpenCDS_Array(const QStringList &asql,
                                    const QList<TTabelaMemoria *> &acds) = 0;
  virtual std::unique_ptr<TTabelaMemoria> OpenSQLToCDS() = 0;
  virtual iDatasetPtr SetParams(const TParametros &aParams) = 0;
  virtual iDatasetPtr BindParams() = 0;
  virtual iDatasetPtr ParamInteger(const QString &aChave, qlonglong aValue) = 0;
  virtual iDatasetPtr ParamString(const QString &aChave, const QString &aValue) = 0;
  virtual iDatasetPtr ParamFloat(const QString &aChave, double aValue) = 0;
  virtual iDatasetPtr ParamBoolean(const QString &aChave, bool aValue) = 0;
  virtual iDatasetPtr ParamDate(const QString &aChave, const QDate &aValue) = 0;
  virtual iDatasetPtr ParamDateTime(const QString &aChave, const QDateTime &aValue) = 0;
  virtual iDatasetPtr ParamTime(const QString &aChave, const QTime &aValue) = 0;
  virtual iDatasetPtr ParamBloby(const QString &aChave, const QByteArray &aValue) = 0;
  virtual int ToCount() = 0;
  virtual qlonglong ToResultInteger() = 0;
  virtual double ToResultDouble() = 0;
  virtual QString ToResultString() = 0;
  virtual QDateTime ToResultDate() = 0;
  virtual iDatasetPtr Select(const QString &asql) = 0;
  virtual iDatasetPtr SelectAdd(const QString &asql) = 0;
  virtual iDatasetPtr From(const QString &asql) = 0;
  virtual iDatasetPtr Join(const QString &ATabela, const QString &ACampoLeft,
                           const QString &ACampoRight) = 0;
  virtual iDatasetPtr LeftJoin(const QString &ATabela, const QString &ACampoLeft,
                               const QString &ACampoRight) = 0;
  virtual iDatasetPtr RightJoin(const QString &ATabela, const QString &ACampoLeft,
                                const QString &ACampoRight) = 0;
  virtual iDatasetPtr Where(const QString &asql) = 0;
  virtual iDatasetPtr WhereAdd(const QString &asql) = 0;
  virtual iDatasetPtr Limit(int ALimite) = 0;
  virtual iDatasetPtr OrderDesc(const QString &asql) = 0;
  virtual iDatasetPtr OrderAsc(const QString &asql) = 0;
  virtual iDatasetPtr Group(const QString &asql) = 0;
  virtual iDatasetPtr Having(const QString &asql) = 0;
  virtual iDatasetPtr UnionAll() = 0;
  virtual iDatasetPtr Concatenar(const QStringList &AValores, const QString &AApelido) = 0;
  virtual iDatasetPtr Sql(const QString &asql) = 0;

  // The statement built so far and the pending parameters (for logs and tests).
  virtual QString TextoSQL() const = 0;
  virtual const TParametros &Parametros() const = 0;
};
