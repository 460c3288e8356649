/*
 * Calculates the totals and taxes of one invoice item. TItemCalculo loads the row into an array
 * indexed by column, TCalculoItem works on that array by reference, and doGravarResultados hands
 * back only the columns marked as written. doExecutaGatilho is the entry point: each trigger runs
 * one tax or, with gcValores, the whole chain. Steps communicate through the stored columns, so
 * order matters: subtotal before total, total before the IBPT estimate, and the IBS/CBS base
 * before its groups.
 */
#include "issuing/Calculo.Item.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"

#include <QLocale>

namespace {

using C = TItemCalculo;

// The macro list turns each identifier into its text, and a name's position is its TColuna value.
// The list and the enum must therefore stay in the same order, or values would be read from and
// written to the wrong columns.
const std::array<QString, C::QtdeColunas> &NomesColunas() {
#define VELARIX_NOME_(c) QStringLiteral(#c),
  static const std::array<QString, C::QtdeColunas> nomes{
      VELARIX_COLUNAS_CALCULO_ITEM(VELARIX_NOME_)};
#undef VELARIX_NOME_
  return nomes;
}

// The reverse of NomesColunas, built from it on first use so that the two cannot disagree.
const QHash<QString, C::TColuna> &IndicePorNome() {
  static const QHash<QString, C::TColuna> indice = [] {
    QHash<QString, C::TColuna> h;
    for (int i = 0; i < C::QtdeColunas; ++i)
      h.insert(NomesColunas()[size_t(i)], C::TColuna(i));
    return h;
  }();
  return indice;
}

double Numero(const QVariant &aValor) { return aValor.isValid() ? aValor.toDouble() : 0.0; }

// Origins whose goods count as national for the IBPT federal rate.
bool IsOrigemNacional(int aOrigem) {
  return aOrigem == 0 || aOrigem == 3 || aOrigem == 4 || aOrigem == 5 || aOrigem == 8;
}

} // namespace

// ---- TItemCalculo -------------------------------------------------------------------------

const QString &TItemCalculo::NomeColuna(TColuna aColuna) { return NomesColunas()[aColuna]; }

// The match is exact, including case; an unknown name gives nullopt.
std::optional<TItemCalculo::TColuna> TItemCalculo::ColunaPorNome(const QString &aNome) {
  const auto it = IndicePorNome().constFind(aNome);
  if (it == IndicePorNome().constEnd()) return std::nullopt;
  return it.value();
}

// Loads every column by name, and a column the reader does not know (invalid value) becomes 0. The
// two codes are trimmed because they serve as lookup keys later.
void TItemCalculo::doLer(const TLeitorColuna &aLer) {
  for (int i = 0; i < QtdeColunas; ++i)
    fValores[size_t(i)] = Numero(aLer(NomesColunas()[size_t(i)]));
  NCM_TEMP = aLer(QStringLiteral("NCM_TEMP")).toString().trimmed();
  CCLASSTRIB = aLer(QStringLiteral("CCLASSTRIB")).toString().trimmed();
  // Values just read are not results. Without this reset, an object used twice would write back
  // columns marked by its previous calculation.
  fGravadas.reset();
}

// Skipping unmarked columns keeps a null in the row from turning into 0 merely because doLer read
// it as 0.
void TItemCalculo::doGravarResultados(const TGravadorColuna &aGravar) const {
  for (int i = 0; i < QtdeColunas; ++i)
    if (fGravadas.test(size_t(i))) aGravar(NomesColunas()[size_t(i)], fValores[size_t(i)]);
}

// ---- TProdutoCalculo ----------------------------------------------------------------------

QStringList TProdutoCalculo::Colunas() {
#define VELARIX_NOME_(c) QStringLiteral(#c),
  return {VELARIX_COLUNAS_CALCULO_PRODUTO(VELARIX_NOME_)};
#undef VELARIX_NOME_
}

void TProdutoCalculo::doLer(const TLeitorColuna &aLer) {
#define VELARIX_LE_(c) c = Numero(aLer(QStringLiteral(#c)));
  VELARIX_COLUNAS_CALCULO_PRODUTO(VELARIX_LE_)
#undef VELARIX_LE_
}

// ---- TTabelaIbptCalculo -------------------------------------------------------------------

