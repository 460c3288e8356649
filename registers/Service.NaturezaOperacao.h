// TServiceNaturezaOperacao: natures of operation (TB_NATOPERACAO).
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>

class TTabelaMemoria;

class TServiceNaturezaOperacao {
public:
  static inline const QString TABELA = QStringLiteral("TB_NATOPERACAO");
  static inline const QString CHAVE = QStringLiteral("ID_NATOPERACAO");
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doExcluir(int aId, iConexaoPtr aConexao = nullptr);
  static void doValidar(TTabelaMemoria *aCDS);
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
};
