// Item tax calculation: a table of full recalculations, each checked to the cent, then the
// single calculations the item window's triggers run (DIFAL, IBS/CBS, the return rule, the
// IPI base text), each worked out from the rules by hand in the comments.
#include "core/Helper.Excecao.h"
#include "issuing/Calculo.Item.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using C = TItemCalculo;
using TValores = std::vector<std::pair<C::TColuna, double>>;

// Within a millionth of a cent: results carry only the noise of one subtraction.
constexpr double kTolerancia = 1e-9;

TItemCalculo Item(const TValores &aValores, const QString &aNcm = QString(),
                  const QString &aCClassTrib = QString()) {
  TItemCalculo item;
  for (const auto &[coluna, valor] : aValores)
    item.doDefine(coluna, valor);
  item.NCM_TEMP = aNcm;
  item.CCLASSTRIB = aCClassTrib;
  return item;
}

TContextoCalculo Contexto(int aCrt, int aFinalidade = 0, int aFrete = 0, bool aReforma = false) {
  TContextoCalculo c;
  c.fEnquadramentoEmpresa = aCrt - 1;
  c.fFinalidadeNotaFiscal = aFinalidade;
  c.fModalidadeFrete = aFrete;
  c.fPreencheTagsRTC = aReforma;
  return c;
}

void ConfereValores(const TItemCalculo &aItem, const TValores &aEsperado, const char *aCaso) {
  for (const auto &[coluna, valor] : aEsperado)
    EXPECT_NEAR(aItem[coluna], valor, kTolerancia)
        << aCaso << ": " << C::NomeColuna(coluna).toStdString();
}

// IBPT table of the tests: a code with two rows (the first wins) and a plain one.
TFontesCalculo Fontes(const TTabelaIbptCalculo &aIbpt, std::optional<int> aIndicadorIbsCbs) {
  TFontesCalculo f;
  f.fLocalizaIbpt = [&aIbpt](const QString &aNcm) { return aIbpt.doLocaliza(aNcm); };
  f.fIndicadorIbsCbs = [aIndicadorIbsCbs](const QString &) { return aIndicadorIbsCbs; };
  return f;
}

TTabelaIbptCalculo TabelaIbpt() {
  TTabelaIbptCalculo t;
  t.doAdiciona(QStringLiteral("22030000"), {13.45, 15.45, 18.0, 0.0});
  t.doAdiciona(QStringLiteral("22030000"), {99, 99, 99, 99}); // second row of the code: ignored
  t.doAdiciona(QStringLiteral("84713012"), {10.01, 12.83, 7.0, 1.5});
  return t;
}

struct TCasoRecalculo {
  const char *nome;
  TContextoCalculo contexto;
  TProdutoCalculo produto;
  TValores item;
  TValores esperado;
  QString ncm{};
  QString cclasstrib{};
  std::optional<int> indicadorIbsCbs{};
};

TProdutoCalculo Produto(std::initializer_list<std::pair<const char *, double>> aValores) {
  TProdutoCalculo p;
  p.doLer([&](const QString &aColuna) -> QVariant {
    for (const auto &[nome, valor] : aValores)
      if (aColuna == QLatin1String(nome)) return valor;
    return {};
  });
  return p;
}

