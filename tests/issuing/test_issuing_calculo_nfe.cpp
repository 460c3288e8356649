// `velarix nfe salvar --calcular` on a real database: the items are recalculated from their
// products (ST, IBPT and the IBS/CBS rule read from the tables), the header totals computed as
// the entry form does, and the form's checks refuse an invoice before anything is written.
#include "tests/issuing/ApoioNfe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class SalvarCalculando : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fAmb.Iniciar(false)) << fAmb.Falha().toStdString();
    // This emitter (normal regime) fills the reform groups.
    QFile ini(fAmb.Pasta.filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite));
    const QByteArray texto = ini.readAll().replace("RPA_REFORMA_TRIBUTARIA=0", "RPA_REFORMA_TRIBUTARIA=1");
    ini.resize(0);
    ini.write(texto);
    ini.close();
    fAmb.doExecuta("UPDATE TB_PRODUTO SET ICMSST_BASE = 100, ICMSST_RETVALOR_BASE = 2 "
                   "WHERE ID_PRODUTO = 1");
    fAmb.doExecuta("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
                   "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, DESCRICAO) VALUES ('19042000', '', 0, 10, 12, "
                   "18, 0, 'GRANOLA')");
    // The seeded classification 000001 (full taxation) carries the IBS/CBS group.
    ASSERT_EQ(fAmb.Valor("SELECT IND_GIBS_CBS FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = "
                         "'000001'")
                  .toInt(),
              1);
  }

  // The item as typed: rates and codes, with stale totals the calculation must replace.
  QJsonObject Item() const {
    QJsonObject i = fAmb.ItemJson();
    for (auto [c, v] : std::initializer_list<std::pair<const char *, QJsonValue>>{
             {"VL_DESCONTO", 12},     {"SUB_TOTAL", 1},         {"VL_TOTAL", 1},
             {"ICMS_ALIQUOTA", 18},   {"ICMSST_ALIQUOTA", 18},  {"ICMSST_MVA", 40},
             {"PIS_ALIQUOTA", 1.65},  {"COFINS_ALIQUOTA", 7.6}, {"IPI_ALIQUOTA", 10},
             {"IPI_CST", "50"},       {"CCLASSTRIB", "000001"}, {"IBSCBS_CST", "000"},
             {"IBSCBS_P_UF", 0.1},    {"IBSCBS_P_FED", 0.9}})
      i.insert(c, v);
    return i;
  }

  TResultadoCli Salvar(const QJsonObject &aNfe, const QJsonArray &aItens) {
    const QString arquivo = fAmb.Pasta.filePath("nfe.json");
    QFile f(arquivo);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"nfe", aNfe}, {"itens", aItens}}).toJson());
    f.close();
    QProcess p;
    p.setWorkingDirectory(fAmb.Pasta.path());
    p.start(QStringLiteral(VELARIX_CLI), {"nfe", "salvar", arquivo, "--calcular"});
    if (!p.waitForFinished(120000)) return {};
    return LerResultado(p);
  }

  double Numero(const QString &aSql) { return fAmb.Valor(aSql).toDouble(); }

  TAmbienteNfe fAmb;
};