void TTabelaIbptCalculo::doAdiciona(const QString &aCodigo, const TAliquotasIbpt &aAliquotas) {
  const QString codigo = aCodigo.trimmed();
  // The first row of a code wins; a later duplicate is ignored, so the load order matters.
  if (!fLinhas.contains(codigo)) fLinhas.insert(codigo, aAliquotas);
}

// aCodigo is compared as given while stored keys are trimmed, so the caller must trim; NCM_TEMP
// arrives trimmed from doLer. The pointer refers into fLinhas and should not be kept across
// doAdiciona.
const TAliquotasIbpt *TTabelaIbptCalculo::doLocaliza(const QString &aCodigo) const {
  const auto it = fLinhas.constFind(aCodigo);
  return it == fLinhas.constEnd() ? nullptr : &it.value();
}

// ---- TCalculoItem -------------------------------------------------------------------------

TCalculoItem::TCalculoItem(TItemCalculo &aItem, const TProdutoCalculo &aProduto,
                           const TContextoCalculo &aContexto, const TFontesCalculo &aFontes)
    : fItem(aItem), fProduto(aProduto), fContexto(aContexto), fFontes(aFontes) {}

// T and R treat the digits after the cents differently, so swapping them in a formula can move an
// amount by a cent.
double TCalculoItem::T(double aValor) { return THelperSystem::doTruncaValores(2, aValor); }
double TCalculoItem::R(double aValor) { return THelperSystem::doArredondaABNT(aValor, 2); }

namespace {
// A product percentage of the amount that forms a base; 0 counts as 100.
double Percentual(double aPercentual) { return aPercentual == 0 ? 100.0 : aPercentual; }
} // namespace

// Computed afresh from price and quantity, so the ICMS bases do not depend on the stored
// SUB_TOTAL. The total and the PIS, COFINS and IPI bases do read the stored column.
double TCalculoItem::doCalculaSubTotal() const {
  return R(fItem[C::VL_UNITARIO] * fItem[C::QUANTIDADE]);
}

double TCalculoItem::doCalculaValorTotal() const {
  return R(fItem[C::VL_FRETE] + fItem[C::SUB_TOTAL] + fItem[C::VL_SEGURO] + fItem[C::VL_OUTROS] -
           fItem[C::VL_DESCONTO]);
}

// The product percentage applies to the goods less discount only, while the reduction applies to
// the whole base, freight included. With goods 100, discount 10, ICMS_BASE 0 (taken as 100) and
// freight 5 the base is 95; a 20 % reduction makes it 76.
double TCalculoItem::doCalculaBaseIcms() const {
  double b = T((doCalculaSubTotal() - fItem[C::VL_DESCONTO]) * Percentual(fProduto.ICMS_BASE) / 100 +
               fItem[C::VL_FRETE] + fItem[C::VL_SEGURO] + fItem[C::VL_OUTROS]);
  if (fItem[C::REDUCAO_BC_ICMS] > 0) b = R(b - b * fItem[C::REDUCAO_BC_ICMS] / 100);
  return b;
}

// Adds the stored IPI_VIMPOSTO before the reduction, so the IPI has to be up to date when this
// runs. The example of doCalculaBaseIcms with IPI 9 gives 104, reduced to 83.20.
double TCalculoItem::doCalculaBaseIcmsComIPI() const {
  double b = T((doCalculaSubTotal() - fItem[C::VL_DESCONTO]) * Percentual(fProduto.ICMS_BASE) / 100 +
               fItem[C::VL_FRETE] + fItem[C::VL_SEGURO] + fItem[C::VL_OUTROS] +
               fItem[C::IPI_VIMPOSTO]);
  if (fItem[C::REDUCAO_BC_ICMS] > 0) b = R(b - b * fItem[C::REDUCAO_BC_ICMS] / 100);
  return b;
}

// Here an ICMSST_BASE of 0 really means 0, unlike in Percentual. Base 100 with MVA 40 and
// ICMSST_BASE 100 gives 140, and a 10 % reduction gives 126. Without a reduction the result is not
// cut to cents; the caller does that.
double TCalculoItem::doCalculaBaseIcmsST(double aBaseIcms) const {
  double s = (fProduto.ICMSST_BASE / 100) * (aBaseIcms + aBaseIcms * fItem[C::ICMSST_MVA] / 100);
  if (fItem[C::REDUCAO_BC_ICMS_ST] > 0) s = T(s - s * fItem[C::REDUCAO_BC_ICMS_ST] / 100);
  return s;
}

