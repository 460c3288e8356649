// Speed of the item tax calculation: the full recalculation of one item with every group in
// play (aim: 20 us or less), and a quantity change in a 990-item invoice: the item is read
// from the in-memory item table, recalculated, written back and the header totals summed
// again over all rows (aim: well under the 50 ms the screen may take).
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Item.h"
#include "issuing/Calculo.Totais.h"

#include <benchmark/benchmark.h>

namespace {

using C = TItemCalculo;

// Inputs only; the results are left to the calculation. Quantity 3 at 111.11 gives a sub-total of
// 333.33, and discount 5, freight 10, insurance 2.5 and other costs 1.25 bring the item total to
// 342.08. Rates left at zero skip tax steps, so a shorter list would measure less work.
TItemCalculo ItemCompleto() {
  TItemCalculo item;
  const std::pair<C::TColuna, double> valores[] = {
      {C::QUANTIDADE, 3},          {C::VL_UNITARIO, 111.11},     {C::VL_DESCONTO, 5},
      {C::VL_FRETE, 10},           {C::VL_SEGURO, 2.5},          {C::VL_OUTROS, 1.25},
      {C::ICMS_ALIQUOTA, 18},      {C::REDUCAO_BC_ICMS, 33.33},  {C::ALIQUOTA_ICMS_DIFERIMENTO, 20},
      {C::ICMSST_ALIQUOTA, 18},    {C::ICMSST_MVA, 40},          {C::REDUCAO_BC_ICMS_ST, 10},
      {C::FCP_ALIQUOTA, 2},        {C::IPI_ALIQUOTA, 5},         {C::PIS_ALIQUOTA, 1.65},
      {C::COFINS_ALIQUOTA, 7.6},   {C::IBSCBS_P_MUN, 0.1},       {C::IBSCBS_P_RED_MUN, 60},
      {C::IBSCBS_P_DIF_MUN, 50},   {C::IBSCBS_P_UF, 0.1},        {C::IBSCBS_P_FED, 0.9},
      {C::IBSCBS_P_RED_FED, 30},   {C::IBSCBS_P_DIF_FED, 10}};
  for (const auto &[c, v] : valores)
    item.doDefine(c, v);
  // Has to equal the first code TAmbiente adds to the IBPT table; without a matching row the
  // approximate tax is 0.
  item.NCM_TEMP = QStringLiteral("22030000");
  item.CCLASSTRIB = QStringLiteral("000001");
  return item;
}

// ICMSST_BASE must not be zero, because a product base of 0 means no ST at all. The retained
// values are per unit and get multiplied by the quantity: a retained base of 5 x 3 = 15.
TProdutoCalculo ProdutoCompleto() {
  TProdutoCalculo p;
  p.ICMSST_BASE = 100;
  p.ICMSST_RETVALOR_BASE = 5;
  p.ICMSST_RETIDO_ANTERIORMENTE = 1.25;
  p.ICMSST_SUBSTITUTO = 0.9;
  return p;
}

struct TAmbiente {
  TTabelaIbptCalculo ibpt;
  TFontesCalculo fontes;
  TContextoCalculo contexto;
  TAmbiente() {
    ibpt.doAdiciona(QStringLiteral("22030000"), {13.45, 15.45, 18, 0});
    // A realistic table size: the look-up is a hash, but let it be a full one.
    for (int i = 0; i < 30000; ++i)
      ibpt.doAdiciona(QString::number(10000000 + i * 7), {1, 2, 3, 4});
    // The lambda keeps this, so a copied TAmbiente would still look up in the original's table;
    // both benchmarks build it in place.
    fontes.fLocalizaIbpt = [this](const QString &aNcm) { return ibpt.doLocaliza(aNcm); };
    // Answers 1 for every code; 0 would leave the IBS/CBS group out even with fPreencheTagsRTC on.
    fontes.fIndicadorIbsCbs = [](const QString &) { return std::optional<int>(1); };
    // The value is the CRT less one: 2 is CRT 3, the normal regime, where the Simples credit is
    // not computed.
    contexto.fEnquadramentoEmpresa = 2;
    contexto.fPreencheTagsRTC = true;
  }
};

void BM_RecalculoItem(benchmark::State &aEstado) {
  const TAmbiente ambiente;
  const TProdutoCalculo produto = ProdutoCompleto();
  const TItemCalculo modelo = ItemCompleto();
  for (auto _ : aEstado) {
    // A fresh copy each pass keeps one result from feeding the next; its cost is part of the
    // measured time.
    TItemCalculo item = modelo;
    TCalculoItem(item, produto, ambiente.contexto, ambiente.fontes).doCalculaValorProduto();
    benchmark::DoNotOptimize(item.fValores.data());
  }
}
BENCHMARK(BM_RecalculoItem)->Unit(benchmark::kMicrosecond);

void BM_QuantidadeNaNotaDe990Itens(benchmark::State &aEstado) {
  const TAmbiente ambiente;
  const TProdutoCalculo produto = ProdutoCompleto();
  TTabelaMemoria itens;
  // Added in TColuna order, so that Campo(c) below is the column of TColuna(c); the extra fields
  // have to come after these.
  for (int c = 0; c < C::QtdeColunas; ++c)
    itens.doAdicionaCampo(C::NomeColuna(C::TColuna(c)), QMetaType::Double);
  itens.doAdicionaCampo(QStringLiteral("IPI_VDEVOLUCAO"), QMetaType::Double);
  itens.doAdicionaCampo(QStringLiteral("NCM_TEMP"), QMetaType::QString);
  itens.doAdicionaCampo(QStringLiteral("CCLASSTRIB"), QMetaType::QString);
  itens.doAdicionaCampo(QStringLiteral("DESCRICAO"), QMetaType::QString);
  // Only columns the calculation wrote are handed back, which is why the setup loop stores the
  // inputs in the row separately.
  const auto doGravaLinha = [&](TItemCalculo &aItem) {
    aItem.doGravarResultados([&](const QString &aColuna, const QVariant &aValor) {
      itens.FieldByName(aColuna)->doAtribui(aValor);
    });
  };
  const auto doLeLinha = [&](TItemCalculo &aItem) {
    aItem.doLer([&](const QString &aColuna) {
      const TCampo *campo = itens.FindField(aColuna);
      return campo ? campo->Valor() : QVariant();
    });
  };
  for (int i = 0; i < 990; ++i) {
    TItemCalculo item = ItemCompleto();
    item.doDefine(C::QUANTIDADE, 1 + i % 7);
    itens.Append();
    for (int c = 0; c < C::QtdeColunas; ++c)
      itens.Campo(c)->doAtribui(item[C::TColuna(c)]);
    itens.FieldByName(QStringLiteral("NCM_TEMP"))->doAtribui(item.NCM_TEMP);
    itens.FieldByName(QStringLiteral("CCLASSTRIB"))->doAtribui(item.CCLASSTRIB);
    TCalculoItem(item, produto, ambiente.contexto, ambiente.fontes).doCalculaValorProduto();
    doGravaLinha(item);
    itens.Post();
  }
  int quantidade = 1;
  for (auto _ : aEstado) {
    itens.doPosiciona(495);
    itens.Edit();
    // Stays within 1 to 50 and differs on each pass: the first gives 2 % 50 + 1 = 3.
    itens.FieldByName(QStringLiteral("QUANTIDADE"))->doAtribui(double(++quantidade % 50 + 1));
    TItemCalculo item;
    // Read once the new quantity is in the edited row, so the item picks it up.
    doLeLinha(item);
    TCalculoItem(item, produto, ambiente.contexto, ambiente.fontes).doCalculaValorProduto();
    doGravaLinha(item);
    itens.Post();
    const TTotaisNfe totais = TCalculoTotais::doCalculaTotalItens(itens, true);
    benchmark::DoNotOptimize(totais.fValores.data());
  }
}
BENCHMARK(BM_QuantidadeNaNotaDe990Itens)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