void PrintTo(const TCasoRecalculo &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class RecalculoItem : public ::testing::TestWithParam<TCasoRecalculo> {};

TEST_P(RecalculoItem, ToTheCent) {
  const TCasoRecalculo &caso = GetParam();
  const TTabelaIbptCalculo ibpt = TabelaIbpt();
  TItemCalculo item = Item(caso.item, caso.ncm, caso.cclasstrib);
  TCalculoItem(item, caso.produto, caso.contexto, Fontes(ibpt, caso.indicadorIbsCbs))
      .doCalculaValorProduto();
  ConfereValores(item, caso.esperado, caso.nome);
}

const TCasoRecalculo kCasos[] = {
    // ABNT: 30.015 keeps 1 (odd) and rounds up.
    {"abnt_metade_digito_impar_sobe",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 3}, {C::VL_UNITARIO, 10.005}},
     {{C::SUB_TOTAL, 30.02}, {C::VL_TOTAL, 30.02}}},
    // ABNT: 10.025 keeps 2 (even) and rounds down; the total 10.02 + 0.125 = 10.145 keeps 4.
    {"abnt_metade_digito_par_desce",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 10.025}, {C::VL_SEGURO, 0.125}},
     {{C::SUB_TOTAL, 10.02}, {C::VL_TOTAL, 10.14}}},
    // 10.025001: the rest beyond the half exceeds the tolerance, so it rounds up.
    {"abnt_acima_da_metade_sobe",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 10.025001}},
     {{C::SUB_TOTAL, 10.03}}},
    // Above 9x10^7: 3 x 33,333,333.3333 = 99,999,999.9999 rounds to 100,000,000.00.
    {"abnt_acima_de_noventa_milhoes",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 3}, {C::VL_UNITARIO, 33333333.3333}},
     {{C::SUB_TOTAL, 100000000.00}, {C::VL_TOTAL, 100000000.00}}},
    // A half cent on an amount over 65,536: 88,783.275 keeps 7 (odd) and rounds up.
    {"abnt_metade_valor_alto_sobe",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 88783.275}},
     {{C::SUB_TOTAL, 88783.28}}},
    // 0.8079 x 33.3519 = 26.94500001: the rest 0.00000001 is 0.0001 of the second deciding
    // digit, beyond the tolerance, so the even 4 still rounds up.
    {"abnt_resto_relativo_ao_segundo_digito",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 0.8079}, {C::VL_UNITARIO, 33.3519}},
     {{C::SUB_TOTAL, 26.95}}},
    // Truncation in the shipped build: 1.65 % of 1235.69 = 20.388885 gives 20.38; COFINS of
    // three units at 42.50 at 7.6 % = 9.69; a Simples credit of 1.57 % on 100 gives 1.57.
    {"truncamento_pis_1_65",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1235.69}, {C::PIS_ALIQUOTA, 1.65},
      {C::COFINS_ALIQUOTA, 7.6}},
     {{C::PIS_VIMPOSTO, 20.38}, {C::COFINS_VIMPOSTO, 93.91}}},
    {"truncamento_cofins_tres_unidades",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 3}, {C::VL_UNITARIO, 42.50}, {C::COFINS_ALIQUOTA, 7.6}},
     {{C::COFINS_VBASE, 127.50}, {C::COFINS_VIMPOSTO, 9.69}}},
    // ICMS 12.25 x 18 % = 2.205 (kept 0, even: down); 12.75 x 18 % = 2.295 (kept 9: up).
    {"icms_abnt_metade_par",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 12.25}, {C::ICMS_ALIQUOTA, 18}},
     {{C::ICMS_VBASE, 12.25}, {C::ICMS_VIMPOSTO, 2.20}}},
    {"icms_abnt_metade_impar",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 12.75}, {C::ICMS_ALIQUOTA, 18}},
     {{C::ICMS_VIMPOSTO, 2.30}}},
    // Truncation sees 15 significant digits: freight 0.1 + insurance 0.2 form an ICMS base of
    // 0.3; COFINS 7.6 % of 15.00 is 1.1399999999999999 in binary: it is 1.14, not 1.13; PIS
    // 3 % of 22.00 is 0.66, not 0.65.
    {"truncamento_ruido_binario",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 0}, {C::VL_FRETE, 0.1}, {C::VL_SEGURO, 0.2},
      {C::ICMS_ALIQUOTA, 10}},
     {{C::VL_TOTAL, 0.3}, {C::ICMS_VBASE, 0.3}, {C::ICMS_VIMPOSTO, 0.03}}},
    {"truncamento_cofins_1_14",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 15}, {C::COFINS_ALIQUOTA, 7.6}},
     {{C::COFINS_VBASE, 15}, {C::COFINS_VIMPOSTO, 1.14}}},
    {"truncamento_pis_0_66",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 2}, {C::VL_UNITARIO, 11}, {C::PIS_ALIQUOTA, 3}},
     {{C::PIS_VBASE, 22}, {C::PIS_VIMPOSTO, 0.66}}},
    // Sub-total 10 x 12.50 = 125; base = T((125 - 5) x 100 % + 10 freight) = 130;
    // reduction 33.33 %: 130 - 43.329 = 86.671 -> R 86.67; ICMS R(86.67 x 18 %) = R(15.6006)
    // = 15.60; deferred T(15.60 x 33.33 %) = T(5.19948) = 5.19; ICMS left 10.41.
    {"icms_reducao_e_diferimento",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 10},
      {C::VL_UNITARIO, 12.5},
      {C::VL_DESCONTO, 5},
      {C::VL_FRETE, 10},
      {C::REDUCAO_BC_ICMS, 33.33},
      {C::ICMS_ALIQUOTA, 18},
      {C::ALIQUOTA_ICMS_DIFERIMENTO, 33.33}},
     {{C::SUB_TOTAL, 125},
      {C::VL_TOTAL, 130},
      {C::ICMS_VBASE, 86.67},
      {C::ICMS_VIMPOSTO, 10.41},
      {C::VIMPOSTO_ICMS_DIFERIMENTO, 5.19}}},
    // Product base 60 %: T((200 - 20) x 60 % + 7.77) = T(115.77) = 115.77.
    {"icms_base_percentual_do_produto",
     Contexto(3),
     Produto({{"ICMS_BASE", 60}}),
     {{C::QUANTIDADE, 4},
      {C::VL_UNITARIO, 50},
      {C::VL_DESCONTO, 20},
      {C::VL_OUTROS, 7.77},
      {C::ICMS_ALIQUOTA, 12}},
     {{C::ICMS_VBASE, 115.77}, {C::ICMS_VIMPOSTO, 13.89}}},
    // Rate 0: no ICMS even with a deferral rate; old values are cleared.
    {"icms_aliquota_zero_com_diferimento",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 100},
      {C::ALIQUOTA_ICMS_DIFERIMENTO, 50},
      {C::ICMS_VBASE, 77},
      {C::ICMS_VIMPOSTO, 7},
      {C::VIMPOSTO_ICMS_DIFERIMENTO, 3}},
     {{C::ICMS_VBASE, 0}, {C::ICMS_VIMPOSTO, 0}, {C::VIMPOSTO_ICMS_DIFERIMENTO, 0}}},
    // B = 1000, own ICMS 180. ST base 100 % x (1000 + 40 %) = 1400, reduced 10 %: T(1260);
    // ST = T(T(1260 x 18 %) - 180) = T(226.80 - 180) = 46.80.
    {"st_com_mva_e_reducao",
     Contexto(3),
     Produto({{"ICMSST_BASE", 100}}),
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 1000},
      {C::ICMS_ALIQUOTA, 18},
      {C::ICMSST_ALIQUOTA, 18},
      {C::ICMSST_MVA, 40},
      {C::REDUCAO_BC_ICMS_ST, 10}},
     {{C::ICMS_VIMPOSTO, 180}, {C::ICMSST_VBASE, 1260}, {C::ICMSST_VIMPOSTO, 46.80}}},
    // ST base 70 % of (333.33 + 45 %) = 338.329950 -> T 338.32; ST T(T(338.32995 x 17 %)
    // - T(333.33 x 12 %)) = T(57.51 - 39.99) = 17.52.
    {"st_base_do_produto_sem_reducao",
     Contexto(3),
     Produto({{"ICMSST_BASE", 70}}),
     {{C::QUANTIDADE, 3},
      {C::VL_UNITARIO, 111.11},
      {C::ICMS_ALIQUOTA, 12},
      {C::ICMSST_ALIQUOTA, 17},
      {C::ICMSST_MVA, 45}},
     {{C::ICMSST_VBASE, 338.32}, {C::ICMSST_VIMPOSTO, 17.52}}},
    // MVA 0: no ST at all, even with an ST rate; earlier values are cleared.
    {"st_mva_zero_sem_st",
     Contexto(3),
     Produto({{"ICMSST_BASE", 100}}),
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 1000},
      {C::ICMSST_ALIQUOTA, 18},
      {C::ICMSST_VBASE, 5},
      {C::ICMSST_VIMPOSTO, 5}},
     {{C::ICMSST_VBASE, 0}, {C::ICMSST_VIMPOSTO, 0}}},
    // Product ST base 0 means no ST (not 100 %).
    {"st_base_produto_zero_sem_st",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1000}, {C::ICMSST_ALIQUOTA, 18}, {C::ICMSST_MVA, 40}},
     {{C::ICMSST_VBASE, 0}, {C::ICMSST_VIMPOSTO, 0}}},
    // Own rate 0: the deduction uses the ST rate. B = 200: own T(36); s = 300; ST = 54 - 36.
    {"st_aliquota_propria_zero",
     Contexto(3),
     Produto({{"ICMSST_BASE", 100}}),
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 200}, {C::ICMSST_ALIQUOTA, 18}, {C::ICMSST_MVA, 50}},
     {{C::ICMS_VIMPOSTO, 0}, {C::ICMSST_VBASE, 300}, {C::ICMSST_VIMPOSTO, 18}}},
    // Own ICMS above the ST tax: s = 50 % x 110 = 55, T(6.60) - 18 < 0 -> no ST to withhold.
    {"st_menor_que_icms_proprio_fica_zero",
     Contexto(3),
     Produto({{"ICMSST_BASE", 50}}),
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 100},
      {C::ICMS_ALIQUOTA, 18},
      {C::ICMSST_ALIQUOTA, 12},
      {C::ICMSST_MVA, 10}},
     {{C::ICMSST_VBASE, 55}, {C::ICMSST_VIMPOSTO, 0}}},
    // Freight by the recipient: ICMS base 100 + 10 + 5 + 3 = 118; PIS/COFINS base
    // T(118 - 10) = 108: PIS T(1.782) = 1.78, COFINS T(8.208) = 8.20.
    {"frete_por_conta_do_destinatario",
     Contexto(3, 0, 1),
     {},
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 100},
      {C::VL_FRETE, 10},
      {C::VL_SEGURO, 5},
      {C::VL_OUTROS, 3},
      {C::ICMS_ALIQUOTA, 12},
      {C::PIS_ALIQUOTA, 1.65},
      {C::COFINS_ALIQUOTA, 7.6}},
     {{C::VL_TOTAL, 118},
      {C::ICMS_VBASE, 118},
      {C::ICMS_VIMPOSTO, 14.16},
      {C::PIS_VBASE, 108},
      {C::PIS_VIMPOSTO, 1.78},
      {C::COFINS_VBASE, 108},
      {C::COFINS_VIMPOSTO, 8.20}}},
    // Same item, freight by the issuer: freight stays in the PIS/COFINS base (118).
    {"frete_por_conta_do_emitente",
     Contexto(3, 0, 0),
     Produto({{"PIS_BASE", 50}}),
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 100},
      {C::VL_FRETE, 10},
      {C::VL_SEGURO, 5},
      {C::VL_OUTROS, 3},
      {C::PIS_ALIQUOTA, 1.65},
      {C::COFINS_ALIQUOTA, 7.6}},
     {{C::PIS_VBASE, 68}, {C::PIS_VIMPOSTO, 1.12}, {C::COFINS_VBASE, 118},
      {C::COFINS_VIMPOSTO, 8.96}}},
    // PIS/COFINS rate cleared after a calculation: the earlier values stay.
    {"pis_cofins_aliquota_zerada_mantem_valores",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 2},
      {C::VL_UNITARIO, 100},
      {C::PIS_VBASE, 100},
      {C::PIS_VIMPOSTO, 1.65},
      {C::COFINS_VBASE, 100},
      {C::COFINS_VIMPOSTO, 7.6}},
     {{C::PIS_VBASE, 100}, {C::PIS_VIMPOSTO, 1.65}, {C::COFINS_VBASE, 100},
      {C::COFINS_VIMPOSTO, 7.6}}},
    // IPI on the sub-total only (no discount, freight): T(200 x 80 %) = 160 -> 10 % = 16.
    {"ipi_sobre_subtotal_com_base_do_produto",
     Contexto(3),
     Produto({{"IPI_BASE", 80}}),
     {{C::QUANTIDADE, 2},
      {C::VL_UNITARIO, 100},
      {C::VL_DESCONTO, 20},
      {C::VL_FRETE, 15},
      {C::IPI_ALIQUOTA, 10}},
     {{C::IPI_VBASE, 160}, {C::IPI_VIMPOSTO, 16}, {C::VL_TOTAL, 195}}},
    // IPI rate 0: the value is cleared, the base column is left alone.
    {"ipi_aliquota_zero",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::IPI_VBASE, 50}, {C::IPI_VIMPOSTO, 5}},
     {{C::IPI_VBASE, 50}, {C::IPI_VIMPOSTO, 0}}},
    // FCP 2 % of 29.00 is 0.58 (0.57999... in binary).
    {"fcp_sobre_base_icms",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 29}, {C::FCP_ALIQUOTA, 2}},
     {{C::FCP_VBASE, 29}, {C::FCP_VIMPOSTO, 0.58}}},
    // Simples Nacional credit on the ICMS base: T(333.33 x 2.56 %) = T(8.533248) = 8.53.
    {"credito_simples_nacional",
     Contexto(1),
     {},
     {{C::QUANTIDADE, 3}, {C::VL_UNITARIO, 111.11}, {C::SN_ALIQCREDITO, 2.56}},
     {{C::SN_VBASE, 333.33}, {C::SN_VCREDITO, 8.53}, {C::ICMS_VIMPOSTO, 0}}},
    {"credito_simples_mei",
     Contexto(4),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::SN_ALIQCREDITO, 1.25}},
     {{C::SN_VBASE, 100}, {C::SN_VCREDITO, 1.25}}},
    // Normal regime: the full recalculation leaves the Simples credit alone.
    {"credito_simples_nao_no_regime_normal",
     Contexto(3),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::SN_ALIQCREDITO, 2}, {C::SN_VBASE, 9}},
     {{C::SN_VBASE, 9}, {C::SN_VCREDITO, 0}}},
    // IBPT 22030000 (first row): national origin 13.45 % + state 18 % of 100.00.
    {"ibpt_origem_nacional",
     Contexto(1),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::ORIGEM, 0}},
     {{C::VAPROXI_IMPOSTO, 31.45}},
     QStringLiteral("22030000")},
    // Imported origin 1: 12.83 % + 7 % + 1.5 % of 333.33 = R(42.77) + R(23.33) + R(5.00).
    {"ibpt_origem_importada",
     Contexto(1),
     {},
     {{C::QUANTIDADE, 3}, {C::VL_UNITARIO, 111.11}, {C::ORIGEM, 1}},
     {{C::VAPROXI_IMPOSTO, 71.10}},
     QStringLiteral("84713012")},
    {"ibpt_ncm_sem_linha",
     Contexto(1),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::VAPROXI_IMPOSTO, 9}},
     {{C::VAPROXI_IMPOSTO, 0}},
     QStringLiteral("99999999")},
    // An item read back from the database has no NCM_TEMP: no approximate tax.
    {"ibpt_item_reaberto_sem_ncm",
     Contexto(1),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::VAPROXI_IMPOSTO, 31.45}},
     {{C::VAPROXI_IMPOSTO, 0}}},
    // Retained ST per unit x quantity: 5.00 x 4, 1.25 x 4, R(0.333 x 4 = 1.332).
    {"st_retido_por_quantidade",
     Contexto(1),
     Produto({{"ICMSST_RETVALOR_BASE", 5},
              {"ICMSST_RETIDO_ANTERIORMENTE", 1.25},
              {"ICMSST_SUBSTITUTO", 0.333}}),
     {{C::QUANTIDADE, 4}, {C::VL_UNITARIO, 10}, {C::ICMSST_RETVALOR_BASE, 20}},
     {{C::ICMSST_RETVALOR_BASE, 20},
      {C::ICMSSTRET_RETIDO_ANTERIORMENTE, 5},
      {C::ICMSSTRET_SUBSTITUTO, 1.33}}},
    // In a return the retained values typed from the original invoice stand.
    {"st_retido_em_devolucao_fica_digitado",
     Contexto(1, 3),
     Produto({{"ICMSST_RETVALOR_BASE", 5}}),
     {{C::QUANTIDADE, 4},
      {C::VL_UNITARIO, 10},
      {C::ICMSST_RETVALOR_BASE, 7.5},
      {C::ICMSSTRET_SUBSTITUTO, 1.1}},
     {{C::ICMSST_RETVALOR_BASE, 7.5}, {C::ICMSSTRET_SUBSTITUTO, 1.1}}},
    // Complementary invoice: ICMS on the typed base (T(333.33 x 18 %) = T(59.9994) = 59.99),
    // PIS on the typed base.
    {"complementar_usa_base_digitada",
     Contexto(3, 1),
     {},
     {{C::QUANTIDADE, 0},
      {C::VL_UNITARIO, 0},
      {C::ICMS_VBASE, 333.33},
      {C::ICMS_ALIQUOTA, 18},
      {C::PIS_VBASE, 50},
      {C::PIS_ALIQUOTA, 1.65}},
     {{C::ICMS_VBASE, 333.33},
      {C::ICMS_VIMPOSTO, 59.99},
      {C::PIS_VBASE, 50},
      {C::PIS_VIMPOSTO, 0.82}}},
    // Reform on, rule with IBS/CBS group: base = item total 1000.
    // Municipal 0.1 %, reduction 60 %: e = R(0.04) = 0.04, v = 0.40, deferral 50 %: 0.20/0.20.
    // State 0.1 %: 1.00. CBS 0.9 % reduced 60 %: e 0.36, 3.60. vIBS = 0.20 + 1.00.
    // vItem = 1000 + PIS T(16.50) + COFINS T(76.00).
    {"ibs_cbs_reducao_e_diferimento",
     Contexto(3, 0, 0, true),
     {},
     {{C::QUANTIDADE, 1},
      {C::VL_UNITARIO, 1000},
      {C::PIS_ALIQUOTA, 1.65},
      {C::COFINS_ALIQUOTA, 7.6},
      {C::IBSCBS_P_MUN, 0.1},
      {C::IBSCBS_P_RED_MUN, 60},
      {C::IBSCBS_P_DIF_MUN, 50},
      {C::IBSCBS_P_UF, 0.1},
      {C::IBSCBS_P_FED, 0.9},
      {C::IBSCBS_P_RED_FED, 60}},
     {{C::IBSCBS_V_BC, 1000},
      {C::IBSCBS_P_ALIQ_EFET_MUN, 0.04},
      {C::IBSCBS_V_DIF_MUN, 0.20},
      {C::IBSCBS_V_MUN, 0.20},
      {C::IBSCBS_V_UF, 1.00},
      {C::IBSCBS_V_DIF_UF, 0},
      {C::IBSCBS_P_ALIQ_EFET_FED, 0.36},
      {C::IBSCBS_V_FED, 3.60},
      {C::IBSCBS_V_IBS, 1.20},
      {C::V_ITEM, 1092.50}},
     QString(),
     QStringLiteral("000001"),
     1},
    // Deferral without reduction: CBS 0.9 % of 1234.56 = R(11.11104) = 11.11; deferred
    // R(1234.56 x 0.9 % x 40 %) = R(4.444416) = 4.44; left 6.67.
    {"cbs_diferimento_sem_reducao",
     Contexto(3, 0, 0, true),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1234.56}, {C::IBSCBS_P_FED, 0.9},
      {C::IBSCBS_P_DIF_FED, 40}},
     {{C::IBSCBS_V_FED, 6.67}, {C::IBSCBS_V_DIF_FED, 4.44}, {C::V_ITEM, 1234.56}},
     QString(),
     QStringLiteral("000001"),
     1},
    // The rule says no IBS/CBS group: nothing of the reform is computed.
    {"ibs_cbs_regra_sem_grupo",
     Contexto(3, 0, 0, true),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1000}, {C::IBSCBS_P_UF, 0.1}, {C::IBSCBS_V_BC, 7}},
     {{C::IBSCBS_V_BC, 7}, {C::IBSCBS_V_UF, 0}},
     QString(),
     QStringLiteral("410999"),
     0},
    // The emitter does not fill the reform groups.
    {"ibs_cbs_sem_reforma",
     Contexto(3, 0, 0, false),
     {},
     {{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1000}, {C::IBSCBS_P_UF, 0.1}},
     {{C::IBSCBS_V_BC, 0}, {C::IBSCBS_V_UF, 0}},
     QString(),
     QStringLiteral("000001"),
     1},
};

