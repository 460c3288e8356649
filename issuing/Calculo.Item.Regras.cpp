/*
 * Fills, checks and recalculates the rows of an invoice's item table. Columns are reached by name
 * through reader and writer callbacks or through TTabelaMemoria's fields, so most methods need no
 * table of their own. A new row gets its key, number and defaults first, a picked product then
 * overwrites its codes and rates, and doExecutaGatilho passes the row through TCalculoItem and
 * puts the results back. The regime and the invoice purpose in TContextoItemNfe decide the
 * branches in between. No state is kept here between calls.
 */
#include "issuing/Calculo.Item.Regras.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"

namespace {

// A 0 is not empty, because its text is "0"; only an invalid or null value or blank text is. The
// origin check relies on this difference.
bool IsVazio(const QVariant &aValor) {
  return !aValor.isValid() || aValor.isNull() || aValor.toString().trimmed().isEmpty();
}

QString Texto(const TLeitorColuna &aLer, const char *aColuna) {
  return aLer(QString::fromLatin1(aColuna)).toString().trimmed();
}

// Blank columns read as 0, so callers that must tell a blank from a typed 0 have to test IsVazio
// themselves.
double Numero(const TLeitorColuna &aLer, const char *aColuna) {
  const QVariant v = aLer(QString::fromLatin1(aColuna));
  return IsVazio(v) ? 0.0 : v.toDouble();
}

bool Em(const QString &aCodigo, std::initializer_list<const char *> aCodigos) {
  for (const char *c : aCodigos)
    if (aCodigo == QLatin1String(c)) return true;
  return false;
}

// The item's ICMS code as the code lists show it: "00 - ..." gives "00".
QString Codigo(const QString &aTexto) { return aTexto.section(QLatin1Char(' '), 0, 0).trimmed(); }

} // namespace

// Works on a copy of aAtual and sets only the flags of the current regime; those of the other
// regime keep their incoming value. In the normal regime "10 - ..." is cut to "10", which turns on
// IcmsProprio and IcmsSTNormal and turns off DevolucaoIpi. ValoresEditaveis is the exception to
// keeping aAtual: it is recomputed on every call and is false without a code.
TGruposItem TRegrasItemNfe::doGrupos(const TContextoItemNfe &aContexto, const QString &aCodigo,
                                     const TGruposItem &aAtual) {
  TGruposItem g = aAtual;
  const QString codigo = Codigo(aCodigo);
  if (!codigo.isEmpty()) {
    if (aContexto.IsSimplesNacional()) {
      g.CreditoSimples = Em(codigo, {"101", "201", "900"});
      g.IcmsSTSimples = Em(codigo, {"201", "202", "203", "900"});
      g.Csosn900 = codigo == QLatin1String("900");
      g.DevolucaoIpi = codigo == QLatin1String("900");
    } else {
      g.IcmsProprio = Em(codigo, {"00", "10", "20", "51", "70", "90"});
      g.IcmsSTNormal = Em(codigo, {"10", "30", "70", "90"});
      g.DevolucaoIpi = codigo == QLatin1String("90");
    }
  }
  // Tax values are typed only in complementary, adjustment and return invoices.
  g.ValoresEditaveis = !codigo.isEmpty() && aContexto.Finalidade >= 1 && aContexto.Finalidade <= 3;
  return g;
}

void TRegrasItemNfe::doValoresNovoItem(TTabelaMemoria *aItens, int aIdEmpresa, int aNumero,
                                       int aSerie, const QString &aAmbiente) {
  // The highest number is read before the new row gets its own. Rows 1, 2 and 5 give 6, so gaps
  // are not refilled, and a table without any number starts at 1.
  const QVariant maior = aItens->doAgregado(QStringLiteral("ITEM"), TAggregateRetorne::tarMaxima);
  const auto doDefine = [aItens](const QString &aColuna, const QVariant &aValor) {
    // A column the table lacks is skipped silently, so the same defaults serve tables with fewer
    // columns.
    if (TCampo *c = aItens->FindField(aColuna)) c->doAtribui(aValor);
  };
  doDefine(QStringLiteral("STATUS"), QStringLiteral("I"));
  doDefine(QStringLiteral("ID_EMPRESA"), aIdEmpresa);
  doDefine(QStringLiteral("NUMERO"), aNumero);
  doDefine(QStringLiteral("SERIE"), aSerie);
  doDefine(QStringLiteral("AMBIENTE"), aAmbiente);
  doDefine(QStringLiteral("ITEM"), maior.isValid() && !maior.isNull() ? maior.toInt() + 1 : 1);
  doValoresNovoItem(doDefine);
}

