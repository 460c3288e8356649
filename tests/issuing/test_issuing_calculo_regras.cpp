// Rules of the item entry window without widgets: groups by code, the product pick, the new
// row, the checks before an item is accepted and a trigger run on a row of the item table.
#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Item.Regras.h"

#include <gtest/gtest.h>

namespace {

// Builds the context that the tests pass to TRegrasItemNfe. A short call such as Contexto(3) means
// purpose 0, destination 0 and the reform columns off. The credit rate is fixed at 2.56 so that
// the pick test can recognise it when it turns up in an item.
TContextoItemNfe Contexto(int aCrt, int aFinalidade = 0, int aDestino = 0, bool aRtc = false) {
  TContextoItemNfe c;
  c.Crt = aCrt;
  c.Finalidade = aFinalidade;
  c.Destino = aDestino;
  c.PreencheTagsRTC = aRtc;
  c.AliquotaSN = 2.56;
  return c;
}

// Regimes 2 and 3 are paired with two-digit CST codes and regimes 1 and 4 with three-digit CSOSN
// codes. One code can open several groups: 90 sets three flags and 900 sets four.
TEST(RegrasItemNfe, GroupsFollowTheCode) {
  // The rows fill this struct by position and six bools stand side by side, so a reordered or
  // inserted flag would still compile and shift the expectations without notice.
  const struct {
    const char *nome;
    int crt;
    const char *codigo;
    bool proprio, stNormal, devolucao, credito, stSimples, csosn900;
  } casos[] = {
      {"CST 00", 3, "00", true, false, false, false, false, false},
      {"CST 10", 3, "10 - Tributada e com cobrança do ICMS por ST", true, true, false, false,
       false, false},
      {"CST 30", 2, "30", false, true, false, false, false, false},
      {"CST 90", 3, "90", true, true, true, false, false, false},
      {"CST 40", 3, "40", false, false, false, false, false, false},
      {"CSOSN 101", 1, "101", false, false, false, true, false, false},
      {"CSOSN 202", 1, "202", false, false, false, false, true, false},
      {"CSOSN 900 shows four groups", 4, "900", false, false, true, true, true, true},
      {"CSOSN 102", 1, "102", false, false, false, false, false, false},
  };
  for (const auto &c : casos) {
    // Without a third argument the call does not start from an earlier state, so a flag left on by
    // the previous case cannot leak into this one. The CST 10 row passes the code with its
    // description, as a combo box text would be, and must give the same groups as the bare code.
    const TGruposItem g = TRegrasItemNfe::doGrupos(Contexto(c.crt), QString::fromUtf8(c.codigo));
    EXPECT_EQ(g.IcmsProprio, c.proprio) << c.nome;
    EXPECT_EQ(g.IcmsSTNormal, c.stNormal) << c.nome;
    EXPECT_EQ(g.DevolucaoIpi, c.devolucao) << c.nome;
    EXPECT_EQ(g.CreditoSimples, c.credito) << c.nome;
    EXPECT_EQ(g.IcmsSTSimples, c.stSimples) << c.nome;
    EXPECT_EQ(g.Csosn900, c.csosn900) << c.nome;
    // The purpose is 0 in these cases, so the values stay locked whatever the code is.
    EXPECT_FALSE(g.ValoresEditaveis) << c.nome;
  }
  // No code chosen: the groups keep their state; values typed only outside normal invoices.
  TGruposItem atual;
  // The flag is set by hand and handed in as the current state. With an empty code doGrupos has
  // nothing to decide from and must return it still true.
  atual.IcmsProprio = true;
  EXPECT_TRUE(TRegrasItemNfe::doGrupos(Contexto(3), "", atual).IcmsProprio);
  // Editable values need both conditions: purpose 3 with code 90 unlocks them, while the same
  // purpose with no code does not.
  EXPECT_TRUE(TRegrasItemNfe::doGrupos(Contexto(3, 3), "90").ValoresEditaveis);
  EXPECT_FALSE(TRegrasItemNfe::doGrupos(Contexto(3, 3), "").ValoresEditaveis);
  // The argument is the regime. Regime 4 gets the CSOSN form 900, while regime 2 gets the CST form
  // 90 and does not use the Simples page.
  EXPECT_EQ(TRegrasItemNfe::CodigoDevolucao(4), "900");
  EXPECT_EQ(TRegrasItemNfe::CodigoDevolucao(2), "90");
  EXPECT_FALSE(TRegrasItemNfe::IsPaginaSimples(2));
}

// Product row under the product table's column names. The four CFOPs all differ, so the value
// found in the item tells which operation and destination were chosen.
QVariantMap Produto() {
  return {{"ID_PRODUTO", 7},          {"DESCRICAO", "Granola"},     {"UND", "UN"},
          {"UND_TRIBUTAVEL", "KG"},   {"QUANTIDADE_TRIBUTAVEL", 2}, {"VL_UNITARIO", 14.5},
          {"ORIGEM", 0},              {"CST", "101"},               {"NCM", "19042000"},
          {"INFO_PRODUTO", "lote"},   {"ID_CSTPIS", "01"},          {"ID_CSTCOFINS", "01"},
          {"ID_CSTIPI", "53"},        {"VENDA_CFOP_DENTRO", "5102"}, {"VENDA_CFOP_FORA", "6102"},
          {"DEVOL_CFOP_DENTRO", "5202"}, {"DEVOL_CFOP_FORA", "6202"}, {"ICMS_ALIQUOTA", 18},
          {"PIS_ALIQUOTA", 1.65},     {"COFINS_ALIQUOTA", 7.6},     {"ICMSST_RETALIQUOTA", 12},
          {"ICMSST_RETIDO_ANTERIORMENTE", 0.5}, {"REF_CST", "000"}, {"REF_CCLASSTRIB", "000001"},
          {"REF_ALIQ_IBS_UF", 0.1},   {"REF_ALIQ_CBS", 0.9},        {"REF_RED_IBS", 60},
          {"REF_DIF_CBS", 10}};
}

TEST(RegrasItemNfe, PickingAProductCopiesItsFiscalData) {
  const QVariantMap produto = Produto();
  QVariantMap item{{"VL_FRETE", 5}, {"SUB_TOTAL", 100}, {"ICMS_VIMPOSTO", 9}};
  // A column missing from the map comes back as an invalid QVariant, so the rules see it as null.
  const auto ler = [&](const QString &c) { return produto.value(c); };
  // The item is captured by reference, so a read during the pick sees what gravar has already
  // stored in the same call.
  const auto lerItem = [&](const QString &c) { return item.value(c); };
  const auto gravar = [&](const QString &c, const QVariant &v) { item.insert(c, v); };

  // Regime 1, a sale, destination 1 and the reform flag on: this selects VENDA_CFOP_FORA and lets
  // the reform columns be copied.
  EXPECT_TRUE(TRegrasItemNfe::doCopiaProduto(ler, lerItem, gravar, Contexto(1, 0, 1, true)));
  EXPECT_EQ(item.value("CFOP").toString(), "6102"); // another state
  EXPECT_EQ(item.value("NCM_TEMP").toString(), "19042000");
  EXPECT_EQ(item.value("INF_ADICIONAL").toString(), "lote");
  EXPECT_EQ(item.value("PIS_CST").toString(), "01");
  EXPECT_EQ(item.value("IPI_CST").toString(), "53");
  // This rate comes from the context, not from the product row, which has no such column.
  EXPECT_EQ(item.value("SN_ALIQCREDITO").toDouble(), 2.56);
  EXPECT_EQ(item.value("ICMS_ALIQUOTA").toDouble(), 18);
  EXPECT_EQ(item.value("ICMSSTRET_ALIQUOTA").toDouble(), 12);
  EXPECT_EQ(item.value("ICMSSTRET_RETIDO_ANTERIORMENTE").toDouble(), 0.5);
  EXPECT_EQ(item.value("ICMS_VIMPOSTO").toDouble(), 0); // earlier tax values cleared
  EXPECT_EQ(item.value("CCLASSTRIB").toString(), "000001");
  // The product has a single IBS reduction, REF_RED_IBS, and it feeds both the state and the
  // municipal column.
  EXPECT_EQ(item.value("IBSCBS_P_RED_UF").toDouble(), 60);
  EXPECT_EQ(item.value("IBSCBS_P_RED_MUN").toDouble(), 60);
  EXPECT_EQ(item.value("IBSCBS_P_DIF_FED").toDouble(), 10);
  EXPECT_EQ(item.value("IBSCBS_V_BC").toDouble(), 105); // the total at the pick: 100 + 5

  // A return copies the return CFOP and no rate; the reform columns need the emitter's flag.
  QVariantMap devolucao{{"ICMS_VIMPOSTO", 9}};
  const auto gravarDev = [&](const QString &c, const QVariant &v) { devolucao.insert(c, v); };
  // Purpose 3 with destination 0 selects DEVOL_CFOP_DENTRO, hence 5202.
  TRegrasItemNfe::doCopiaProduto(ler, [&](const QString &c) { return devolucao.value(c); },
                                 gravarDev, Contexto(3, 3, 0, false));
  EXPECT_EQ(devolucao.value("CFOP").toString(), "5202");
  EXPECT_EQ(devolucao.value("CST").toString(), "101");
  EXPECT_FALSE(devolucao.contains("ICMS_ALIQUOTA"));
  EXPECT_FALSE(devolucao.contains("SN_ALIQCREDITO"));
  EXPECT_FALSE(devolucao.contains("CCLASSTRIB"));
  // Unlike the sale above, which resets this value to 0, the return leaves the earlier tax value
  // alone.
  EXPECT_EQ(devolucao.value("ICMS_VIMPOSTO").toDouble(), 9);
}

// In-memory item table shared by the row tests, so numbering, defaults and triggers run without a
// database or a window.
class TabelaItens : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char *c : {"ID_EMPRESA", "NUMERO", "SERIE", "ITEM", "IND_DOACAO"})
      fItens.doAdicionaCampo(c, QMetaType::Int);
    for (const char *c : {"AMBIENTE", "STATUS", "DESCRICAO", "UND", "CST", "PIS_CST",
                          "COFINS_CST", "IPI_CST", "NCM_TEMP", "CCLASSTRIB"})
      fItens.doAdicionaCampo(c, QMetaType::QString);
    fItens.doAdicionaCampo("CFOP", QMetaType::Int);
    fItens.doAdicionaCampo("ORIGEM", QMetaType::Int);
    // The calculation's own column list drives this loop, so a column added there reaches the
    // table without a change here. The FindField check keeps the type of a column already declared
    // above.
    for (int c = 0; c < TItemCalculo::QtdeColunas; ++c)
      if (!fItens.FindField(TItemCalculo::NomeColuna(TItemCalculo::TColuna(c))))
        fItens.doAdicionaCampo(TItemCalculo::NomeColuna(TItemCalculo::TColuna(c)),
                               QMetaType::Double);
    for (const char *c : {"QUANTIDADE_TRIBUTAVEL", "IPI_VDEVOLUCAO", "ICMSSTRET_VBASE"})
      fItens.doAdicionaCampo(c, QMetaType::Double);
  }
  // Reads the row the table stands on, including one appended but not yet posted. The name must be
  // a column added in SetUp, since the field pointer is used unchecked.
  QVariant Valor(const char *aCampo) { return fItens.FieldByName(aCampo)->Valor(); }
  TTabelaMemoria fItens;
};