// Goods 100, discount 10 and freight 5 give 95, or 90 when fModalidadeFrete is 1, because the
// freight added first is taken out again.
double TCalculoItem::doCalculaBasePisCofins(double aPercentualProduto) const {
  double b = T((fItem[C::SUB_TOTAL] - fItem[C::VL_DESCONTO]) * Percentual(aPercentualProduto) / 100 +
               fItem[C::VL_FRETE] + fItem[C::VL_SEGURO] + fItem[C::VL_OUTROS]);
  // Freight paid by the recipient is not part of the seller's revenue.
  if (fContexto.fModalidadeFrete == 1) b = T(b - fItem[C::VL_FRETE]);
  return b;
}

double TCalculoItem::doCalculaBasePIS() const { return doCalculaBasePisCofins(fProduto.PIS_BASE); }
double TCalculoItem::doCalculaBaseCOFINS() const {
  return doCalculaBasePisCofins(fProduto.COFINS_BASE);
}

// Discount, freight, insurance and other costs do not enter the IPI base.
double TCalculoItem::doCalculaBaseIPI() const {
  return T(fItem[C::SUB_TOTAL] * Percentual(fProduto.IPI_BASE) / 100);
}

// aBase is ignored in a complementary invoice. Otherwise the three results are cleared first, so
// an item whose rate was removed does not keep its old tax.
void TCalculoItem::doCalculaImpostoIcms(double aBase) {
  if (fContexto.IsComplementar()) {
    // A complementary invoice carries the base the operator typed.
    fItem.doGrava(C::ICMS_VIMPOSTO, T(fItem[C::ICMS_VBASE] * fItem[C::ICMS_ALIQUOTA] / 100));
    return;
  }
  fItem.doGrava(C::ICMS_VBASE, 0);
  fItem.doGrava(C::ICMS_VIMPOSTO, 0);
  fItem.doGrava(C::VIMPOSTO_ICMS_DIFERIMENTO, 0);
  if (fItem[C::ICMS_ALIQUOTA] <= 0) return;
  fItem.doGrava(C::ICMS_VBASE, aBase);
  fItem.doGrava(C::ICMS_VIMPOSTO, R(aBase * fItem[C::ICMS_ALIQUOTA] / 100));
  // ICMS_VIMPOSTO ends up net of the deferred part: base 1000 at 18 % gives 180, and a 25 %
  // deferral stores 45 as deferred and leaves 135.
  if (fItem[C::ALIQUOTA_ICMS_DIFERIMENTO] > 0) {
    const double diferido = T(fItem[C::ICMS_VIMPOSTO] * fItem[C::ALIQUOTA_ICMS_DIFERIMENTO] / 100);
    fItem.doGrava(C::VIMPOSTO_ICMS_DIFERIMENTO, diferido);
    fItem.doGrava(C::ICMS_VIMPOSTO, fItem[C::ICMS_VIMPOSTO] - diferido);
  }
}

// Base 100, own rate 12, MVA 40, ST rate 18 and ICMSST_BASE 100 give an ST base of 140, a tax of
// 25.20 and, less the own 12.00, a value of 13.20.
void TCalculoItem::doCalculaImpostoIcmsST(double aBaseIcms) {
  fItem.doGrava(C::ICMSST_VBASE, 0);
  fItem.doGrava(C::ICMSST_VIMPOSTO, 0);
  // All three must be positive; with an MVA of 0 both ST columns stay at the 0 just written.
  if (!(fProduto.ICMSST_BASE > 0 && fItem[C::ICMSST_ALIQUOTA] > 0 && fItem[C::ICMSST_MVA] > 0))
    return;
  // The ICMS of the operation itself is deducted; without an own rate the ST rate stands in.
  const double proprio = fItem[C::ICMS_ALIQUOTA] > 0
                             ? T(aBaseIcms * fItem[C::ICMS_ALIQUOTA] / 100)
                             : T(aBaseIcms * fItem[C::ICMSST_ALIQUOTA] / 100);
  const double s = doCalculaBaseIcmsST(aBaseIcms);
  fItem.doGrava(C::ICMSST_VBASE, T(s));
  // When the own ICMS already covers the ST tax there is nothing to withhold: the value is
  // never negative (a negative vICMSST is refused by the document schema).
  const double st = T(T(s * fItem[C::ICMSST_ALIQUOTA] / 100) - proprio);
  fItem.doGrava(C::ICMSST_VIMPOSTO, st > 0 ? st : 0);
}