void TRegrasItemNfe::doValoresNovoItem(const TGravadorColuna &aGravar) {
  aGravar(QStringLiteral("IND_DOACAO"), 0);
  for (int c = 0; c < TItemCalculo::QtdeColunas; ++c) {
    const auto coluna = TItemCalculo::TColuna(c);
    // These two get no default. A 0 in ORIGEM would be a valid origin and would pass
    // doVerificaGravacao without anyone having chosen it.
    if (coluna == TItemCalculo::ORIGEM || coluna == TItemCalculo::INCIDE_IPI_NO_ICMS) continue;
    aGravar(TItemCalculo::NomeColuna(coluna), 0.0);
  }
  for (const char *c : {"ICMSSTRET_VBASE", "ICMSSTRET_VIMPOSTO", "IPI_VDEVOLUCAO",
                        "DEVOLUCAO_PORCENTAGEM", "REG_IBSCBS_P_UF", "REG_IBSCBS_V_UF",
                        "REG_IBSCBS_P_MUN", "REG_IBSCBS_V_MUN", "REG_IBSCBS_P_FED",
                        "REG_IBSCBS_V_FED"})
    aGravar(QString::fromLatin1(c), 0.0);
  // The quantities and the share have to follow the loop above, which has just put 0 in QUANTIDADE
  // and P_ICMS_INTER_PART. Moved before it, a new row would start with quantity 0.
  aGravar(QStringLiteral("QUANTIDADE"), 1.0);
  aGravar(QStringLiteral("QUANTIDADE_TRIBUTAVEL"), 1.0);
  aGravar(QStringLiteral("P_ICMS_INTER_PART"), 100.0);
}