TEST_F(TabelaItens, NewRowsTakeTheNextNumberAndTheDefaults) {
  for (int i = 0; i < 3; ++i) {
    fItens.Append();
    TRegrasItemNfe::doValoresNovoItem(&fItens, 1, 55, 1, "H");
    fItens.Post();
  }
  // Item 2 deleted: the next one is 4, the others keep their numbers.
  fItens.doPosiciona(1);
  // Positions start at 0, so position 1 holds item 2.
  fItens.Delete();
  fItens.Append();
  // Items 1 and 3 remain. Numbering by row count would give 3 again and collide, so the next
  // number has to follow the highest one: 3 + 1 = 4.
  TRegrasItemNfe::doValoresNovoItem(&fItens, 1, 55, 1, "H");
  EXPECT_EQ(Valor("ITEM").toInt(), 4);
  EXPECT_EQ(Valor("STATUS").toString(), "I");
  EXPECT_EQ(Valor("NUMERO").toInt(), 55);
  EXPECT_EQ(Valor("AMBIENTE").toString(), "H");
  EXPECT_EQ(Valor("QUANTIDADE").toDouble(), 1);
  EXPECT_EQ(Valor("QUANTIDADE_TRIBUTAVEL").toDouble(), 1);
  EXPECT_EQ(Valor("P_ICMS_INTER_PART").toDouble(), 100);
  EXPECT_EQ(Valor("IND_DOACAO").toInt(), 0);
  for (const char *c : {"VL_UNITARIO", "ICMSST_VIMPOSTO", "IBSCBS_P_FED", "V_ITEM",
                        "IPI_VDEVOLUCAO", "ICMSSTRET_VBASE"}) {
    // The null check matters because a null value also converts to 0 and would pass the comparison
    // below.
    EXPECT_FALSE(Valor(c).isNull()) << c;
    EXPECT_EQ(Valor(c).toDouble(), 0) << c;
  }
  EXPECT_TRUE(Valor("ORIGEM").isNull()); // an origin is chosen, not defaulted
}

