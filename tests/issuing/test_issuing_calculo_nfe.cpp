// `velarix nfe salvar --calcular` on a real database: the items get what the product pick gives
// and are recalculated from their products (ST, IBPT and the IBS/CBS rule read from the
// tables), the header gets the new-invoice defaults and the totals the entry form computes, and
// the form's checks and the columns' ranges refuse an invoice before anything is written.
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

  TResultadoCli Salvar(const QJsonObject &aNfe, const QJsonArray &aItens, bool aCalcular = true) {
    const QString arquivo = fAmb.Pasta.filePath("nfe.json");
    QFile f(arquivo);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{"nfe", aNfe}, {"itens", aItens}}).toJson());
    f.close();
    QProcess p;
    p.setWorkingDirectory(fAmb.Pasta.path());
    QStringList args{"nfe", "salvar", arquivo};
    if (aCalcular) args << "--calcular";
    p.start(QStringLiteral(VELARIX_CLI), args);
    if (!p.waitForFinished(120000)) return {};
    return LerResultado(p);
  }

  double Numero(const QString &aSql) { return fAmb.Valor(aSql).toDouble(); }
  QString Texto(const QString &aSql) { return fAmb.Valor(aSql).toString().trimmed(); }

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

// An invoice given as a new user would: client, nature, payment means and per item the product,
// quantity and price. The header gets the new-invoice defaults (issue time now, destination
// and final-consumer flag from the client), each item what the product pick gives (units,
// CFOP by destination, codes, origin, rates, reform codes), and the calculation runs on them;
// what the item gives wins over the product.
TEST_F(SalvarCalculando, AMinimalInvoiceGetsTheProductPickAndTheNewInvoiceDefaults) {
  fAmb.doExecuta("UPDATE TB_PRODUTO SET CST = '00', ORIGEM = 0, VENDA_CFOP_DENTRO = '5102', "
                 "VENDA_CFOP_FORA = '6102', ID_CSTPIS = '01', ID_CSTCOFINS = '01', ID_CSTIPI = "
                 "'53', ICMS_ALIQUOTA = 18, PIS_ALIQUOTA = 1.65, COFINS_ALIQUOTA = 7.6, REF_CST = "
                 "'000', REF_CCLASSTRIB = '000001', REF_ALIQ_IBS_UF = 0.1, REF_ALIQ_CBS = 0.9, "
                 "INFO_PRODUTO = 'Lote 42' WHERE ID_PRODUTO = 1");
  const QJsonObject nfe{{"ID_PESSOA", 1}, {"ID_NATOPERACAO", 1}, {"MEIO_PAGAMENTO", "01"}};
  const struct {
    const char *nome, *uf;
    int consumidor;
    QJsonObject extra;
    int cfop, destino;
    double icms;
  } casos[] = {
      // 2 x 10.50 = 21.00; ICMS R(3.78).
      {"dentro do estado", "SP", 1, {}, 5102, 0, 3.78},
      {"fora do estado", "RJ", 0, {}, 6102, 1, 3.78},
      // Given columns win: CFOP and rate of the item, not of the product.
      {"item informado", "SP", 1, {{"CFOP", 5405}, {"ICMS_ALIQUOTA", 12}}, 5405, 0, 2.52},
  };
  for (const auto &c : casos) {
    fAmb.doExecuta(QStringLiteral("UPDATE TB_PESSOA SET UF = '%1', CONSUMIDOR_FINAL = %2")
                       .arg(QLatin1String(c.uf))
                       .arg(c.consumidor));
    QJsonObject item{{"ID_PRODUTO", 1}, {"QUANTIDADE", 2}, {"VL_UNITARIO", 10.5}};
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) item.insert(it.key(), it.value());
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    const TResultadoCli r = Salvar(nfe, QJsonArray{item});
    ASSERT_EQ(r.Codigo, 0) << c.nome << r.Texto();
    const QString onde = QStringLiteral(" WHERE NUMERO = %1").arg(r.Campos.value("Número").toInt());
    const auto item_ = [&](const char *aColuna) {
      return fAmb.Valor(QStringLiteral("SELECT %1 FROM TB_NFE_ITEM").arg(QLatin1String(aColuna)) + onde);
    };
    const auto nota = [&](const char *aColuna) {
      return fAmb.Valor(QStringLiteral("SELECT %1 FROM TB_NFE").arg(QLatin1String(aColuna)) + onde);
    };
    const std::pair<const char *, const char *> textos[] = {
        {"UND", "UN"},         {"UND_TRIBUTAVEL", "UN"}, {"CST", "00"},
        {"PIS_CST", "01"},     {"COFINS_CST", "01"},     {"IPI_CST", "53"},
        {"IBSCBS_CST", "000"}, {"CCLASSTRIB", "000001"}, {"INF_ADICIONAL", "Lote 42"}};
    for (const auto &[coluna, valor] : textos)
      EXPECT_EQ(item_(coluna).toString().trimmed(), QString::fromLatin1(valor)) << c.nome << " " << coluna;
    EXPECT_FALSE(item_("ORIGEM").isNull()) << c.nome;
    EXPECT_EQ(item_("ORIGEM").toInt(), 0) << c.nome;
    EXPECT_EQ(item_("CFOP").toInt(), c.cfop) << c.nome;
    // Rates copied, taxes computed: PIS T(0.3465), COFINS T(1.596), IBS UF R(0.021), CBS
    // R(0.189), IBPT R(2.10) + R(3.78), retained 2 x 2.
    const std::pair<const char *, double> numeros[] = {
        {"SUB_TOTAL", 21},        {"VL_TOTAL", 21},         {"ICMS_VBASE", 21},
        {"ICMS_VIMPOSTO", c.icms}, {"PIS_ALIQUOTA", 1.65},  {"PIS_VIMPOSTO", 0.34},
        {"COFINS_VIMPOSTO", 1.59}, {"IBSCBS_P_UF", 0.1},    {"IBSCBS_V_UF", 0.02},
        {"IBSCBS_V_FED", 0.19},   {"VAPROXI_IMPOSTO", 5.88}, {"ICMSST_RETVALOR_BASE", 4},
        {"P_ICMS_INTER_PART", 100}, {"V_ICMS_UF_DEST", 0}};
    for (const auto &[coluna, valor] : numeros)
      EXPECT_NEAR(item_(coluna).toDouble(), valor, 0.00001) << c.nome << " " << coluna;

    EXPECT_EQ(nota("DESTINO_OPERACAO").toInt(), c.destino) << c.nome;
    EXPECT_EQ(nota("CLIENTE_CONSUMIDOR_FINAL").toInt(), c.consumidor) << c.nome;
    for (const char *coluna : {"DT_EMISSAO", "DTHR_SAIDA"}) {
      const QDateTime quando = nota(coluna).toDateTime();
      EXPECT_TRUE(quando >= antes && quando <= QDateTime::currentDateTime()) << c.nome << " " << coluna;
    }
    EXPECT_EQ(Texto("SELECT AMBIENTE FROM TB_NFE" + onde), "H");
    EXPECT_EQ(Texto("SELECT SITUACAO FROM TB_NFE" + onde), "A");
    EXPECT_EQ(Texto("SELECT TIPOFRETE FROM TB_NFE" + onde), "1");
    for (const char *coluna : {"SERIE", "TIPO_NFE", "FINALIDADE", "TIPO_EMISSAO"})
      EXPECT_EQ(nota(coluna).toInt(), 1) << c.nome << " " << coluna;
    for (const char *coluna : {"FORMA_PAGAMENTO", "TIPO_ATENDIMENTO", "USAR_ENDERECO_ENTREGA"})
      EXPECT_EQ(nota(coluna).toInt(), 0) << c.nome << " " << coluna;
    EXPECT_NEAR(nota("VL_TOTAL_NF").toDouble(), 21, 0.00001) << c.nome;
  }
}