INSTANTIATE_TEST_SUITE_P(Casos, RecalculoItem, ::testing::ValuesIn(kCasos),
                         [](const auto &aInfo) { return std::string(aInfo.param.nome); });

// ---- single calculations and triggers ------------------------------------------------------

class CalculoItem : public ::testing::Test {
protected:
  TCalculoItem Calculo(TItemCalculo &aItem, const TContextoCalculo &aContexto,
                       const TProdutoCalculo &aProduto = {}) {
    return TCalculoItem(aItem, aProduto, aContexto, fFontes);
  }
  TFontesCalculo fFontes;
};

TEST_F(CalculoItem, DifalSingleBase) {
  // dest R(18 % x 1000) = 180; diff R(180 - 12 % x 1000) = 60; share 100 % -> 60.
  TItemCalculo item = Item({{C::QUANTIDADE, 1},
                            {C::VL_UNITARIO, 1000},
                            {C::SUB_TOTAL, 1000},
                            {C::V_BC_UF_DEST, 1000},
                            {C::P_ICMS_UF_DEST, 18},
                            {C::P_ICMS_INTER, 12},
                            {C::P_ICMS_INTER_PART, 100},
                            {C::V_ICMS_UF_REMET, 4}});
  Calculo(item, Contexto(3)).doExecutaGatilho(TGatilhoCalculo::gcDifal);
  ConfereValores(item, {{C::V_ICMS_UF_DEST, 60}, {C::V_ICMS_UF_REMET, 0}}, "difal");

  // Interstate rate above the destination rate: 0, never negative.
  item.doDefine(C::P_ICMS_INTER, 20);
  Calculo(item, Contexto(3)).doCalculaDilfalBaseSimples();
  EXPECT_EQ(item[C::V_ICMS_UF_DEST], 0);

  // dest R(17 % x 850.55) = R(144.5935) = 144.59; diff R(144.59 - 7 % x 1000) = 74.59;
  // share 40 %: R(29.836) = 29.84.
  item.doDefine(C::P_ICMS_INTER, 7);
  item.doDefine(C::P_ICMS_UF_DEST, 17);
  item.doDefine(C::V_BC_UF_DEST, 850.55);
  item.doDefine(C::P_ICMS_INTER_PART, 40);
  Calculo(item, Contexto(3)).doCalculaDilfalBaseSimples();
  EXPECT_NEAR(item[C::V_ICMS_UF_DEST], 29.84, kTolerancia);
}