TEST_F(TabelaItens, TriggerRunsOnTheRowAndKeepsWhatWasComputedBeforeAFailure) {
  fItens.Append();
  TRegrasItemNfe::doValoresNovoItem(&fItens, 1, 1, 1, "H");
  // 4 x 25 = 100 for the subtotal, and 10 % of that gives an IPI of 10.
  fItens.FieldByName("QUANTIDADE")->doAtribui(4.0);
  fItens.FieldByName("VL_UNITARIO")->doAtribui(25.0);
  fItens.FieldByName("IPI_ALIQUOTA")->doAtribui(10.0);
  TContextoCalculo contexto;
  contexto.fEnquadramentoEmpresa = 2;
  TRegrasItemNfe::doExecutaGatilho(&fItens, {}, contexto, {}, TGatilhoCalculo::gcValores);
  EXPECT_EQ(Valor("SUB_TOTAL").toDouble(), 100);
  EXPECT_EQ(Valor("IPI_VIMPOSTO").toDouble(), 10);
  // The IPI base field left with a text that is not a number: the error reaches the caller.
  EXPECT_THROW(TRegrasItemNfe::doExecutaGatilho(&fItens, {}, contexto, {}, TGatilhoCalculo::gcIpi,
                                                "dez"),
               EVelarix);
  // This 10 was computed by the first trigger. The failed one must neither clear the row nor undo
  // earlier results.
  EXPECT_EQ(Valor("IPI_VIMPOSTO").toDouble(), 10);
}