// A product that is not the emitter's, or an item the item window would not accept, is
// refused with the item's number; nothing is written.
TEST_F(SalvarCalculando, ItemsTheItemWindowWouldRefuse) {
  fAmb.doExecuta("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN, NCM, "
                 "UND, UND_TRIBUTAVEL, VL_UNITARIO, CST, ORIGEM, VENDA_CFOP_DENTRO, ID_CSTPIS, "
                 "ID_CSTCOFINS, ID_CSTIPI) VALUES (2, 2, 'OUT', 'De outro emissor', 'SEM GTIN', "
                 "'19042000', 'UN', 'UN', 5, '00', 0, '5102', '01', '01', '53')");
  const QJsonObject nfe{{"ID_PESSOA", 1}, {"ID_NATOPERACAO", 1}, {"MEIO_PAGAMENTO", "01"}};
  const struct {
    const char *nome;
    QJsonObject item;
    const char *mensagem;
  } casos[] = {
      {"produto de outro emissor", {{"ID_PRODUTO", 2}, {"QUANTIDADE", 1}}, "Item 1: PRODUTO 2 não encontrado !"},
      // The product has no sale CFOP: the item window asks for one.
      {"sem CFOP", {{"ID_PRODUTO", 1}, {"QUANTIDADE", 1}}, "Item 1: Preencha o campo CFOP !"},
      {"sem quantidade", {{"ID_PRODUTO", 1}, {"QUANTIDADE", 0}, {"CFOP", 5102}},
       "Item 1: Preencha o campo QUANTIDADE !"},
  };
  for (const auto &c : casos) {
    const TResultadoCli r = Salvar(nfe, QJsonArray{c.item});
    EXPECT_NE(r.Codigo, 0) << c.nome;
    EXPECT_TRUE(r.Erro.contains(QString::fromUtf8(c.mensagem))) << c.nome << r.Texto();
  }
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 0);
}