TEST_F(CalculoItem, DifalDoubleBase) {
  // inter = R(1000 x 12 %) = 120; base2 = R(880 / 0.82) = R(1073.1707) = 1073.17;
  // value = R(18 % x 1073.17) - 120 = R(193.1706) - 120 = 73.17.
  TItemCalculo item = Item({{C::QUANTIDADE, 1},
                            {C::VL_UNITARIO, 1000},
                            {C::V_BC_UF_DEST, 1000},
                            {C::P_ICMS_UF_DEST, 18},
                            {C::P_ICMS_INTER, 12},
                            {C::P_ICMS_INTER_PART, 100}});
  Calculo(item, Contexto(3)).doExecutaGatilho(TGatilhoCalculo::gcDifalBaseDupla);
  ConfereValores(item,
                 {{C::V_ICMS_UF_DEST, 73.17},
                  {C::V_ICMS_UF_REMET, 0},
                  {C::V_BC_UF_DEST, 1000},
                  {C::P_ICMS_INTER_PART, 100}},
                 "difal base dupla");

  // Destination rate below the interstate one: 0.
  item.doDefine(C::P_ICMS_UF_DEST, 4);
  Calculo(item, Contexto(3)).doCalculaDilfalBaseDupla();
  EXPECT_EQ(item[C::V_ICMS_UF_DEST], 0);

  // A destination rate of 100 % leaves no base: refused instead of an infinite value.
  item.doDefine(C::P_ICMS_UF_DEST, 100);
  EXPECT_THROW(Calculo(item, Contexto(3)).doCalculaDilfalBaseDupla(), EVelarix);
  EXPECT_EQ(item[C::V_ICMS_UF_DEST], 0);
}

