/*
 * Searches, loads, deletes, checks and saves the rows of TB_UNIDADE through TServiceCadastro. The
 * key is text that the user types, so deleting takes a string and saving returns one. A save puts
 * the row into edit state if needed, runs doValidar, and writes only when no check has thrown.
 */
#include "registers/Service.UnidadeMedida.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"


void TServiceUnidadeMedida::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  // An empty term lists every unit. Otherwise the symbol is matched on the first three characters
  // and the description on the whole term: LITRO searches ID_UNIDADE with LIT and UNIDADE with
  // LITRO.
  if (!aTermo.isEmpty())
    ds->Where((QStringLiteral("(") + TServiceCadastro::doCondicaoLike(QStringLiteral("ID_UNIDADE"), QStringLiteral("SIGLA"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("UNIDADE"), QStringLiteral("UNIDADE"), aConexao) + ")"))
        ->ParamString(QStringLiteral("SIGLA"), TServiceCadastro::doPadraoLike(aTermo.left(3)))
        ->ParamString(QStringLiteral("UNIDADE"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("UNIDADE"))->OpenSQL(aCDS);
  TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

void TServiceUnidadeMedida::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
}

void TServiceUnidadeMedida::doExcluir(const QString &aSigla, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("SIGLA"), aSigla, aConexao);
}

void TServiceUnidadeMedida::doValidar(TTabelaMemoria *aCDS) {
  const QString sigla = TServiceCadastro::Texto(aCDS, CHAVE);
  if (sigla.isEmpty()) throw EVelarix(QStringLiteral("Informe a SIGLA !"));
  // Six characters still pass; the seventh is refused.
  if (sigla.size() > 6) throw EVelarix(QStringLiteral("SIGLA deve possuir no máximo 6 letras !"));
  if (TServiceCadastro::Texto(aCDS, QStringLiteral("UNIDADE")).isEmpty())
    throw EVelarix(QStringLiteral("Informe a Descrição da UNIDADE DE MEDIDA !"));
}

QString TServiceUnidadeMedida::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS);
  // With rcDigitada the key comes from the row itself, which is why doValidar must have refused an
  // empty symbol before this call.
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcDigitada, {}, {}, aConexao)
      .toString();
}
