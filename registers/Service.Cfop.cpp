/*
 * Searches, defaults, checks and saves fiscal operation codes in TB_CFOP, leaving the generic
 * table work to TServiceCadastro. A search or doCarregaCampos fills the caller's TTabelaMemoria,
 * the caller edits the current row, and doGravar validates it, looks for a duplicate code and
 * hands it on to be written. No state is kept between calls: the row and its insert or edit state
 * live in the dataset passed in.
 */
#include "registers/Service.Cfop.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"


void TServiceCfop::doConsultarCfop(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  auto ds = TServiceCadastro::Novo(aConexao)->Select(QStringLiteral("*"))->From(TABELA);
  if (!aTermo.isEmpty()) {
    bool ok = false;
    const int codigo = aTermo.trimmed().toInt(&ok);
    // A term that is not a number compares CFOP with 0, which leaves the description to do the
    // matching for "venda"; "5102" finds the code 5102 or a description containing it.
    ds->Where((QStringLiteral("(CFOP = :CFOP OR ") + TServiceCadastro::doCondicaoLike(QStringLiteral("DESCRICAO"), QStringLiteral("DESCRICAO"), aConexao) + ")"))
        ->ParamInteger(QStringLiteral("CFOP"), ok ? codigo : 0)
        ->ParamString(QStringLiteral("DESCRICAO"), TServiceCadastro::doPadraoLike(aTermo));
  }
  ds->OrderAsc(QStringLiteral("CFOP"))->OpenSQL(aCDS);
  TServiceCadastro::doMarcaChave(aCDS, CHAVE);
}

void TServiceCfop::doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  TServiceCadastro::doCarregaCampos(TABELA, CHAVE, aCDS, aConexao);
}

void TServiceCfop::doExcluiCfop(int aCfop, iConexaoPtr aConexao) {
  TServiceCadastro::doExcluirPorChave(TABELA, CHAVE, QStringLiteral("CFOP"), aCfop, aConexao);
}

void TServiceCfop::doNovoRegistro(TTabelaMemoria *aCDS) {
  aCDS->FieldByName(QStringLiteral("TIPO"))->doAtribui(QStringLiteral("S"));
  aCDS->FieldByName(QStringLiteral("OPERACAO"))->doAtribui(QStringLiteral("D"));
}

void TServiceCfop::doValidar(TTabelaMemoria *aCDS) {
  const QString codigo = TServiceCadastro::Texto(aCDS, CHAVE);
  if (codigo.isEmpty()) throw EVelarix(QStringLiteral("Informe o CFOP !"));
  if (codigo.size() != 4) throw EVelarix(QStringLiteral("CFOP deve possuir 4 dígitos !"));
  if (TServiceCadastro::Texto(aCDS, QStringLiteral("DESCRICAO")).isEmpty())
    throw EVelarix(QStringLiteral("Informe a DESCRIÇÃO DO CFOP !"));
}

int TServiceCfop::doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  doValidar(aCDS);
  // A code already registered is refused in words before the database's own key refuses it.
  const QString codigo = TServiceCadastro::Texto(aCDS, CHAVE);
  const TCampo *chave = aCDS->FindField(CHAVE);
  // An edit that keeps its code skips the count, which would otherwise find the row itself and
  // report it as a duplicate.
  const bool codigoNovo = aCDS->IsInserindo() || (chave && chave->IsModificado());
  if (codigoNovo && TServiceCadastro::Novo(aConexao)
                            ->Select(QStringLiteral("COUNT(*)"))
                            ->From(TABELA)
                            ->Where(QStringLiteral("CFOP = :CFOP"))
                            ->ParamInteger(QStringLiteral("CFOP"), codigo.toInt())
                            ->ToResultInteger() > 0)
    throw EVelarix(QStringLiteral("CFOP %1 já cadastrado !").arg(codigo));
  // With rcDigitada the key is the typed code, so none is generated here.
  return TServiceCadastro::doGravar(aCDS, TABELA, CHAVE, TRegraChave::rcDigitada, {}, {}, aConexao).toInt();
}
