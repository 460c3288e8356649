#include "registers/Service.NaturezaOperacao.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"


void TServiceNaturezaOperacao::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  if (!aTermo.isEmpty())
    ds->Where((QStringLiteral("") + TServiceCadastro::doCondicaoLike(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"), aConexao) + ""))
        ->ParamString(QStringLiteral("DESCRICAO"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("DESCRICAO"))->OpenSQL(aCDS);
  TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

void TServiceNaturezaOperacao::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
}

void TServiceNaturezaOperacao::doExcluir(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("ID"), aId, aConexao);
}

void TServiceNaturezaOperacao::doValidar(TTabelaMemoria *aCDS) {
  if (TServiceCadastro::Texto(aCDS, QStringLiteral("DESCRICAO")).isEmpty())
    throw EVelarix(QStringLiteral("Informe a DESCRIÇÃO !"));
}

int TServiceNaturezaOperacao::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS);
  // Stored in upper case, as the invoice prints it.
  if (TCampo *d = aCDS->FindField(QStringLiteral("DESCRICAO")))
    if (d->AsString() != d->AsString().toUpper()) d->doAtribui(d->AsString().toUpper());
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcProximoNumero, {}, {}, aConexao)
      .toInt();
}
