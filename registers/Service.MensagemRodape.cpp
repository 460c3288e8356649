#include "registers/Service.MensagemRodape.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"


void TServiceMensagemRodape::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  if (!aTermo.isEmpty())
    ds->Where((QStringLiteral("") + TServiceCadastro::doCondicaoLike(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"), aConexao) + ""))
        ->ParamString(QStringLiteral("DESCRICAO"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("DESCRICAO"))->OpenSQL(aCDS);
  TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

void TServiceMensagemRodape::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
}

void TServiceMensagemRodape::doExcluir(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("ID"), aId, aConexao);
}

void TServiceMensagemRodape::doNovoRegistro(TTabelaMemoria *aCDS) {
  aCDS->FieldByName(QStringLiteral("MENSAGEM_PADRAO"))->doAtribui(0);
}

void TServiceMensagemRodape::doValidar(TTabelaMemoria *aCDS) {
  if (TServiceCadastro::Texto(aCDS, QStringLiteral("DESCRICAO")).isEmpty())
    throw EVelarix(QStringLiteral("Informe a MENSAGEM !"));
}

int TServiceMensagemRodape::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS);
  // Stored in upper case, as the invoice prints it.
  if (TCampo *d = aCDS->FindField(QStringLiteral("DESCRICAO")))
    if (d->AsString() != d->AsString().toUpper()) d->doAtribui(d->AsString().toUpper());
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcProximoNumero, {},
                                    {QStringLiteral("DESCRICAO")}, aConexao)
      .toInt();
}
