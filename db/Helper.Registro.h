// THelperRegistro: the save of one register row (the "GRAVAR" of every edit window and of
// `velarix cadastro salvar`). A new row becomes an INSERT, an edited one an UPDATE, both
// built by THelperDataSet; the register's key rule decides where a new key comes from.
//
// The statements are built from a scratch copy of the row, so the caller's table is left
// exactly as it was (still inserting or editing, with every typed value) when the save
// fails, and is posted and confirmed only once the database took the row.
//
// Next-number keys (MAX + 1 over the whole table) are not reserved: another operator on a
// shared Firebird or PostgreSQL server may take the same number between our MAX and our
// INSERT. When the INSERT fails and the number turns out to be taken by then, the save
// takes the following number and tries again (a few times) instead of failing.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class TTabelaMemoria;

enum class TRegraChave {
  rcBanco,         // assigned by the database on insert: the key column is left out
  rcProximoNumero, // COALESCE(MAX(key), 0) + 1 over the whole table, included in the INSERT
  rcDigitada       // typed by the operator, included in the INSERT
};

class THelperRegistro {
public:
  static constexpr int TENTATIVAS_PROXIMO_NUMERO = 5;

  // Saves the current row of aCDS into aTabela. aCDS must be inserting or editing (a row
  // in browse state is saved as an UPDATE of its pending changes). aCampoChave may be empty
  // when the table's own marks already say everything. aSomenteLeitura names columns that
  // are never written (joined display columns), aSempre columns every UPDATE sets, changed
  // or not. Returns the key the row was saved with (for a database-assigned key the
  // highest key after the INSERT). Raises the database's error as the query layer words
  // it; aCDS is then untouched.
  static QVariant doGravar(const QString &aTabela, TTabelaMemoria *aCDS, const QString &aCampoChave,
                           TRegraChave aRegra, iConexaoPtr aConexao = nullptr,
                           const QStringList &aSomenteLeitura = {},
                           const QStringList &aSempre = {});

  // True when a row with that key exists.
  static bool IsChaveExiste(const QString &aTabela, const QString &aCampoChave,
                            const QVariant &aChave, iConexaoPtr aConexao = nullptr);

  // Tests only: runs after a next number was drawn and before its INSERT, so a test can
  // play the other operator who takes the same number in between.
  using TGanchoAntesInserir = std::function<void(const QVariant &aChave)>;
  static void doDefineGanchoAntesInserir(TGanchoAntesInserir aGancho);
};
