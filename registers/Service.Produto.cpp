#include "registers/Service.Produto.h"
#include "db/Helper.Pesquisa.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Service.Geral.h"
#include "db/Tabela.Memoria.h"
#include "engine/docs/Docs.Funcoes.h"
#include "registers/Service.CstCClassTrib.h"

const QStringList TServiceProduto::CAMPOS_EXIBICAO = {
    QStringLiteral("DESCRICAO_CST"), QStringLiteral("NOME_CCLASSTRIB"),
    QStringLiteral("DESCRICAO_CCLASSTRIB"), QStringLiteral("REDACAO_LC")};

const QStringList TServiceProduto::MODALIDADES_ICMS = {
    QStringLiteral("dbiMargemValorAgregado"), QStringLiteral("dbiPauta"),
    QStringLiteral("dbiPrecoTabelado"), QStringLiteral("dbiValorOperacao"),
    QStringLiteral("dbiNenhum")};

const QStringList TServiceProduto::MODALIDADES_ICMS_ST = {
    QStringLiteral("dbisPrecoTabelado"),       QStringLiteral("dbisListaNegativa"),
    QStringLiteral("dbisListaPositiva"),       QStringLiteral("dbisListaNeutra"),
    QStringLiteral("dbisMargemValorAgregado"), QStringLiteral("dbisPauta"),
    QStringLiteral("dbisValordaOperacao")};

namespace {
const char *const CAMPOS_DUAS_CASAS[] = {"ICMS_BASE",          "ICMS_ALIQUOTA",
                                         "REDUCAO_BC_ICMS",    "ICMSST_BASE",
                                         "ICMSST_ALIQUOTA",    "ICMSST_MVA",
                                         "REDUCAO_BC_ICMS_ST", "ICMSST_RETVALOR_BASE",
                                         "ICMSST_RETALIQUOTA", "ICMSST_RETIDO_ANTERIORMENTE",
                                         "ICMSST_SUBSTITUTO",  "FCP_ALIQUOTA",
                                         "SN_ALIQCREDITO",     "PIS_BASE",
                                         "PIS_ALIQUOTA",       "PIS_ALIQUOTAST",
                                         "COFINS_BASE",        "COFINS_ALIQUOTA",
                                         "COFINS_ALIQUOTAST",  "IPI_BASE",
                                         "IPI_ALIQUOTA",       "PORCENTAGEM_GLP",
                                         "PORCENTAGEM_GNN",    "PORCENTAGEM_GNI",
                                         "VALOR_PARTIDA",      "REF_ALIQ_IBS_MUN",
                                         "REF_ALIQ_IBS_UF",    "REF_ALIQ_CBS",
                                         "REF_RED_IBS",        "REF_RED_CBS",
                                         "REF_DIF_IBS",        "REF_DIF_CBS"};

const char *const ALIQUOTAS_SEMPRE[] = {"REF_ALIQ_IBS_MUN", "REF_ALIQ_IBS_UF", "REF_ALIQ_CBS"};

iDatasetPtr NovaConsulta() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}

void doPreparaCampos(TTabelaMemoria *aTabela) {
  if (TCampo *c = aTabela->FindField("ID_PRODUTO")) {
    c->doDefineMarcas(mcChave);
    c->FormatoExibicao = "000000";
  }
  for (const QString &nome : TServiceProduto::CAMPOS_EXIBICAO)
    if (TCampo *c = aTabela->FindField(nome)) c->doDefineMarcas(mcNenhuma);
  if (TCampo *c = aTabela->FindField("VL_UNITARIO")) c->FormatoExibicao = "##,##0.00";
  for (const char *nome : CAMPOS_DUAS_CASAS)
    if (TCampo *c = aTabela->FindField(QString::fromLatin1(nome))) c->FormatoExibicao = "0.00";
  if (TCampo *c = aTabela->FindField("QUANTIDADE_TRIBUTAVEL")) c->FormatoExibicao = "##0.000";
  if (TCampo *c = aTabela->FindField("ALIQUOTA_ADREM_ICMS_RET")) c->FormatoExibicao = "##0.0000";
  for (const char *nome : ALIQUOTAS_SEMPRE)
    if (TCampo *c = aTabela->FindField(QString::fromLatin1(nome))) c->Tag = 1;
}

