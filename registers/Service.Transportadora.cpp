/*
 * Reads and writes the TB_TRANSPORTADORA rows held in a TTabelaMemoria, leaving the shared SQL
 * work to TServiceCadastro. A search or a load by key fills the table and then passes through
 * doPosCarga, so both leave the key marked and formatted alike. Saving goes the other way: the row
 * enters edit state if needed, doValidar may stop it with an exception, and only then is it
 * written. A null connection is simply handed on to TServiceCadastro.
 */
#include "registers/Service.Transportadora.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"


namespace {
// Runs after the rows are loaded, because it works on the fields of the filled table. The display
// mask pads the key to six digits, so 42 shows as 000042.
void doPosCarga(TTabelaMemoria *aCDS) {
  TServiceCadastro::doMarcaChave(aCDS, TServiceTransportadora::CHAVE);
  if (TCampo *c = aCDS->FindField(TServiceTransportadora::CHAVE)) c->FormatoExibicao = QStringLiteral("000000");
}
} // namespace

QStringList TServiceTransportadora::ColunasSomenteLeitura() {
  return {QStringLiteral("DESCRICAO"), QStringLiteral("ID_UF")};
}

void TServiceTransportadora::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)
                ->Select(QStringLiteral("T.*, C.DESCRICAO, C.ID_UF"))
                ->From(QStringLiteral("TB_TRANSPORTADORA T"))
                ->LeftJoin(QStringLiteral("TB_CIDADE C"), QStringLiteral("C.COD_IBGE"), QStringLiteral("T.CIDADE"));
  // An empty term adds no condition and lists every carrier. The document pattern takes at most
  // the first 14 characters of the term, while the name pattern takes it whole.
  if (!aTermo.isEmpty())
    ds->Where((QStringLiteral("(") + TServiceCadastro::doCondicaoLike(QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ"), aConexao) + " OR " + TServiceCadastro::doCondicaoLike(QStringLiteral("RAZAO_SOCIAL"), QStringLiteral("RAZAO"), aConexao) + ")"))
        ->ParamString(QStringLiteral("CNPJ"), TServiceCadastro::doPadraoLike(aTermo.left(14)))
        ->ParamString(QStringLiteral("RAZAO"), TServiceCadastro::doPadraoLike(aTermo));
  ds->OrderAsc(QStringLiteral("RAZAO_SOCIAL"))->OpenSQL(aCDS);
  doPosCarga(aCDS);
}

void TServiceTransportadora::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
  doPosCarga(aCDS);
}

void TServiceTransportadora::doExcluir(int aId, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("ID"), aId, aConexao);
}

// Stops at the first failing check, so the user sees one message at a time, in this order.
void TServiceTransportadora::doValidar(TTabelaMemoria *aCDS) {
  const auto texto = [aCDS](const char *c) { return TServiceCadastro::Texto(aCDS, QString::fromLatin1(c)); };
  if (texto("RAZAO_SOCIAL").isEmpty()) throw EVelarix(QStringLiteral("Informe a RAZÃO SOCIAL !"));
  if (texto("CNPJ_CPF").isEmpty()) throw EVelarix(QStringLiteral("Informe a CNPJ/CPF !"));
  // The length test also catches an empty CEP.
  if (texto("CEP").size() < 8) throw EVelarix(QStringLiteral("Informe o CEP !"));
  if (texto("ENDERECO").isEmpty()) throw EVelarix(QStringLiteral("Informe a RUA !"));
  if (texto("BAIRRO").isEmpty()) throw EVelarix(QStringLiteral("Informe o BAIRRO !"));
}

int TServiceTransportadora::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  // A row that is only being browsed is put into edit state first; a row already being inserted or
  // edited keeps its state.
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS);
  // The joined city columns are passed as read-only because they belong to TB_CIDADE, not to the
  // table being written.
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcProximoNumero,
                                    ColunasSomenteLeitura(), {}, aConexao)
      .toInt();
}
