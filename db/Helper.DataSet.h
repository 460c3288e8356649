// THelperDataSet: the INSERT and UPDATE statements of an edited in-memory row and their
// parameters, the copy of a query result into an in-memory table and its aggregates.
// A field takes part when its marks are exactly write + where; key-only fields form the
// WHERE of an UPDATE; parameters come in the order of their placeholders.
#pragma once

#include "core/Helper.Constantes.h"
#include "core/Log.Interfaces.h"
#include "db/Dataset.Interfaces.h"

class QSqlQuery;
class TCampo;
class TTabelaMemoria;

class THelperDataSet {
public:
  static QString doMontaSQLInsert(const QString &ATabela, TTabelaMemoria *aCDS);
  static void doMontaParametrosInsert(TParametros &aParametros, TTabelaMemoria *aCDS);
  static QString doMontaSQLUpdate(const QString &ATabela, TTabelaMemoria *aCDS);
  static void doMontaParametrosUpdate(TParametros &aParametros, TTabelaMemoria *aCDS);
  static bool doUsaCampoNoUpdate(const TCampo *aCampo);
  // Replaces the rows (and fields) of ACDS by the rows of an executed query. Field names
  // are upper-cased when aNomesMaiusculos (PostgreSQL answers in lower case).
  static void doCopyDataToClientDataSet(QSqlQuery &ADSOrigem, TTabelaMemoria *ACDS,
                                        bool aNomesMaiusculos = false);
  static double doRetornaValorAgreggate(TTabelaMemoria *ClientDataSet, const QString &cField,
                                        TAggregateRetorne Tipo);
  // The typed parameter of a field's current value.
  static TParametro doParametroDoCampo(const TCampo *aCampo);
  // Names whose values never reach a log (passwords, keys, certificate bytes).
  static bool IsNomeSecreto(const QString &aNome);
  // The fields of the current row as the field log takes them (secrets masked).
  static TParametrosLog doCamposParaLog(TTabelaMemoria *aCDS);
};