TEST_F(TabelaItens, ChecksBeforeTheItemIsAccepted) {
  // A row that passes all checks. Each case changes at most one column, so the message can be
  // traced to that column. ORIGEM is 0 here and accepted, while a null origin is refused: the
  // check must test for null, not for zero.
  const QVariantMap valido{{"DESCRICAO", "Granola"}, {"UND", "UN"},      {"CFOP", 5102},
                           {"QUANTIDADE", 1},        {"VL_TOTAL", 10},   {"ORIGEM", 0},
                           {"CST", "00"},            {"PIS_CST", "01"},  {"COFINS_CST", "01"},
                           {"IPI_CST", "53"}};
  // The regime and purpose change the outcome for the same data: an empty CST is reported as CSOSN
  // under regime 1, and a quantity of 0 is accepted with purpose 1.
  const struct {
    const char *nome;
    const char *coluna;
    QVariant valor;
    int crt, finalidade;
    const char *mensagem;
  } casos[] = {
      {"valido", "", {}, 3, 0, ""},
      {"sem descricao", "DESCRICAO", "", 3, 0, "Informe a DESCRICAO do Produto !"},
      {"sem unidade", "UND", QVariant(), 3, 0, "Preencha o campo UND !"},
      {"CFOP 0", "CFOP", 0, 3, 0, "Preencha o campo CFOP !"},
      {"quantidade 0", "QUANTIDADE", 0, 3, 0, "Preencha o campo QUANTIDADE !"},
      {"sem total", "VL_TOTAL", 0, 3, 3, "Não existe VALOR TOTAL calculado !"},
      {"complementar sem quantidade", "QUANTIDADE", 0, 3, 1, ""},
      {"sem origem", "ORIGEM", QVariant(), 3, 0, "Preencha o campo ORIGEM !"},
      {"sem CST", "CST", "", 3, 0, "Preencha o campo CST !"},
      {"sem CSOSN", "CST", "", 1, 0, "Preencha o campo CSOSN !"},
      {"sem PIS", "PIS_CST", "", 3, 0, "Preencha o campo PIS !"},
      {"sem COFINS", "COFINS_CST", "", 3, 0, "Preencha o campo COFINS !"},
      {"sem IPI", "IPI_CST", "", 3, 0, "Preencha o campo IPI !"},
  };
  for (const auto &c : casos) {
    QVariantMap item = valido;
    // An empty column name leaves the valid row as it is.
    if (*c.coluna) item.insert(c.coluna, c.valor);
    // Stays empty when nothing is thrown, so one comparison covers both acceptance and the exact
    // refusal text.
    QString obtida;
    try {
      TRegrasItemNfe::doVerificaGravacao([&](const QString &k) { return item.value(k); },
                                         Contexto(c.crt, c.finalidade));
    } catch (const EVelarix &e) {
      obtida = e.Mensagem();
    }
    EXPECT_EQ(obtida, QString::fromUtf8(c.mensagem)) << c.nome;
  }
}