// Values come from aProduto and go out through aGravar; aItem is read only for the total that
// becomes the IBS/CBS base. What is copied depends on the purpose, the destination, the regime and
// PreencheTagsRTC.
bool TRegrasItemNfe::doCopiaProduto(const TLeitorColuna &aProduto, const TLeitorColuna &aItem,
                                    const TGravadorColuna &aGravar,
                                    const TContextoItemNfe &aContexto) {
  // The item's column comes first and the product's second. The product's value is passed on as
  // read, so an empty one is written over the item's value too.
  const auto doCopia = [&](const char *aColunaItem, const char *aColunaProduto) {
    aGravar(QString::fromLatin1(aColunaItem), aProduto(QString::fromLatin1(aColunaProduto)));
  };
  for (const char *c : {"DESCRICAO", "ID_PRODUTO", "UND", "UND_TRIBUTAVEL",
                        "QUANTIDADE_TRIBUTAVEL", "VL_UNITARIO", "ANP", "C_BENEF", "ORIGEM", "CST",
                        "REDUCAO_BC_ICMS", "REDUCAO_BC_ICMS_ST", "MODALIDADE_ICMS",
                        "MODALIDADE_ICMS_ST"})
    doCopia(c, c);
  doCopia("INF_ADICIONAL", "INFO_PRODUTO");
  doCopia("NCM_TEMP", "NCM");
  doCopia("PIS_CST", "ID_CSTPIS");
  doCopia("COFINS_CST", "ID_CSTCOFINS");
  doCopia("IPI_CST", "ID_CSTIPI");
  // Purpose picks the pair of CFOP columns and destination picks one of the pair: a return (3) to
  // another state (1) takes DEVOL_CFOP_FORA. Abroad (2) uses the same column as another state.
  const bool devolucao = aContexto.Finalidade == 3;
  const bool fora = aContexto.Destino != 0;
  doCopia("CFOP", devolucao ? (fora ? "DEVOL_CFOP_FORA" : "DEVOL_CFOP_DENTRO")
                            : (fora ? "VENDA_CFOP_FORA" : "VENDA_CFOP_DENTRO"));

  if (aContexto.PreencheTagsRTC) {
    doCopia("IBSCBS_CST", "REF_CST");
    doCopia("CCLASSTRIB", "REF_CCLASSTRIB");
    doCopia("IBSCBS_P_MUN", "REF_ALIQ_IBS_MUN");
    doCopia("IBSCBS_P_UF", "REF_ALIQ_IBS_UF");
    doCopia("IBSCBS_P_FED", "REF_ALIQ_CBS");
    // The product holds one IBS reduction and one IBS deferral, and each is copied to both the
    // municipal and the state columns. The federal columns have their own source.
    doCopia("IBSCBS_P_RED_MUN", "REF_RED_IBS");
    doCopia("IBSCBS_P_RED_UF", "REF_RED_IBS");
    doCopia("IBSCBS_P_RED_FED", "REF_RED_CBS");
    doCopia("IBSCBS_P_DIF_MUN", "REF_DIF_IBS");
    doCopia("IBSCBS_P_DIF_UF", "REF_DIF_IBS");
    doCopia("IBSCBS_P_DIF_FED", "REF_DIF_CBS");
    // The item total as it stands at the pick (amounts of the row, not yet recalculated).
    TItemCalculo item;
    // doCalculaValorTotal reads nothing but item columns, so an empty product and context are
    // enough. Those two are temporaries, which is why the calculator is used within the same
    // expression that creates it.
    item.doLer(aItem);
    aGravar(QStringLiteral("IBSCBS_V_BC"), TCalculoItem(item, {}, {}).doCalculaValorTotal());
  }

  bool credito = false;
  if (aContexto.IsSimplesNacional()) {
    const QString csosn = Codigo(aProduto(QStringLiteral("CST")).toString());
    credito = csosn == QLatin1String("101") || csosn == QLatin1String("201");
    if (credito) aGravar(QStringLiteral("SN_ALIQCREDITO"), aContexto.AliquotaSN);
  }
  // A return keeps the rates and amounts already in its row. In other invoices the product's rates
  // replace them and the amounts go to 0, so figures from an earlier pick do not stand beside the
  // new rates until the next calculation.
  if (!devolucao) {
    for (const char *c : {"ICMS_ALIQUOTA", "FCP_ALIQUOTA", "ICMSST_ALIQUOTA", "ICMSST_MVA",
                          "PIS_ALIQUOTA", "COFINS_ALIQUOTA", "IPI_ALIQUOTA", "IPI_ENQUADRAMENTO",
                          "IPI_CLASSE", "IPI_SELO", "IPI_SELOQT", "IPI_CNPJPRODUTO",
                          "ICMSST_RETVALOR_BASE"})
      doCopia(c, c);
    doCopia("ICMSSTRET_ALIQUOTA", "ICMSST_RETALIQUOTA");
    doCopia("ICMSSTRET_RETIDO_ANTERIORMENTE", "ICMSST_RETIDO_ANTERIORMENTE");
    doCopia("ICMSSTRET_SUBSTITUTO", "ICMSST_SUBSTITUTO");
    for (const char *c : {"ICMS_VBASE", "ICMS_VIMPOSTO", "ICMSST_VBASE", "ICMSST_VIMPOSTO",
                          "PIS_VBASE", "PIS_VIMPOSTO", "COFINS_VBASE", "COFINS_VIMPOSTO",
                          "IPI_VBASE", "IPI_VIMPOSTO"})
      aGravar(QString::fromLatin1(c), 0.0);
  }
  return credito;
}

