// Invoice totals from the item table, with and without the discount total, "ZERAR DESCONTOS
// NOS ITENS", and the checks of the entry form before an invoice is written.
#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Totais.h"

#include <gtest/gtest.h>

namespace {

// Allows for the binary error of sums such as 17.1 or 103.78 while staying far below a cent, so a
// wrong rounding still fails. The invoice tests at the end use it too.
constexpr double kTolerancia = 1e-9;

// The columns come from TCalculoTotais::ColunasItem(), so the table follows the list the totals
// are computed from. DESCRICAO adds a text column beside the numeric ones.
class TotaisNfe : public ::testing::Test {
protected:
  void SetUp() override {
    for (const QString &c : TCalculoTotais::ColunasItem())
      fItens.doAdicionaCampo(c, QMetaType::Double);
    fItens.doAdicionaCampo(QStringLiteral("DESCRICAO"), QMetaType::QString);
  }
  // Columns not given stay null, which the sums must count as 0. A key has to be one of the
  // columns from SetUp, since the field pointer is used unchecked. Post closes the row before the
  // next Append.
  void doAdicionaItem(const QVariantMap &aValores) {
    fItens.Append();
    for (auto it = aValores.cbegin(); it != aValores.cend(); ++it)
      fItens.FieldByName(it.key())->doAtribui(it.value());
    fItens.Post();
  }
  TTabelaMemoria fItens;
};

TEST_F(TotaisNfe, SumsEveryHeaderTotal) {
  doAdicionaItem({{"SUB_TOTAL", 100},
                  {"VL_DESCONTO", 10},
                  {"VL_TOTAL", 95},
                  {"VL_FRETE", 5},
                  {"ICMS_VBASE", 95},
                  {"ICMS_VIMPOSTO", 17.1},
                  {"ICMSST_VBASE", 120},
                  {"ICMSST_VIMPOSTO", 4.5},
                  {"IPI_VIMPOSTO", 10},
                  {"PIS_VIMPOSTO", 1.56},
                  {"COFINS_VIMPOSTO", 7.22},
                  {"VAPROXI_IMPOSTO", 30},
                  {"IBSCBS_V_MUN", 0.2},
                  {"IBSCBS_V_FED", 3.6},
                  {"IBSCBS_V_DIF_FED", 1},
                  {"V_ITEM", 103.78}});
  // Second item: null columns count as 0; returned IPI enters the invoice total.
  doAdicionaItem({{"SUB_TOTAL", 50.5},
                  {"VL_TOTAL", 53.5},
                  {"VL_SEGURO", 1},
                  {"VL_OUTROS", 2},
                  {"IPI_VDEVOLUCAO", 3.25},
                  {"V_ICMS_UF_DEST", 6},
                  {"IBSCBS_V_UF", 1},
                  {"IBSCBS_V_BC", 53.5},
                  {"IBSCBS_V_IBS", 1}});

  // The item totals already hold discount, freight, insurance and other costs: 100 - 10 + 5 = 95
  // and 50.5 + 1 + 2 = 53.5. The invoice total must therefore not add those columns a second time.
  const TTotaisNfe semDesconto = TCalculoTotais::doCalculaTotalItens(fItens, false);
  // Some header names differ from the item columns they sum: VL_OUTROS goes to VL_OUTRAS,
  // IBSCBS_V_FED to IBSCBS_V_CBS and V_ITEM to IBSCBS_V_NF_TOTAL. Most values occur in one item
  // and are null in the other, while VL_PRODUTOS really adds two: 100 + 50.5.
  const std::pair<TTotaisNfe::TColuna, double> esperado[] = {
      {TTotaisNfe::VL_PRODUTOS, 150.5},  {TTotaisNfe::VL_BASE_ICMS, 95},
      {TTotaisNfe::VL_ICMS, 17.1},       {TTotaisNfe::VL_BASE_ICMS_ST, 120},
      {TTotaisNfe::VL_ICMS_ST, 4.5},     {TTotaisNfe::VL_FRETE, 5},
      {TTotaisNfe::VL_SEGURO, 1},        {TTotaisNfe::VL_OUTRAS, 2},
      {TTotaisNfe::VL_IPI, 10},          {TTotaisNfe::VL_IPI_DEVOLUCAO, 3.25},
      {TTotaisNfe::VL_PIS, 1.56},        {TTotaisNfe::VL_COFINS, 7.22},
      {TTotaisNfe::VL_APROXI_IMPOSTO, 30}, {TTotaisNfe::V_ICMS_UF_DEST, 6},
      {TTotaisNfe::IBSCBS_V_IBS_MUN, 0.2}, {TTotaisNfe::IBSCBS_V_IBS_UF, 1},
      {TTotaisNfe::IBSCBS_V_CBS, 3.6},   {TTotaisNfe::IBSCBS_V_DIF_CBS, 1},
      {TTotaisNfe::IBSCBS_V_NF_TOTAL, 103.78}, {TTotaisNfe::IBSCBS_V_BC, 53.5},
      {TTotaisNfe::IBSCBS_V_IBS, 1},
      // 95 + 53.5 + IPI 10 + returned IPI 3.25 + ST 4.5; no FCP, no DIFAL.
      {TTotaisNfe::VL_TOTAL_NF, 166.25}};
  for (const auto &[coluna, valor] : esperado)
    EXPECT_NEAR(semDesconto[coluna], valor, kTolerancia)
        << TTotaisNfe::NomeColuna(coluna).toStdString();

  // Without the discount total the header discount is not written at all.
  QVariantMap gravado;
  // doGravar hands each column and value to the callback, so the map shows exactly which header
  // columns would be written.
  semDesconto.doGravar([&](const QString &c, const QVariant &v) { gravado.insert(c, v); });
  EXPECT_FALSE(gravado.contains("VL_DESCONTO"));
  EXPECT_DOUBLE_EQ(gravado.value("VL_TOTAL_NF").toDouble(), 166.25);

  // The flag changes only whether the discount is totalled and written. The invoice total stays at
  // 166.25, because the 10 is already taken off in the first item's VL_TOTAL.
  const TTotaisNfe comDesconto = TCalculoTotais::doCalculaTotalItens(fItens, true);
  EXPECT_NEAR(comDesconto[TTotaisNfe::VL_DESCONTO], 10, kTolerancia);
  EXPECT_NEAR(comDesconto[TTotaisNfe::VL_TOTAL_NF], 166.25, kTolerancia);
  // Emptied so that the check below sees this write and not leftovers of the previous one.
  gravado.clear();
  comDesconto.doGravar([&](const QString &c, const QVariant &v) { gravado.insert(c, v); });
  EXPECT_DOUBLE_EQ(gravado.value("VL_DESCONTO").toDouble(), 10);
}

TEST_F(TotaisNfe, EmptyItemTableGivesZero) {
  const TTotaisNfe t = TCalculoTotais::doCalculaTotalItens(fItens, true);
  // Goes through the whole value array, so a total added later is covered without naming it here.
  for (double v : t.fValores)
    EXPECT_EQ(v, 0);
}

TEST_F(TotaisNfe, ZeroingDiscountsPutsThemBackIntoTheItemTotals) {
  doAdicionaItem({{"SUB_TOTAL", 100}, {"VL_DESCONTO", 10}, {"VL_TOTAL", 90}});
  doAdicionaItem({{"SUB_TOTAL", 40}, {"VL_DESCONTO", 0.5}, {"VL_TOTAL", 39.5}});
  // doZeraDescontoItem only returns the new total, so the caller writes both columns. VL_TOTAL has
  // to be set while VL_DESCONTO still holds the old value; clearing the discount first would add
  // back 0. The rows become 90 + 10 = 100 and 39.5 + 0.5 = 40.
  for (int i = 0; i < fItens.RecordCount(); ++i) {
    fItens.doPosiciona(i);
    fItens.Edit();
    fItens.FieldByName("VL_TOTAL")->doAtribui(TCalculoTotais::doZeraDescontoItem(
        fItens.FieldByName("VL_TOTAL")->AsFloat(), fItens.FieldByName("VL_DESCONTO")->AsFloat()));
    fItens.FieldByName("VL_DESCONTO")->doAtribui(0.0);
    fItens.Post();
  }
  // The totals are a snapshot of the table, so they are computed again after the edit: 100 + 40 =
  // 140.
  const TTotaisNfe t = TCalculoTotais::doCalculaTotalItens(fItens, true);
  EXPECT_NEAR(t[TTotaisNfe::VL_DESCONTO], 0, kTolerancia);
  EXPECT_NEAR(t[TTotaisNfe::VL_TOTAL_NF], 140, kTolerancia);
}

// One save attempt with its complete data and the exact message expected.
struct TCasoGravacao {
  const char *nome;
  TDadosVerificacaoNfe dados;
  const char *mensagem; // empty: accepted
};

// Data that passes all the checks. Fields not set here keep the defaults of TDadosVerificacaoNfe,
// and the cases rely on those defaults meaning an outbound invoice that is not a return.
TDadosVerificacaoNfe Valida() {
  TDadosVerificacaoNfe d;
  d.IdNatOperacao = 1;
  d.NomeCliente = QStringLiteral("CLIENTE TESTE LTDA");
  d.MeioPagamento = QStringLiteral("01");
  d.Observacao = QStringLiteral("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL");
  return d;
}

// Applies one adjustment to a fresh valid record, so cases cannot affect each other. The callable
// must take its argument by reference, or the change would be lost on a copy.
template <typename F> TDadosVerificacaoNfe Com(F aAjuste) {
  TDadosVerificacaoNfe d = Valida();
  aAjuste(d);
  return d;
}

// Checking stops at the first failure, so each case breaks a single rule, apart from the one that
// breaks two to fix which message comes first.
TEST(VerificacaoGravacaoNfe, ChecksInTheFormsOrder) {
  const TCasoGravacao casos[] = {
      {"valida", Valida(), ""},
      {"sem natureza", Com([](auto &d) { d.IdNatOperacao = 0; }),
       "Informe a NATUREZA DA OPERAÇÃO !"},
      {"sem natureza nem cliente: a natureza primeiro",
       Com([](auto &d) {
         // Both fields are missing, and the operation nature must be the one reported.
         d.IdNatOperacao = 0;
         d.NomeCliente.clear();
       }),
       "Informe a NATUREZA DA OPERAÇÃO !"},
      {"sem cliente", Com([](auto &d) { d.NomeCliente.clear(); }),
       "Informe a RAZÃO SOCIAL do cliente !"},
      {"sem meio de pagamento", Com([](auto &d) { d.MeioPagamento.clear(); }),
       "Informe o MEIO DE PAGAMENTO !"},
      {"simples sem informacoes complementares",
       Com([](auto &d) {
         // The text is required when two things hold together: the emitter is in Simples Nacional
         // and the invoice is outbound. The next two cases each drop one of them and are accepted.
         d.Observacao.clear();
         d.EmissorSimplesNacional = true;
       }),
       "Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"},
      {"regime normal sem informacoes complementares",
       Com([](auto &d) { d.Observacao.clear(); }), ""},
      {"simples, entrada, sem informacoes complementares",
       Com([](auto &d) {
         d.Observacao.clear();
         d.EmissorSimplesNacional = true;
         // Type 0 is an inbound invoice, which lifts the requirement.
         d.TipoNfe = 0;
       }),
       ""},
      {"devolucao sem referenciadas",
       Com([](auto &d) {
         d.Finalidade = 4;
         // Without this the payment rule would be broken as well, and the case would no longer
         // isolate the missing reference.
         d.MeioPagamento = QStringLiteral("90");
       }),
       "Informe as NOTAS REFERENCIADAS para devolução !"},
      {"devolucao com pagamento",
       Com([](auto &d) {
         // The payment means stays at 01 from Valida(), which is what the return is refused for.
         d.Finalidade = 4;
         d.NfeReferenciada = QStringLiteral("35190755773964000164550020001171461928142797");
       }),
       "MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"},
      {"entrega antes da emissao",
       Com([](auto &d) {
         // One day before the issue date is refused; the next case shows that the same day is the
         // earliest one accepted.
         d.DataEmissao = QDate(2026, 12, 15);
         d.PrevisaoEntrega = QDate(2026, 12, 14);
       }),
       "A DATA PREVISÃO ENTREGA deve ser maior ou igual a Data de Emissão !"},
      {"entrega no dia da emissao",
       Com([](auto &d) {
         d.DataEmissao = QDate(2026, 12, 15);
         d.PrevisaoEntrega = QDate(2026, 12, 15);
       }),
       ""},
      {"devolucao sem pagamento e com referenciada",
       Com([](auto &d) {
         d.Finalidade = 4;
         d.MeioPagamento = QStringLiteral("90");
         d.NfeReferenciada = QStringLiteral("35190755773964000164550020001171461928142797");
       }),
       ""},
  };
  for (const auto &c : casos) {
    // Stays empty when the check accepts the data, which matches the empty message of the accepted
    // cases.
    QString obtida;
    try {
      doVerificaGravacaoNfe(c.dados);
    } catch (const EVelarix &e) {
      obtida = e.Mensagem();
    }
    EXPECT_EQ(obtida, QString::fromUtf8(c.mensagem)) << c.nome;
  }
}

} // namespace

