// TServiceCfop: fiscal operation codes (TB_CFOP), keyed by the typed code.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>

class TTabelaMemoria;

class TServiceCfop {
public:
  static inline const QString TABELA = QStringLiteral("TB_CFOP");
  static inline const QString CHAVE = QStringLiteral("CFOP");
  // Code equal to the term as a number (0 when it is none) or description containing it.
  static void doConsultarCfop(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doExcluiCfop(int aCfop, iConexaoPtr aConexao = nullptr);
  static void doNovoRegistro(TTabelaMemoria *aCDS);
  static void doValidar(TTabelaMemoria *aCDS);
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
};