// Cleared first, then filled only with a positive rate: base 200 at 1.25 % gives a credit of 2.50.
void TCalculoItem::doCalculaCreditoSimplesNacional(double aBase) {
  fItem.doGrava(C::SN_VBASE, 0);
  fItem.doGrava(C::SN_VCREDITO, 0);
  if (fItem[C::SN_ALIQCREDITO] <= 0) return;
  fItem.doGrava(C::SN_VBASE, aBase);
  fItem.doGrava(C::SN_VCREDITO, T(aBase * fItem[C::SN_ALIQCREDITO] / 100));
}

void TCalculoItem::doCalculaImpostoFcp(double aBase) {
  fItem.doGrava(C::FCP_VBASE, 0);
  fItem.doGrava(C::FCP_VIMPOSTO, 0);
  if (fItem[C::FCP_ALIQUOTA] <= 0) return;
  fItem.doGrava(C::FCP_VBASE, aBase);
  fItem.doGrava(C::FCP_VIMPOSTO, T(fItem[C::FCP_ALIQUOTA] / 100 * aBase));
}

void TCalculoItem::doCalculaImpostoPIS(double aBase) {
  // Without a rate the values stay as they are: typed ones in a return or adjustment stand.
  if (fItem[C::PIS_ALIQUOTA] <= 0) return;
  // A complementary invoice keeps its typed PIS_VBASE and ignores aBase; the value below is then
  // computed from the stored column in either case.
  if (!fContexto.IsComplementar()) fItem.doGrava(C::PIS_VBASE, aBase);
  if (fItem[C::PIS_VBASE] > 0)
    fItem.doGrava(C::PIS_VIMPOSTO, T(fItem[C::PIS_ALIQUOTA] / 100 * fItem[C::PIS_VBASE]));
}

// Follows the same rules as PIS: no rate changes nothing, and a complementary invoice keeps its
// typed base.
void TCalculoItem::doCalculaImpostoCOFINS(double aBase) {
  if (fItem[C::COFINS_ALIQUOTA] <= 0) return;
  if (!fContexto.IsComplementar()) fItem.doGrava(C::COFINS_VBASE, aBase);
  if (fItem[C::COFINS_VBASE] > 0)
    fItem.doGrava(C::COFINS_VIMPOSTO,
                  T(fItem[C::COFINS_ALIQUOTA] / 100 * fItem[C::COFINS_VBASE]));
}

// Only the tax is cleared beforehand; IPI_VBASE changes just when both the base and the rate are
// above 0.
void TCalculoItem::doCalculaImpostoIPI(double aBase) {
  fItem.doGrava(C::IPI_VIMPOSTO, 0);
  if (aBase > 0 && fItem[C::IPI_ALIQUOTA] > 0) {
    fItem.doGrava(C::IPI_VBASE, aBase);
    fItem.doGrava(C::IPI_VIMPOSTO, T(aBase * fItem[C::IPI_ALIQUOTA] / 100));
  }
}

// Needs a current VL_TOTAL, which doCalculaValorProduto stores beforehand. The estimate stays 0
// without an NCM, a positive total, a lookup function or a matching row.
void TCalculoItem::doCalculaImpostoLeiTransparencia() {
  fItem.doGrava(C::VAPROXI_IMPOSTO, 0);
  const double total = fItem[C::VL_TOTAL];
  if (fItem.NCM_TEMP.isEmpty() || total <= 0 || !fFontes.fLocalizaIbpt) return;
  const TAliquotasIbpt *ibpt = fFontes.fLocalizaIbpt(fItem.NCM_TEMP);
  if (!ibpt) return;
  // Each part is rounded on its own before the sum. A total of 100 with national rate 13.45, state
  // 18 and municipal 0 gives 31.45.
  const double federal = IsOrigemNacional(int(fItem[C::ORIGEM]))
                             ? R(total * ibpt->ALIQ_NACIONAL / 100)
                             : R(total * ibpt->ALIQ_IMPORTADO / 100);
  const double estadual = R(total * ibpt->ALIQ_ESTADUAL / 100);
  const double municipal = R(total * ibpt->ALIQ_MUNICIPAL / 100);
  fItem.doGrava(C::VAPROXI_IMPOSTO, R(municipal + estadual + federal));
}