TEST_F(SalvarCalculando, StoresItemsAndTotalsAsTheEntryFormComputesThem) {
  const TResultadoCli r = Salvar(fAmb.NfeJson({{"VL_TOTAL_NF", 1}, {"VL_PRODUTOS", 1}}),
                                 QJsonArray{Item()});
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  const int numero = r.Campos.value(QStringLiteral("Número")).toInt();
  ASSERT_GT(numero, 0);
  const QString onde = QStringLiteral(" WHERE NUMERO = %1").arg(numero);
  const auto item = [&](const char *aColuna) {
    return Numero(QStringLiteral("SELECT %1 FROM TB_NFE_ITEM").arg(QLatin1String(aColuna)) + onde);
  };
  const auto nfe = [&](const char *aColuna) {
    return Numero(QStringLiteral("SELECT %1 FROM TB_NFE").arg(QLatin1String(aColuna)) + onde);
  };
  // 3 x 144 = 432 - 12 = 420. ICMS 18 % = 75.60; ST: base 420 + 40 % = 588, T(105.84) - 75.60;
  // PIS T(6.93), COFINS T(31.92); IPI on 432; IBPT R(42.00) + R(75.60); retained 2 x 3;
  // IBS/CBS on 420: 0.42 and 3.78; vItem 420 + 6.93 + 31.92.
  const std::pair<const char *, double> itens[] = {
      {"SUB_TOTAL", 432},        {"VL_TOTAL", 420},          {"ICMS_VBASE", 420},
      {"ICMS_VIMPOSTO", 75.6},   {"ICMSST_VBASE", 588},      {"ICMSST_VIMPOSTO", 30.24},
      {"PIS_VIMPOSTO", 6.93},    {"COFINS_VIMPOSTO", 31.92}, {"IPI_VIMPOSTO", 43.2},
      {"VAPROXI_IMPOSTO", 117.6}, {"ICMSST_RETVALOR_BASE", 6}, {"IBSCBS_V_BC", 420},
      {"IBSCBS_V_UF", 0.42},     {"IBSCBS_V_FED", 3.78},     {"V_ITEM", 458.85}};
  for (const auto &[c, v] : itens)
    EXPECT_NEAR(item(c), v, 0.00001) << c;
  const std::pair<const char *, double> totais[] = {
      {"VL_PRODUTOS", 432},       {"VL_DESCONTO", 12},          {"VL_BASE_ICMS", 420},
      {"VL_ICMS", 75.6},          {"VL_ICMS_ST", 30.24},        {"VL_IPI", 43.2},
      {"VL_PIS", 6.93},           {"VL_COFINS", 31.92},         {"VL_APROXI_IMPOSTO", 117.6},
      {"IBSCBS_V_IBS_UF", 0.42},  {"IBSCBS_V_CBS", 3.78},       {"IBSCBS_V_NF_TOTAL", 458.85},
      // Item totals + IPI + ST.
      {"VL_TOTAL_NF", 493.44}};
  for (const auto &[c, v] : totais)
    EXPECT_NEAR(nfe(c), v, 0.00001) << c;
}

TEST_F(SalvarCalculando, TheFormsChecksRefuseBeforeAnythingIsWritten) {
  const char *chave = "35190755773964000164550020001171461928142797";
  const struct {
    const char *nome;
    QJsonObject extra;
    const char *mensagem;
  } casos[] = {
      {"devolucao sem notas referenciadas",
       {{"FINALIDADE", 4}, {"MEIO_PAGAMENTO", "90"}},
       "Informe as NOTAS REFERENCIADAS para devolução !"},
      {"devolucao com pagamento",
       {{"FINALIDADE", 4}, {"NFE_REFERENCIADA", chave}},
       "MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !"},
      {"sem natureza da operacao", {{"ID_NATOPERACAO", QJsonValue()}},
       "Informe a NATUREZA DA OPERAÇÃO !"},
      {"sem cliente", {{"ID_PESSOA", QJsonValue()}}, "Informe a RAZÃO SOCIAL do cliente !"},
  };
  for (const auto &c : casos) {
    const TResultadoCli r = Salvar(fAmb.NfeJson(c.extra), QJsonArray{Item()});
    EXPECT_NE(r.Codigo, 0) << c.nome;
    EXPECT_TRUE((r.Saida + r.Erro).contains(QString::fromUtf8(c.mensagem))) << r.Texto();
  }
  // An item whose product does not exist.
  QJsonObject semProduto = Item();
  semProduto.insert("ID_PRODUTO", 99);
  const TResultadoCli r = Salvar(fAmb.NfeJson(), QJsonArray{semProduto});
  EXPECT_NE(r.Codigo, 0);
  EXPECT_TRUE((r.Saida + r.Erro).contains("PRODUTO 99 não encontrado")) << r.Texto();
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 0);
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 0);

  // A return with the referenced key and no payment is stored.
  const TResultadoCli ok = Salvar(
      fAmb.NfeJson({{"FINALIDADE", 4}, {"MEIO_PAGAMENTO", "90"}, {"NFE_REFERENCIADA", chave}}),
      QJsonArray{Item()});
  EXPECT_EQ(ok.Codigo, 0) << ok.Texto();
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 1);
}

TEST_F(SalvarCalculando, SimplesNacionalNeedsTheComplementaryText) {
  fAmb.doExecuta("UPDATE TB_EMPRESA SET CRT = 1");
  const TResultadoCli sem = Salvar(fAmb.NfeJson(), QJsonArray{Item()});
  EXPECT_NE(sem.Codigo, 0);
  EXPECT_TRUE((sem.Saida + sem.Erro)
                  .contains("Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !"))
      << sem.Texto();
  const TResultadoCli com =
      Salvar(fAmb.NfeJson({{"OBSERVACAO", "DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES"}}),
             QJsonArray{Item()});
  ASSERT_EQ(com.Codigo, 0) << com.Texto();
  // Simples Nacional: no reform groups for this emitter.
  EXPECT_EQ(fAmb.Valor("SELECT IBSCBS_V_BC FROM TB_NFE_ITEM").toDouble(), 0);
}

} // namespace