TEST_F(CalculoItem, DifalWithoutAnyValueChangesNothing) {
  TItemCalculo item = Item({{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 1000}, {C::V_ICMS_UF_DEST, 5},
                            {C::V_ICMS_UF_REMET, 2}});
  Calculo(item, Contexto(3)).doCalculaDilfalBaseSimples();
  Calculo(item, Contexto(3)).doCalculaDilfalBaseDupla();
  EXPECT_EQ(item[C::V_ICMS_UF_DEST], 5);
  EXPECT_EQ(item[C::V_ICMS_UF_REMET], 2);
  EXPECT_TRUE(item.fGravadas.none());
}

TEST_F(CalculoItem, IbsGroupResetsWhenTheBaseIsZero) {
  TItemCalculo item = Item({{C::IBSCBS_V_BC, 0},
                            {C::IBSCBS_P_MUN, 0.1},
                            {C::IBSCBS_P_ALIQ_EFET_MUN, 0.04},
                            {C::IBSCBS_V_MUN, 0.4},
                            {C::IBSCBS_V_DIF_MUN, 0.2},
                            {C::IBSCBS_V_UF, 1},
                            {C::IBSCBS_V_IBS, 1.4},
                            {C::IBSCBS_V_FED, 9},
                            {C::IBSCBS_P_ALIQ_EFET_FED, 0.36}});
  Calculo(item, Contexto(3)).doCalculaIbsMun();
  ConfereValores(item,
                 {{C::IBSCBS_P_ALIQ_EFET_MUN, 0},
                  {C::IBSCBS_V_MUN, 0},
                  {C::IBSCBS_V_DIF_MUN, 0},
                  {C::IBSCBS_V_IBS, 0},
                  {C::IBSCBS_V_UF, 1}},
                 "mun");
  // The CBS reset clears only its own group.
  item.doDefine(C::IBSCBS_V_IBS, 1);
  Calculo(item, Contexto(3)).doCalculaCbs();
  ConfereValores(item, {{C::IBSCBS_V_FED, 0}, {C::IBSCBS_P_ALIQ_EFET_FED, 0}, {C::IBSCBS_V_IBS, 1}},
                 "cbs");
}

