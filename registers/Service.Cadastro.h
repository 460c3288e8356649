// TServiceCadastro: what every register shares below its windows: reading a table's empty
// structure or one row by key, the LIKE patterns of a search (bound as parameters, never
// spliced into the statement), and the write of an edited row with the register's key rule.
#pragma once

#include "db/Conexao.Interfaces.h"
#include "db/Dataset.Interfaces.h"
#include "db/Helper.Registro.h"

#include <QString>
#include <QVariant>

class TTabelaMemoria;

// How a new row gets its key: TRegraChave (rcBanco, rcProximoNumero, rcDigitada), shared
// with the edit window bases.

class TServiceCadastro {
public:
  // "COLUMN LIKE :PARAM" for a bound pattern. Firebird gives a parameter the column's length,
  // so a pattern longer than the column would be cut: there the parameter is cast wider.
  static QString doCondicaoLike(const QString &aColuna, const QString &aParametro,
                                iConexaoPtr aConexao = nullptr);
  // "%" + text + "%" for a LIKE parameter.
  static QString doPadraoLike(const QString &aTermo);

  // The table's columns with no row ("1<>1"), the key marked as key.
  static void doCarregaCampos(const QString &aTabela, const QString &aChave, TTabelaMemoria *aCDS,
                              iConexaoPtr aConexao = nullptr);
  // The row with that key (none when missing), the key marked as key.
  static void doCarregaPorChave(const QString &aTabela, const QString &aChave,
                                const QVariant &aValor, TTabelaMemoria *aCDS,
                                iConexaoPtr aConexao = nullptr);
  // Marks the key column as key (for the UPDATE builder).
  static void doMarcaChave(TTabelaMemoria *aCDS, const QString &aChave);

  // Writes the current row of aCDS (in insert or edit state, or browse after a change):
  // a new row gets its key by the rule and is inserted, an existing row is updated by key.
  // aSomenteLeitura lists joined display columns that are never written. aSempre lists
  // columns every UPDATE sets, changed or not. Returns the key of the row.
  static QVariant doGravar(TTabelaMemoria *aCDS, const QString &aTabela, const QString &aChave,
                           TRegraChave aRegra, const QStringList &aSomenteLeitura = {},
                           const QStringList &aSempre = {}, iConexaoPtr aConexao = nullptr);

  // DELETE FROM aTabela WHERE aChave = :param, the key bound.
  static void doExcluirPorChave(const QString &aTabela, const QString &aChave,
                                const QString &aParametro, const QVariant &aValor,
                                iConexaoPtr aConexao = nullptr);

  // Appends to aDestino a row with every column of aOrigem's current row.
  static void doClonar(TTabelaMemoria *aOrigem, TTabelaMemoria *aDestino);

  static iConexaoPtr Conexao(iConexaoPtr aConexao);
  static iDatasetPtr Novo(iConexaoPtr aConexao = nullptr);
  // Field value as text, trimmed; empty when the field is missing or null.
  static QString Texto(TTabelaMemoria *aCDS, const QString &aCampo);
  static QString Digitos(const QString &aTexto);
};