TEST(RegrasItemNfe, IbptFromTheInMemoryTableFirstRowWins) {
  // ALIQ_MUNICIPAL is left out on purpose of the columns: a missing rate column must load as 0.
  // The rows below are filled in the order in which the columns are added.
  TTabelaMemoria t;
  t.doAdicionaCampo("ID_CODIGO", QMetaType::QString);
  t.doAdicionaCampo("ALIQ_NACIONAL", QMetaType::Double);
  t.doAdicionaCampo("ALIQ_ESTADUAL", QMetaType::Double);
  t.doAdicionaLinha({"19042000", 10.0, 18.0});
  t.doAdicionaLinha({"19042000", 99.0, 99.0});
  TTabelaIbptCalculo ibpt;
  TRegrasItemNfe::doCarregaIbpt(t, ibpt);
  const TAliquotasIbpt *a = ibpt.doLocaliza("19042000");
  // A fatal assertion, because the pointer is dereferenced right below.
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->ALIQ_NACIONAL, 10);
  EXPECT_EQ(a->ALIQ_ESTADUAL, 18);
  EXPECT_EQ(a->ALIQ_MUNICIPAL, 0);
  // An unknown code gives a null pointer, not a set of zero rates, so callers have to check it.
  EXPECT_EQ(ibpt.doLocaliza("00000000"), nullptr);
}

} // namespace