TEST_F(CalculoItem, IbsStateTotalAddsTheMunicipalValue) {
  // State IBS 0.1 % of 1000 reduced 50 %: e = 0.05, v = 0.50; vIBS = 0.30 (mun) + 0.50.
  TItemCalculo item = Item({{C::IBSCBS_V_BC, 1000},
                            {C::IBSCBS_P_UF, 0.1},
                            {C::IBSCBS_P_RED_UF, 50},
                            {C::IBSCBS_V_MUN, 0.3}});
  Calculo(item, Contexto(3)).doExecutaGatilho(TGatilhoCalculo::gcIbsUf);
  ConfereValores(item,
                 {{C::IBSCBS_P_ALIQ_EFET_UF, 0.05}, {C::IBSCBS_V_UF, 0.5}, {C::IBSCBS_V_IBS, 0.8}},
                 "uf");
}

TEST_F(CalculoItem, IbsDeferralClearedLeavesNoDeferredValue) {
  TItemCalculo item = Item({{C::IBSCBS_V_BC, 1000},
                            {C::IBSCBS_P_MUN, 0.1},
                            {C::IBSCBS_P_RED_MUN, 60},
                            {C::IBSCBS_P_DIF_MUN, 50}});
  Calculo(item, Contexto(3)).doCalculaIbsMun();
  EXPECT_NEAR(item[C::IBSCBS_V_DIF_MUN], 0.2, kTolerancia);
  // The operator clears the deferral: the full 0.40 is due and nothing is deferred.
  item.doDefine(C::IBSCBS_P_DIF_MUN, 0);
  Calculo(item, Contexto(3)).doCalculaIbsMun();
  ConfereValores(item, {{C::IBSCBS_V_MUN, 0.4}, {C::IBSCBS_V_DIF_MUN, 0}, {C::IBSCBS_V_IBS, 0.4}},
                 "sem diferimento");
}