// The product holds these amounts per unit, so each is multiplied by the quantity: 12.50 for 4
// units gives 50.00.
void TCalculoItem::doCalculaImpostoRetido() {
  // In a return the values typed from the original invoice stand.
  if (fContexto.IsDevolucao()) return;
  const double qtde = fItem[C::QUANTIDADE];
  fItem.doGrava(C::ICMSST_RETVALOR_BASE, R(fProduto.ICMSST_RETVALOR_BASE * qtde));
  fItem.doGrava(C::ICMSSTRET_RETIDO_ANTERIORMENTE, R(fProduto.ICMSST_RETIDO_ANTERIORMENTE * qtde));
  fItem.doGrava(C::ICMSSTRET_SUBSTITUTO, R(fProduto.ICMSST_SUBSTITUTO * qtde));
}

// One routine serves the municipal, state and federal shares; only the columns differ. It reads
// IBSCBS_V_BC as stored, so the base has to be written before the call.
void TCalculoItem::doCalculaGrupoIbsCbs(TGrupoIbs aGrupo) {
  struct TColunasGrupo {
    C::TColuna p, red, dif, efet, v, vDif;
  };
  // Indexed directly by aGrupo, so the rows must stay in the order of the TGrupoIbs values.
  static const TColunasGrupo grupos[] = {
      {C::IBSCBS_P_MUN, C::IBSCBS_P_RED_MUN, C::IBSCBS_P_DIF_MUN, C::IBSCBS_P_ALIQ_EFET_MUN,
       C::IBSCBS_V_MUN, C::IBSCBS_V_DIF_MUN},
      {C::IBSCBS_P_UF, C::IBSCBS_P_RED_UF, C::IBSCBS_P_DIF_UF, C::IBSCBS_P_ALIQ_EFET_UF,
       C::IBSCBS_V_UF, C::IBSCBS_V_DIF_UF},
      {C::IBSCBS_P_FED, C::IBSCBS_P_RED_FED, C::IBSCBS_P_DIF_FED, C::IBSCBS_P_ALIQ_EFET_FED,
       C::IBSCBS_V_FED, C::IBSCBS_V_DIF_FED},
  };
  const TColunasGrupo &g = grupos[aGrupo];
  // IBS is the municipal plus the state value, each as last stored, so this must run after the
  // group's own value is written. The federal group has no part in it.
  const auto doTotalIbs = [&] {
    if (aGrupo != giFed)
      fItem.doGrava(C::IBSCBS_V_IBS, fItem[C::IBSCBS_V_MUN] + fItem[C::IBSCBS_V_UF]);
  };

  const double b = fItem[C::IBSCBS_V_BC];
  // A zero base clears the group's results, so amounts from an earlier base do not remain.
  if (b == 0) {
    fItem.doGrava(g.efet, 0);
    fItem.doGrava(g.v, 0);
    fItem.doGrava(g.vDif, 0);
    if (aGrupo != giFed) fItem.doGrava(C::IBSCBS_V_IBS, 0);
    return;
  }
  const double p = fItem[g.p];
  const double red = fItem[g.red];
  const double dif = fItem[g.dif];
  double efetiva = 0, v = 0, diferido = 0;
  // The reduced rate is rounded to two decimals before it is applied. A rate of 0.10 reduced by 60
  // % becomes 0.04, and a base of 1000 gives 0.40; a 50 % deferral then defers 0.20 and leaves
  // 0.20.
  if (red > 0) {
    efetiva = R(p * (1 - red / 100));
    v = R(b * efetiva / 100);
    if (dif > 0 && v > 0) diferido = R((dif / 100) * b * efetiva / 100);
  } else {
    v = R(b * p / 100);
    if (dif > 0 && v > 0) diferido = R(b * p / 100 * dif / 100);
  }
  // A deferral that no longer applies leaves no deferred value behind: the group's value is
  // then the full tax, and a stale deferred amount would be carried into the totals.
  fItem.doGrava(g.vDif, diferido > 0 ? diferido : 0);
  if (diferido > 0) v = v - diferido;
  if (efetiva > 0) fItem.doGrava(g.efet, efetiva);
  fItem.doGrava(g.v, v);
  doTotalIbs();
}

