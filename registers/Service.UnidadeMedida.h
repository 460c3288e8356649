// TServiceUnidadeMedida: units of measure (TB_UNIDADE), keyed by the typed symbol.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>

class TTabelaMemoria;

class TServiceUnidadeMedida {
public:
  static inline const QString TABELA = QStringLiteral("TB_UNIDADE");
  static inline const QString CHAVE = QStringLiteral("ID_UNIDADE");
  // An empty aTermo lists all units, ordered by description.
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doExcluir(const QString &aSigla, iConexaoPtr aConexao = nullptr);
  // Throws EVelarix with the message of the first check that fails, and returns normally
  // otherwise.
  static void doValidar(TTabelaMemoria *aCDS);
  // Calls doValidar itself, so its exceptions reach the caller; returns the key as text.
  static QString doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
};