TEST_F(CalculoItem, RecalcularIbsCbsButtonRunsWithoutTheRule) {
  // The button needs no rule row and no reform flag: base typed 500.
  TItemCalculo item = Item({{C::QUANTIDADE, 1},
                            {C::VL_UNITARIO, 600},
                            {C::SUB_TOTAL, 600},
                            {C::IBSCBS_V_BC, 500},
                            {C::IBSCBS_P_UF, 0.1},
                            {C::IBSCBS_P_FED, 0.9},
                            {C::PIS_VIMPOSTO, 3.3}});
  Calculo(item, Contexto(3)).doExecutaGatilho(TGatilhoCalculo::gcRecalcularIbsCbs);
  ConfereValores(item,
                 {{C::IBSCBS_V_UF, 0.5}, {C::IBSCBS_V_FED, 4.5}, {C::IBSCBS_V_IBS, 0.5},
                  {C::V_ITEM, 603.3}},
                 "botao");
}

TEST_F(CalculoItem, IcmsTriggerIncludesIpiWhenTicked) {
  // Base with IPI: T(1000 + 100) = 1100 -> ICMS 198; unticked: 1000 -> 180.
  TItemCalculo item = Item({{C::QUANTIDADE, 1},
                            {C::VL_UNITARIO, 1000},
                            {C::ICMS_ALIQUOTA, 18},
                            {C::IPI_VIMPOSTO, 100},
                            {C::INCIDE_IPI_NO_ICMS, 1}});
  Calculo(item, Contexto(3)).doExecutaGatilho(TGatilhoCalculo::gcIcms);
  EXPECT_NEAR(item[C::ICMS_VBASE], 1100, kTolerancia);
  EXPECT_NEAR(item[C::ICMS_VIMPOSTO], 198, kTolerancia);
  // The CSOSN 900 exit and the full recalculation never add the IPI.
  Calculo(item, Contexto(1)).doExecutaGatilho(TGatilhoCalculo::gcIcmsCsosn900);
  EXPECT_NEAR(item[C::ICMS_VBASE], 1000, kTolerancia);
  item.doDefine(C::ICMS_VBASE, 0);
  Calculo(item, Contexto(3)).doCalculaValorProduto();
  EXPECT_NEAR(item[C::ICMS_VBASE], 1000, kTolerancia);
}

TEST_F(CalculoItem, ReturnKeepsTypedTaxesOnTheirExits) {
  const TValores digitados = {{C::QUANTIDADE, 1},
                              {C::VL_UNITARIO, 100},
                              {C::ICMS_ALIQUOTA, 18},
                              {C::ICMS_VBASE, 50},
                              {C::ICMS_VIMPOSTO, 9},
                              {C::ICMSST_VBASE, 70},
                              {C::ICMSST_VIMPOSTO, 3.6},
                              {C::IPI_VIMPOSTO, 2},
                              {C::PIS_ALIQUOTA, 1.65},
                              {C::PIS_VBASE, 50},
                              {C::PIS_VIMPOSTO, 0.82},
                              {C::SN_ALIQCREDITO, 2}};
  TItemCalculo item = Item(digitados);
  TCalculoItem calculo = Calculo(item, Contexto(1, 3), Produto({{"ICMSST_BASE", 100}}));
  for (TGatilhoCalculo g : {TGatilhoCalculo::gcIcms, TGatilhoCalculo::gcIcmsCsosn900,
                            TGatilhoCalculo::gcIcmsST, TGatilhoCalculo::gcPisCofins})
    calculo.doExecutaGatilho(g);
  calculo.doExecutaGatilho(TGatilhoCalculo::gcIpi, QStringLiteral("100"));
  ConfereValores(item, digitados, "devolucao");
  // The Simples credit exit still runs.
  calculo.doExecutaGatilho(TGatilhoCalculo::gcCreditoSimples);
  EXPECT_NEAR(item[C::SN_VCREDITO], 2, kTolerancia);
}