// An integer column takes only a whole number in its range: a number that would wrap, lose
// its decimals or move the automatic numbering is refused, naming the column and the range,
// and nothing is written (so the next number is still the first).
TEST_F(SalvarCalculando, IntegerColumnsTakeOnlyWholeNumbersInTheirRange) {
  const struct {
    const char *nome;
    QJsonObject nfe, item;
    const char *coluna;
  } casos[] = {
      {"numero acima de 32 bits", {{"NUMERO", 4294967396.0}}, {}, "NUMERO"},
      {"numero 1e300", {{"NUMERO", 1e300}}, {}, "NUMERO"},
      {"numero com decimais", {{"NUMERO", 12.7}}, {}, "NUMERO"},
      {"numero negativo", {{"NUMERO", -5}}, {}, "NUMERO"},
      {"numero texto", {{"NUMERO", "12a"}}, {}, "NUMERO"},
      {"serie acima de 999", {{"SERIE", 1000}}, {}, "SERIE"},
      {"cfop 1e19", {}, {{"CFOP", 1e19}}, "CFOP"},
      {"origem 2^32", {}, {{"ORIGEM", 4294967296.0}}, "ORIGEM"},
      {"item verdadeiro", {}, {{"ITEM", true}}, "ITEM"},
  };
  for (const bool calcular : {false, true})
    for (const auto &c : casos) {
      QJsonObject item = fAmb.ItemJson();
      for (auto it = c.item.begin(); it != c.item.end(); ++it) item.insert(it.key(), it.value());
      const TResultadoCli r = Salvar(fAmb.NfeJson(c.nfe), QJsonArray{item}, calcular);
      EXPECT_NE(r.Codigo, 0) << c.nome;
      EXPECT_TRUE(r.Erro.contains(QStringLiteral("campo %1:").arg(QLatin1String(c.coluna))))
          << c.nome << r.Texto();
      EXPECT_TRUE(r.Erro.contains("informe um inteiro de")) << c.nome << r.Texto();
    }
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 0);
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 0);
  // The limits themselves are stored; a number in a text column is kept as its text.
  const TResultadoCli r = Salvar(
      fAmb.NfeJson({{"NUMERO", 999999999}, {"SERIE", 999}, {"PEDIDO", 1e300}}),
      QJsonArray{fAmb.ItemJson()}, false);
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  EXPECT_EQ(fAmb.Valor("SELECT NUMERO FROM TB_NFE WHERE SERIE = 999").toInt(), 999999999);
  EXPECT_EQ(fAmb.Valor("SELECT PEDIDO FROM TB_NFE WHERE SERIE = 999").toString().trimmed(), "1e+300");
  const TResultadoCli automatico = Salvar(fAmb.NfeJson(), QJsonArray{fAmb.ItemJson()}, false);
  ASSERT_EQ(automatico.Codigo, 0) << automatico.Texto();
  EXPECT_EQ(automatico.Campos.value("Número").toInt(), 1);
}

} // namespace