void TCalculoItem::doCalculaIbsMun() { doCalculaGrupoIbsCbs(giMun); }
void TCalculoItem::doCalculaIbsUf() { doCalculaGrupoIbsCbs(giUf); }
void TCalculoItem::doCalculaCbs() { doCalculaGrupoIbsCbs(giFed); }

// Uses the stored PIS and COFINS values, so it has to run after those taxes.
void TCalculoItem::doCalculaVItem() {
  fItem.doGrava(C::V_ITEM,
                doCalculaValorTotal() + fItem[C::PIS_VIMPOSTO] + fItem[C::COFINS_VIMPOSTO]);
}

// One positive field is enough. The share of 100 that doValoresNovoItem puts in a new row already
// satisfies this.
bool TCalculoItem::IsDifalInformado() const {
  return fItem[C::V_BC_UF_DEST] > 0 || fItem[C::P_ICMS_INTER_PART] > 0 ||
         fItem[C::P_ICMS_INTER] > 0 || fItem[C::P_ICMS_UF_DEST] > 0;
}

// The destination tax uses the stored V_BC_UF_DEST, while the interstate tax uses the recalculated
// ICMS base. With both at 1000, rates 18 and 12 and a share of 100 the result is 180 - 120 = 60. A
// negative difference becomes 0.
void TCalculoItem::doCalculaDilfalBaseSimples() {
  if (!IsDifalInformado()) return;
  const double base = doCalculaBaseIcms();
  const double destino = R(fItem[C::P_ICMS_UF_DEST] / 100 * fItem[C::V_BC_UF_DEST]);
  const double diferenca = R(destino - fItem[C::P_ICMS_INTER] / 100 * base);
  double partilha = R(fItem[C::P_ICMS_INTER_PART] / 100 * diferenca);
  if (partilha < 0) partilha = 0;
  fItem.doGrava(C::V_ICMS_UF_DEST, partilha);
  fItem.doGrava(C::V_ICMS_UF_REMET, 0);
}

// Takes the interstate tax out of the base and grosses up the rest at the destination rate. Base
// 1000, interstate 12 and destination 20 give 880 / 0.80 = 1100, then 220 - 120 = 100.
// V_BC_UF_DEST and the share do not enter the amount.
void TCalculoItem::doCalculaDilfalBaseDupla() {
  if (!IsDifalInformado()) return;
  const double c = fItem[C::P_ICMS_UF_DEST] / 100;
  // The base grosses up by 1/(1 - destination rate): a rate of 100 % or more has no base.
  if (c >= 1)
    throw EVelarix(QStringLiteral("A alíquota de ICMS do destino deve ser menor que 100 % para "
                                  "o cálculo do DIFAL em base dupla !"));
  const double base = doCalculaBaseIcms();
  const double inter = R(base * fItem[C::P_ICMS_INTER] / 100);
  const double base2 = R((base - inter) / (1 - c));
  double valor = R(c * base2) - inter;
  if (valor < 0) valor = 0;
  fItem.doGrava(C::V_ICMS_UF_DEST, valor);
  fItem.doGrava(C::V_ICMS_UF_REMET, 0);
}