TEST_F(CalculoItem, IpiTriggerTakesTheTypedBase) {
  TItemCalculo item = Item({{C::QUANTIDADE, 1}, {C::VL_UNITARIO, 100}, {C::IPI_ALIQUOTA, 5}});
  TCalculoItem calculo = Calculo(item, Contexto(3));
  calculo.doExecutaGatilho(TGatilhoCalculo::gcIpi, QStringLiteral("1.234,56"));
  EXPECT_NEAR(item[C::IPI_VBASE], 1234.56, kTolerancia);
  EXPECT_NEAR(item[C::IPI_VIMPOSTO], 61.72, kTolerancia); // T(61.728)
  calculo.doExecutaGatilho(TGatilhoCalculo::gcIpi, QStringLiteral("80.5"));
  EXPECT_NEAR(item[C::IPI_VIMPOSTO], 4.02, kTolerancia); // T(4.025)
  for (const char *texto : {"", "abc", "12,3x"}) {
    try {
      calculo.doExecutaGatilho(TGatilhoCalculo::gcIpi, QString::fromLatin1(texto));
      ADD_FAILURE() << "aceitou " << texto;
    } catch (const EVelarix &e) {
      EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("não é um valor numérico válido")));
    }
  }
}

TEST_F(CalculoItem, PisCofinsTriggerRecomputesBothBases) {
  // Freight by the recipient again on the exit: T(100 + 10 - 10) = 100.
  TItemCalculo item = Item({{C::QUANTIDADE, 1},
                            {C::VL_UNITARIO, 100},
                            {C::SUB_TOTAL, 100},
                            {C::VL_FRETE, 10},
                            {C::PIS_ALIQUOTA, 0.65},
                            {C::COFINS_ALIQUOTA, 3}});
  Calculo(item, Contexto(3, 0, 1)).doExecutaGatilho(TGatilhoCalculo::gcPisCofins);
  ConfereValores(item,
                 {{C::PIS_VBASE, 100}, {C::PIS_VIMPOSTO, 0.65}, {C::COFINS_VBASE, 100},
                  {C::COFINS_VIMPOSTO, 3}},
                 "pis/cofins");
}

TEST_F(CalculoItem, RetainedStIsComputedAfreshOnEveryRecalculation) {
  const TProdutoCalculo produto = Produto({{"ICMSST_RETVALOR_BASE", 5}});
  TItemCalculo item = Item({{C::QUANTIDADE, 4}, {C::VL_UNITARIO, 10}});
  Calculo(item, Contexto(1), produto).doExecutaGatilho(TGatilhoCalculo::gcValores);
  EXPECT_NEAR(item[C::ICMSST_RETVALOR_BASE], 20, kTolerancia);
  Calculo(item, Contexto(1), produto).doExecutaGatilho(TGatilhoCalculo::gcValores);
  EXPECT_NEAR(item[C::ICMSST_RETVALOR_BASE], 20, kTolerancia);
}

TEST(ItemCalculoColunas, ReadAndWriteBackByName) {
  QVariantMap linha{{"QUANTIDADE", 2},
                    {"VL_UNITARIO", QStringLiteral("12.5")},
                    {"NCM_TEMP", QStringLiteral(" 22030000 ")},
                    {"CCLASSTRIB", QStringLiteral("000001")},
                    {"PIS_ALIQUOTA", QVariant()}};
  TItemCalculo item;
  item.doLer([&](const QString &c) { return linha.value(c); });
  EXPECT_EQ(item[C::QUANTIDADE], 2);
  EXPECT_EQ(item[C::VL_UNITARIO], 12.5);
  EXPECT_EQ(item[C::PIS_ALIQUOTA], 0);
  EXPECT_EQ(item.NCM_TEMP, QStringLiteral("22030000"));
  TCalculoItem(item, {}, Contexto(3)).doCalculaValorProduto();
  QVariantMap gravadas;
  item.doGravarResultados([&](const QString &c, const QVariant &v) { gravadas.insert(c, v); });
  EXPECT_EQ(gravadas.value("SUB_TOTAL").toDouble(), 25);
  EXPECT_EQ(gravadas.value("VL_TOTAL").toDouble(), 25);
  // Inputs and columns the calculation did not touch are not handed back.
  EXPECT_FALSE(gravadas.contains("QUANTIDADE"));
  EXPECT_FALSE(gravadas.contains("PIS_VBASE"));
  EXPECT_FALSE(gravadas.contains("V_ICMS_UF_DEST"));
  EXPECT_EQ(C::ColunaPorNome("ICMS_VIMPOSTO"), C::ICMS_VIMPOSTO);
  EXPECT_FALSE(C::ColunaPorNome("XYZ").has_value());
}

} // namespace
