// TServiceTransportadora: carriers (TB_TRANSPORTADORA) with their municipality joined for
// display; the joined columns are never written.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>
#include <QStringList>

class TTabelaMemoria;

class TServiceTransportadora {
public:
  static inline const QString TABELA = QStringLiteral("TB_TRANSPORTADORA");
  static inline const QString CHAVE = QStringLiteral("ID_TRANSPORTADORA");
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doExcluir(int aId, iConexaoPtr aConexao = nullptr);
  static void doValidar(TTabelaMemoria *aCDS);
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  // The display columns of the join.
  static QStringList ColunasSomenteLeitura();
};