// SUB_TOTAL must be stored first, because the total and the PIS, COFINS and IPI bases read it. The
// ICMS base is computed once and shared by the credit, ICMS, ST and FCP.
void TCalculoItem::doCalculaValorProduto() {
  fItem.doGrava(C::SUB_TOTAL, doCalculaSubTotal());
  fItem.doGrava(C::VL_TOTAL, doCalculaValorTotal());
  // The full recalculation uses the base without IPI, whatever the IPI box says.
  const double base = doCalculaBaseIcms();
  if (fContexto.IsSimplesNacional()) doCalculaCreditoSimplesNacional(base);
  doCalculaImpostoIcms(base);
  doCalculaImpostoIcmsST(base);
  doCalculaImpostoPIS(doCalculaBasePIS());
  doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
  doCalculaImpostoIPI(doCalculaBaseIPI());
  doCalculaImpostoFcp(base);
  doCalculaImpostoLeiTransparencia();
  doCalculaImpostoRetido();
  // Without the emitter's flag, the lookup function or a non-zero indicator for the CCLASSTRIB,
  // the IBS/CBS columns and V_ITEM are left as they are.
  if (fContexto.fPreencheTagsRTC && fFontes.fIndicadorIbsCbs) {
    const std::optional<int> indicador = fFontes.fIndicadorIbsCbs(fItem.CCLASSTRIB);
    if (indicador.value_or(0) != 0) {
      fItem.doGrava(C::IBSCBS_V_BC, doCalculaValorTotal());
      doCalculaIbsMun();
      doCalculaIbsUf();
      doCalculaCbs();
      doCalculaVItem();
    }
  }
}

// Runs exactly one trigger per call. The return check is made per case: gcValores, the Simples
// credit, DIFAL and the IBS/CBS triggers run in a return as well.
void TCalculoItem::doExecutaGatilho(TGatilhoCalculo aGatilho, const QString &aBaseIpiDigitada) {
  // In a return the typed tax values stand: these exits compute nothing.
  const bool devolucao = fContexto.IsDevolucao();
  switch (aGatilho) {
  case TGatilhoCalculo::gcValores:
    doCalculaValorProduto();
    break;
  case TGatilhoCalculo::gcIcms:
    if (devolucao) break;
    // This is the only trigger that looks at INCIDE_IPI_NO_ICMS; the IPI it may add is the amount
    // already stored in the item.
    doCalculaImpostoIcms(int(fItem[C::INCIDE_IPI_NO_ICMS]) == 1 ? doCalculaBaseIcmsComIPI()
                                                                 : doCalculaBaseIcms());
    break;
  case TGatilhoCalculo::gcIcmsCsosn900:
    if (!devolucao) doCalculaImpostoIcms(doCalculaBaseIcms());
    break;
  case TGatilhoCalculo::gcIcmsST:
    if (!devolucao) doCalculaImpostoIcmsST(doCalculaBaseIcms());
    break;
  case TGatilhoCalculo::gcCreditoSimples:
    doCalculaCreditoSimplesNacional(doCalculaBaseIcms());
    break;
  case TGatilhoCalculo::gcIpi: {
    if (devolucao) break;
    const QString texto = aBaseIpiDigitada.trimmed();
    bool ok = false;
    // Brazilian notation is tried first, so "1.234" means 1234 and "1.234,56" means 1234.56. Text
    // it rejects, such as "1234.56", is then read with a decimal point. Blank text fails both and
    // raises, so this trigger needs a typed base.
    double base = QLocale(QLocale::Portuguese, QLocale::Brazil).toDouble(texto, &ok);
    if (!ok) base = QLocale::c().toDouble(texto, &ok);
    if (!ok)
      throw EVelarix(QStringLiteral("'%1' não é um valor numérico válido.").arg(aBaseIpiDigitada));
    doCalculaImpostoIPI(base);
    break;
  }
  case TGatilhoCalculo::gcPisCofins:
    if (devolucao) break;
    doCalculaImpostoPIS(doCalculaBasePIS());
    doCalculaImpostoCOFINS(doCalculaBaseCOFINS());
    break;
  case TGatilhoCalculo::gcDifal:
    doCalculaDilfalBaseSimples();
    break;
  case TGatilhoCalculo::gcDifalBaseDupla:
    doCalculaDilfalBaseDupla();
    break;
  case TGatilhoCalculo::gcIbsMun:
    doCalculaIbsMun();
    break;
  case TGatilhoCalculo::gcIbsUf:
    doCalculaIbsUf();
    break;
  case TGatilhoCalculo::gcCbs:
    doCalculaCbs();
    break;
  // Works from the stored IBSCBS_V_BC without rewriting it or asking for the indicator, so a base
  // entered by hand is respected.
  case TGatilhoCalculo::gcRecalcularIbsCbs:
    doCalculaIbsMun();
    doCalculaIbsUf();
    doCalculaCbs();
    doCalculaVItem();
    break;
  }
}