// Stops at the first failing check, so the order of the lines decides which message the operator
// sees.
void TRegrasItemNfe::doVerificaGravacao(const TLeitorColuna &aItem,
                                        const TContextoItemNfe &aContexto) {
  const auto falha = [](const char *aMensagem) { throw EVelarix(QString::fromUtf8(aMensagem)); };
  if (Texto(aItem, "DESCRICAO").isEmpty()) falha("Informe a DESCRICAO do Produto !");
  if (Texto(aItem, "UND").isEmpty()) falha("Preencha o campo UND !");
  // CFOP has to be a number other than zero: text that does not convert reads as 0 and fails like
  // a blank.
  if (Texto(aItem, "CFOP").isEmpty() || Numero(aItem, "CFOP") == 0)
    falha("Preencha o campo CFOP !");
  // Complementary and adjustment items may carry no quantity and no total.
  if (aContexto.Finalidade == 0 || aContexto.Finalidade >= 3) {
    if (Numero(aItem, "QUANTIDADE") == 0) falha("Preencha o campo QUANTIDADE !");
    if (Numero(aItem, "VL_TOTAL") == 0) falha("Não existe VALOR TOTAL calculado !");
  }
  // Origin 0 is a valid origin: only an empty one fails.
  if (IsVazio(aItem(QStringLiteral("ORIGEM")))) falha("Preencha o campo ORIGEM !");
  if (Texto(aItem, "CST").isEmpty())
    falha(aContexto.IsSimplesNacional() ? "Preencha o campo CSOSN !" : "Preencha o campo CST !");
  if (Texto(aItem, "PIS_CST").isEmpty()) falha("Preencha o campo PIS !");
  if (Texto(aItem, "COFINS_CST").isEmpty()) falha("Preencha o campo COFINS !");
  if (Texto(aItem, "IPI_CST").isEmpty()) falha("Preencha o campo IPI !");
}

TProdutoCalculo TRegrasItemNfe::ProdutoCalculo(const TLeitorColuna &aProduto) {
  TProdutoCalculo p;
  p.doLer(aProduto);
  return p;
}

// The row is copied into a TItemCalculo, calculated there and written back, so the calculation
// never touches the table directly. Columns missing from the table read as 0 and are skipped on
// the way back.
void TRegrasItemNfe::doExecutaGatilho(TTabelaMemoria *aItens, const TProdutoCalculo &aProduto,
                                      const TContextoCalculo &aContexto,
                                      const TFontesCalculo &aFontes, TGatilhoCalculo aGatilho,
                                      const QString &aBaseIpiDigitada) {
  TItemCalculo item;
  item.doLer([aItens](const QString &aColuna) {
    const TCampo *c = aItens->FindField(aColuna);
    return c ? c->Valor() : QVariant();
  });
  const auto doGrava = [&] {
    // Only columns the trigger marked as written come through here; the others keep their value in
    // the row, nulls included.
    item.doGravarResultados([aItens](const QString &aColuna, const QVariant &aValor) {
      if (TCampo *c = aItens->FindField(aColuna)) c->doAtribui(aValor);
    });
  };
  try {
    TCalculoItem(item, aProduto, aContexto, aFontes).doExecutaGatilho(aGatilho, aBaseIpiDigitada);
  } catch (...) {
    // What was computed before the failing step stays written.
    doGrava();
    // Rethrown after the write so the caller still learns of the failure. If the IBPT lookup threw
    // during gcValores, for example, the new SUB_TOTAL and ICMS values would already be in the
    // row.
    throw;
  }
  doGrava();
}

// Column positions are resolved once, before the row loop. Without ID_CODIGO nothing is loaded,
// while a missing rate column only makes that rate 0 in each row.
void TRegrasItemNfe::doCarregaIbpt(const TTabelaMemoria &aIbpt, TTabelaIbptCalculo &aTabela) {
  const auto indice = [&](const char *aColuna) {
    const TCampo *c = aIbpt.FindField(QString::fromLatin1(aColuna));
    return c ? c->Indice() : -1;
  };
  const int codigo = indice("ID_CODIGO"), nacional = indice("ALIQ_NACIONAL"),
            importado = indice("ALIQ_IMPORTADO"), estadual = indice("ALIQ_ESTADUAL"),
            municipal = indice("ALIQ_MUNICIPAL");
  if (codigo < 0) return;
  const auto valor = [&](int aLinha, int aCampo) {
    return aCampo < 0 ? 0.0 : aIbpt.ValorLinha(aLinha, aCampo).toDouble();
  };
  // The braces fill TAliquotasIbpt by position: national, imported, state, municipal. Reordering
  // its fields would silently swap rates.
  for (int l = 0; l < aIbpt.RecordCount(); ++l)
    aTabela.doAdiciona(aIbpt.ValorLinha(l, codigo).toString(),
                       {valor(l, nacional), valor(l, importado), valor(l, estadual),
                        valor(l, municipal)});
}