#include "issuing/Calculo.Nota.h"

namespace {

TEST(CalculoNota, ItemsFromTheirProductsThenTheHeaderTotals) {
  // The discount of 99 is stale on purpose. The calculation must replace it with the items' sum,
  // 10, and not keep or add to it.
  QVariantMap cabecalho{{"FINALIDADE", 1}, {"TIPOFRETE", "1"}, {"VL_DESCONTO", 99}};
  QList<QVariantMap> itens{
      // 2 x 50 - 10 + freight 5 (by the recipient): ICMS base T(90 x 60 % + 5) = 59, 18 %.
      {{"ITEM", 1}, {"ID_PRODUTO", 7}, {"QUANTIDADE", 2}, {"VL_UNITARIO", 50},
       {"VL_DESCONTO", 10}, {"VL_FRETE", 5}, {"ICMS_ALIQUOTA", 18}, {"PIS_ALIQUOTA", 1.65}},
      {{"ITEM", 2}, {"ID_PRODUTO", 8}, {"QUANTIDADE", 1}, {"VL_UNITARIO", 100},
       {"IPI_ALIQUOTA", 10}, {"ORIGEM", 0}}};
  TFontesNota fontes;
  // Product lookup by id. Returning false means that the product does not exist, which the
  // calculation turns into an error naming the item.
  fontes.fProduto = [](int aId, QVariantMap &aProduto) {
    if (aId == 7) aProduto = {{"ICMS_BASE", 60}, {"NCM", "11111111"}};
    else if (aId == 8) aProduto = {{"NCM", "22030000"}};
    else return false;
    return true;
  };
  TTabelaIbptCalculo ibpt;
  // Only the second product's NCM has rates. The values are national 10, imported 20, state 5 and
  // municipal 0.
  ibpt.doAdiciona("22030000", {10, 20, 5, 0});
  // Captures the table by reference, so it has to stay alive as long as the calculation may call
  // this.
  fontes.fFontes.fLocalizaIbpt = [&](const QString &aNcm) { return ibpt.doLocaliza(aNcm); };
  TCalculoNota::doCalculaNota(cabecalho, itens, fontes);

  // 2 x 50 = 100, less the discount of 10, plus the freight of 5.
  EXPECT_NEAR(itens[0].value("VL_TOTAL").toDouble(), 95, kTolerancia);
  EXPECT_NEAR(itens[0].value("ICMS_VBASE").toDouble(), 59, kTolerancia);
  EXPECT_NEAR(itens[0].value("ICMS_VIMPOSTO").toDouble(), 10.62, kTolerancia);
  // PIS base T(90 + 5 - 5) = 90: T(1.485) = 1.48.
  EXPECT_NEAR(itens[0].value("PIS_VIMPOSTO").toDouble(), 1.48, kTolerancia);
  // The item came without an NCM, so this value was taken from its product.
  EXPECT_EQ(itens[1].value("NCM_TEMP").toString(), "22030000");
  EXPECT_NEAR(itens[1].value("IPI_VIMPOSTO").toDouble(), 10, kTolerancia);
  // Origin 0 uses the national rate, not the imported one: 10 % + 5 % of 100 = 15. The imported
  // rate would give 25.
  EXPECT_NEAR(itens[1].value("VAPROXI_IMPOSTO").toDouble(), 15, kTolerancia);

  EXPECT_NEAR(cabecalho.value("VL_PRODUTOS").toDouble(), 200, kTolerancia);
  EXPECT_NEAR(cabecalho.value("VL_DESCONTO").toDouble(), 10, kTolerancia);
  EXPECT_NEAR(cabecalho.value("VL_ICMS").toDouble(), 10.62, kTolerancia);
  EXPECT_NEAR(cabecalho.value("VL_IPI").toDouble(), 10, kTolerancia);
  // The two item totals plus the IPI of 10. ICMS and PIS are part of the price and are not added.
  EXPECT_NEAR(cabecalho.value("VL_TOTAL_NF").toDouble(), 95 + 100 + 10, kTolerancia);

  // fProduto does not know id 9, so the second run over the same invoice must stop at item 2.
  itens[1].insert("ID_PRODUTO", 9);
  try {
    TCalculoNota::doCalculaNota(cabecalho, itens, fontes);
    // Without this line the test would pass when nothing is thrown, since the catch block would
    // simply be skipped.
    ADD_FAILURE() << "produto inexistente aceito";
  } catch (const EVelarix &e) {
    EXPECT_EQ(e.Mensagem(), QStringLiteral("Item 2: PRODUTO 9 não encontrado !"));
  }
}

TEST(CalculoNota, SaveChecksReadTheHeaderRow) {
  // A return with its reference but with payment means 01, so only the payment rule is broken.
  const QVariantMap devolucao{{"ID_NATOPERACAO", 3},
                              {"MEIO_PAGAMENTO", "01"},
                              {"FINALIDADE", 4},
                              {"NFE_REFERENCIADA", "35190755773964000164550020001171461928142797"}};
  EXPECT_THROW(TCalculoNota::doVerificaGravacao(devolucao, "CLIENTE", 3), EVelarix);
  QVariantMap semPagamento = devolucao;
  semPagamento.insert("MEIO_PAGAMENTO", "90");
  EXPECT_NO_THROW(TCalculoNota::doVerificaGravacao(semPagamento, "CLIENTE", 3));
  // The client's name is a separate argument, not a column of the header row, and an empty one is
  // refused even when the row is valid.
  EXPECT_THROW(TCalculoNota::doVerificaGravacao(semPagamento, "", 3), EVelarix);
  // Simples Nacional, outbound normal invoice without complementary information.
  const QVariantMap normal{{"ID_NATOPERACAO", 3}, {"MEIO_PAGAMENTO", "01"}, {"TIPO_NFE", QVariant()}};
  EXPECT_NO_THROW(TCalculoNota::doVerificaGravacao(normal, "CLIENTE", 3));
  EXPECT_THROW(TCalculoNota::doVerificaGravacao(normal, "CLIENTE", 4), EVelarix);
  // The delivery date against the issue date, as the command receives them.
  QVariantMap entrega = normal;
  // Issued late in the evening, with a delivery date that has no time. Only the days may be
  // compared: as full timestamps, the same day at midnight would come before 23:30 and be refused.
  entrega.insert("DT_EMISSAO", "2026-12-15T23:30:00");
  entrega.insert("D_PREV_ENTREGA", "2026-12-15");
  EXPECT_NO_THROW(TCalculoNota::doVerificaGravacao(entrega, "CLIENTE", 3));
  entrega.insert("D_PREV_ENTREGA", "2026-12-14");
  EXPECT_THROW(TCalculoNota::doVerificaGravacao(entrega, "CLIENTE", 3), EVelarix);
  // The result is not the code converted to a number: 9 becomes 3, 0 stays 0 and a missing value
  // becomes 1.
  EXPECT_EQ(TCalculoNota::ModalidadeFrete("9"), 3);
  EXPECT_EQ(TCalculoNota::ModalidadeFrete("0"), 0);
  EXPECT_EQ(TCalculoNota::ModalidadeFrete(QVariant()), 1);
}

} // namespace
