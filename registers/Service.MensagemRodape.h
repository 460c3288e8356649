// TServiceMensagemRodape: footer messages of the invoice (TB_MENSAGEM_ADICIONAL). An update
// always writes the message text, changed or not.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>

class TTabelaMemoria;

class TServiceMensagemRodape {
public:
  static inline const QString TABELA = QStringLiteral("TB_MENSAGEM_ADICIONAL");
  static inline const QString CHAVE = QStringLiteral("ID_MENSAGEM");
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doExcluir(int aId, iConexaoPtr aConexao = nullptr);
  static void doNovoRegistro(TTabelaMemoria *aCDS);
  static void doValidar(TTabelaMemoria *aCDS);
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
};