// The term condition shared by the list and the type-ahead.
void doCondicaoTermo(const iDatasetPtr &ds, const QString &aTermo, const QString &aPrefixo) {
  if (aTermo.isEmpty()) return;
  // Letter case and accents do not matter ("granola" finds "GRANOLA", "acucar" "AÇÚCAR").
  const TTipoBanco tipo = dmDados()->fConexao->TipoBanco();
  const auto C = [&](const QString &aColuna, const QString &aParametro) {
    return THelperPesquisa::doCondicaoLikeNormalizada(aPrefixo + aColuna, aParametro, tipo);
  };
  ds->WhereAdd("AND (" + C("DESCRICAO", "TERMO_DESCRICAO") + " OR " + C("CODIGO", "TERMO_CODIGO") +
               " OR " + C("GTIN", "TERMO_GTIN") + ")")
      ->ParamString("TERMO_DESCRICAO", THelperPesquisa::doPadraoNormalizado(aTermo))
      ->ParamString("TERMO_CODIGO", THelperPesquisa::doPadraoNormalizado(aTermo.left(10)))
      ->ParamString("TERMO_GTIN", THelperPesquisa::doPadraoNormalizado(aTermo.left(14)));
}

bool Existe(const QString &aCondicao, const QString &aParametro, const QString &aValor) {
  return NovaConsulta()
             ->Select("COUNT(*)")
             ->From("TB_PRODUTO")
             ->Where(aCondicao + " AND ID_EMPRESA = :ID")
             ->ParamString(aParametro, aValor)
             ->ParamInteger("ID", TServiceProduto::IdEmpresaAtual())
             ->ToResultInteger() > 0;
}

QString Texto(TTabelaMemoria *t, const char *aCampo) {
  const TCampo *c = t->FindField(QString::fromLatin1(aCampo));
  return c ? c->AsString().trimmed() : QString();
}
} // namespace

void TServiceProduto::doConsultar(const QString &aTermo, TTabelaMemoria *aTabela) {
  auto ds = NovaConsulta()
                ->Select("P.*, CST.DESCRICAO_CST, CST.NOME_CCLASSTRIB, CST.DESCRICAO_CCLASSTRIB, "
                         "CST.REDACAO_LC")
                ->From("TB_PRODUTO P")
                ->LeftJoin("TB_REF_CCLASSTRIB_IBS_CBS CST", "CST.CST",
                           "P.REF_CST AND CST.CCLASSTRIB = P.REF_CCLASSTRIB")
                ->Where("P.ID_EMPRESA = :ID")
                ->ParamInteger("ID", dmDados()->fIdEmpresaEmissora);
  doCondicaoTermo(ds, aTermo, "P.");
  ds->OrderAsc("P.DESCRICAO")->OpenSQL(aTabela);
  doPreparaCampos(aTabela);
}

void TServiceProduto::doPesquisaAutoComplete(const QString &aTermo, TTabelaMemoria *aTabela) {
  auto ds = NovaConsulta()
                ->Select("ID_PRODUTO, DESCRICAO, GTIN, VL_UNITARIO")
                ->From("TB_PRODUTO")
                ->Where("ID_EMPRESA = :ID")
                ->ParamInteger("ID", dmDados()->fIdEmpresaEmissora);
  doCondicaoTermo(ds, aTermo, QString());
  ds->OrderAsc("DESCRICAO")->Limit(20)->OpenSQL(aTabela);
  doPreparaCampos(aTabela);
}

void TServiceProduto::doConsultarPorId(int aId, TTabelaMemoria *aTabela) {
  NovaConsulta()
      ->Select("*")
      ->From("TB_PRODUTO")
      ->Where("ID_PRODUTO = :ID")
      ->ParamInteger("ID", aId)
      ->OpenSQL(aTabela);
  doPreparaCampos(aTabela);
}

int TServiceProduto::IdEmpresaAtual() {
  TTabelaMemoria *e = dmDados()->cdsEmissores;
  if (e->IsVazia() || !e->FindField("ID_EMPRESA")) return dmDados()->fIdEmpresaEmissora;
  return e->FieldByName("ID_EMPRESA")->AsInteger();
}

bool TServiceProduto::IsCodigoJaExiste(const QString &aCodigo) {
  if (aCodigo.isEmpty()) return false;
  return Existe("CODIGO = :CODIGO", "CODIGO", aCodigo);
}

bool TServiceProduto::IsDescricaoJaExiste(const QString &aDescricao) {
  if (aDescricao.isEmpty()) return false;
  return Existe("UPPER(DESCRICAO) = :DESCRICAO", "DESCRICAO", aDescricao.toUpper());
}

bool TServiceProduto::IsGtinJaExiste(const QString &aGtin) {
  if (aGtin.isEmpty() || aGtin.trimmed().toUpper() == QLatin1String("SEM GTIN")) return false;
  return Existe("GTIN = :GTIN", "GTIN", aGtin);
}

void TServiceProduto::doExcluir(int aId) {
  NovaConsulta()
      ->Sql("DELETE FROM TB_PRODUTO WHERE ID_PRODUTO = :ID")
      ->ParamInteger("ID", aId)
      ->ExecSQL();
}

void TServiceProduto::doValoresPadrao(TTabelaMemoria *t, const QDate &aHoje) {
  const auto define = [&](const char *aCampo, const QVariant &aValor) {
    if (TCampo *c = t->FindField(QString::fromLatin1(aCampo))) c->doAtribui(aValor);
  };
  define("ID_EMPRESA", IdEmpresaAtual());
  define("GTIN", QStringLiteral("SEM GTIN"));
  define("ESCALA_RELEVANTE", QStringLiteral("NENHUM"));
  define("VL_UNITARIO", 0.0);
  define("UND", QStringLiteral("UN"));
  define("UND_TRIBUTAVEL", QStringLiteral("UN"));
  define("QUANTIDADE_TRIBUTAVEL", 1.0);
  define("ORIGEM", 0);
  define("MODALIDADE_ICMS", 3);
  define("MODALIDADE_ICMS_ST", 6);
  for (const char *nome : CAMPOS_DUAS_CASAS)
    define(nome, 0.0);
  define("ID_CSTPIS", QStringLiteral("49"));
  define("ID_CSTCOFINS", QStringLiteral("49"));
  define("ID_CSTIPI", QStringLiteral("53"));
  define("IPI_ENQUADRAMENTO", QStringLiteral("999"));
  define("REF_INTEGRA_BASE_ICMS", 0);
  define("REF_NAO_INTEGRA_BC", 0);
  const bool em2026 = aHoje.year() == 2026;
  define("REF_ALIQ_IBS_MUN", 0.0);
  define("REF_ALIQ_IBS_UF", em2026 ? 0.1 : 0.0);
  define("REF_ALIQ_CBS", em2026 ? 0.9 : 0.0);
}

std::optional<TFalhaReforma> TServiceProduto::doVerificaReforma(const QString &aCst,
                                                                const QString &aCClasstrib,
                                                                QString *aDescricaoCst,
                                                                QString *aNome, QString *aDescricao,
                                                                QString *aRedacao) {
  const QString cst = aCst.trimmed();
  const QString cc = aCClasstrib.trimmed();
  if (!cst.isEmpty()) {
    const QString descricao = TServiceCstCClassTrib::ProcurarDescricaoCST(cst);
    if (descricao.isEmpty())
      return TFalhaReforma{QStringLiteral("CST Inválido \"%1\" !").arg(cst),
                           QStringLiteral("Informe um CST válido ou deixe o campo vazio.")};
    if (aDescricaoCst) *aDescricaoCst = descricao;
  }
  if (!cc.isEmpty()) {
    if (cst.isEmpty())
      return TFalhaReforma{QStringLiteral("ALERTA !"), QStringLiteral("Informe primeiro o CST.")};
    if (cc.left(3) != cst)
      return TFalhaReforma{
          QStringLiteral("ALERTA !"),
          QStringLiteral("CST \"%1\" incompatível com CClasstrib \"%2\".").arg(cst, cc)};
    const TResultadoCClasstrib r = TServiceCstCClassTrib::ProcurarCClasstrib(cst, cc);
    if (!r.Encontrado)
      return TFalhaReforma{QStringLiteral("CClasstrib Inválido \"%1\" !").arg(cc),
                           QStringLiteral("Informe um CClasstrib válido ou deixe o campo vazio.")};
    if (aNome) *aNome = r.Nome;
    if (aDescricao) *aDescricao = r.Descricao;
    if (aRedacao) *aRedacao = r.Redacao;
  }
  return std::nullopt;
}

void TServiceProduto::doValidar(TTabelaMemoria *t) {
  if (const auto falha = doVerificaReforma(Texto(t, "REF_CST"), Texto(t, "REF_CCLASSTRIB")))
    throw EVelarix(falha->Mensagem);
  if (Texto(t, "ESCALA_RELEVANTE") == QLatin1String("NAO") && Texto(t, "CNPJ_FABRICANTE").isEmpty())
    throw EVelarix(QStringLiteral("Informe o CNPJ do FABRICANTE"));
  const QString gtin = Texto(t, "GTIN");
  if (gtin != QLatin1String("SEM GTIN") &&
      (gtin.isEmpty() || !ValidarGTIN(gtin).isEmpty() || !ValidarPrefixoGTIN(gtin).isEmpty()))
    throw EVelarix(QStringLiteral("Informe o GTIN do Produto"));
  if (Texto(t, "DESCRICAO").isEmpty())
    throw EVelarix(QStringLiteral("Informe a DESCRIÇÃO do Produto"));
  const QString ncm = Texto(t, "NCM");
  if (ncm.isEmpty()) throw EVelarix(QStringLiteral("Informe o NCM do Produto"));
  if (ncm.size() != 2 && ncm.size() != 8)
    throw EVelarix(QStringLiteral("NCM deve conter 2 ou 8 dígitos"));
  const QString cest = Texto(t, "CEST");
  if (!cest.isEmpty() && cest.size() != 7)
    throw EVelarix(QStringLiteral("CEST deve conter 7 dígitos"));
  const TCampo *qt = t->FindField("QUANTIDADE_TRIBUTAVEL");
  if (!qt || qt->IsNulo() || qt->AsFloat() <= 0)
    throw EVelarix(QStringLiteral("Informe a QUANTIDADE TRIBUTÁVEL do Produto"));
  const TCampo *origem = t->FindField("ORIGEM");
  if (!origem || origem->IsNulo() || Texto(t, "ORIGEM").isEmpty())
    throw EVelarix(QStringLiteral("Informe a ORIGEM do Produto"));
  if (Texto(t, "CST").isEmpty()) throw EVelarix(QStringLiteral("Informe o CST/CSOSN do Produto"));
}

void TServiceProduto::doGravar(TTabelaMemoria *t, int aIdEmpresa) {
  const bool inserindo = t->IsInserindo();
  if (!inserindo && !t->IsEditando()) t->Edit();
  doValidar(t);
  TCampo *id = t->FieldByName("ID_PRODUTO");
  for (const QString &nome : CAMPOS_EXIBICAO)
    if (TCampo *c = t->FindField(nome)) c->doDefineMarcas(mcNenhuma);
  for (const char *nome : ALIQUOTAS_SEMPRE)
    if (TCampo *c = t->FindField(QString::fromLatin1(nome))) c->Tag = 1;

  const iConexaoPtr conexao = dmDados()->fConexao;
  // Values as typed, to put the row back in its state when the write fails.
  QVector<QVariant> digitados;
  for (int i = 0; i < t->QtdeCampos(); ++i)
    digitados << t->Campo(i)->Valor();
  try {
    QString sql;
    TParametros params;
    if (inserindo) {
      id->doAtribui(TServiceGeral::doMaiorValorCampoInteiro("TB_PRODUTO", "ID_PRODUTO") + 1);
      if (aIdEmpresa > 0)
        t->FieldByName("ID_EMPRESA")->doAtribui(aIdEmpresa);
      else if (t->FieldByName("ID_EMPRESA")->IsNulo())
        t->FieldByName("ID_EMPRESA")->doAtribui(IdEmpresaAtual());
      id->doDefineMarcas(mcEscrita | mcWhere);
      sql = THelperDataSet::doMontaSQLInsert("TB_PRODUTO", t);
      THelperDataSet::doMontaParametrosInsert(params, t);
    } else {
      id->doDefineMarcas(mcChave);
      sql = THelperDataSet::doMontaSQLUpdate("TB_PRODUTO", t);
      THelperDataSet::doMontaParametrosUpdate(params, t);
    }
    id->doDefineMarcas(mcChave);
    if (!sql.isEmpty()) NovaConsulta()->Sql(sql)->SetParams(params)->ExecSQL();
    t->doConfirmaAlteracoes();
  } catch (...) {
    id->doDefineMarcas(mcChave);
    if (t->Estado() == TEstadoTabela::etBrowse) {
      if (inserindo) {
        t->Delete();
        t->Append();
      } else {
        t->Edit();
      }
      for (int i = 0; i < t->QtdeCampos() && i < digitados.size(); ++i)
        t->Campo(i)->doAtribui(digitados[i]);
    }
    throw;
  }
}
