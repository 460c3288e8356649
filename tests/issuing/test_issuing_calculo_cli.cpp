// `velarix item calcular` as a user runs it: a JSON file in, the recalculated item out.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the command-line binary as a child process and checks its exit code, standard output and
// standard error. A test hands JSON text to Executar, which writes it to a file in the fixture's
// temporary folder, starts the process and returns the three results in a TResultado. Accepted
// input is checked by parsing Saida as JSON and comparing columns; refused input by a non-zero
// Codigo, a text in Erro naming the cause and, in the table-driven cases, an empty Saida. Codigo
// starts at -1 so that a run that never ended normally cannot pass for exit code 0.
struct TResultado {
  int Codigo = -1;
  QString Saida, Erro;
};

class CliItemCalcular : public ::testing::Test {
protected:
  // An empty aArgs selects the usual command on the file just written. A non-empty list replaces
  // the whole argument list, so aJson is still written but the process sees it only if the list
  // names that file. Repeated calls in one test reuse the same path, since WriteOnly truncates the
  // previous content.
  TResultado Executar(const QByteArray &aJson, QStringList aArgs = {}) {
    QFile f(fPasta.filePath("item.json"));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(aJson);
    // Closing flushes the buffered bytes; without it the child could read an empty or partial
    // file.
    f.close();
    if (aArgs.isEmpty()) aArgs = {"item", "calcular", f.fileName()};
    QProcess p;
    p.start(QStringLiteral(VELARIX_CLI), aArgs);
    TResultado r;
    // False on a failed start as well as after 60 seconds, so both return Codigo -1 with empty
    // texts.
    if (!p.waitForFinished(60000)) return r;
    // QProcess defines exitCode() only for a normal exit, so a crash is mapped to -1.
    r.Codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Saida = QString::fromUtf8(p.readAllStandardOutput());
    r.Erro = QString::fromUtf8(p.readAllStandardError());
    return r;
  }
  // gtest builds a new fixture for each TEST_F, so each test gets its own folder, deleted with the
  // fixture.
  QTemporaryDir fPasta;
};

TEST_F(CliItemCalcular, PrintsTheItemAfterTheFullRecalculation) {
  // Simples Nacional, CSOSN 201: credit, ST with MVA, retained ST by quantity, IBPT by NCM,
  // IBS/CBS through the rule; freight by the recipient keeps freight out of PIS/COFINS.
  const QByteArray json = R"({
    "item": {"ITEM": 3, "CST": "201", "QUANTIDADE": 4, "VL_UNITARIO": 25, "VL_FRETE": 10,
             "VL_DESCONTO": null, "ICMS_ALIQUOTA": 0, "SN_ALIQCREDITO": 2.56,
             "ICMSST_ALIQUOTA": 18, "ICMSST_MVA": 40, "PIS_ALIQUOTA": 0.65,
             "COFINS_ALIQUOTA": 3, "ORIGEM": 0, "NCM_TEMP": "22030000",
             "CCLASSTRIB": "000001", "IBSCBS_P_UF": 0.1, "IBSCBS_P_FED": 0.9,
             "IBSCBS_P_MUN": 0, "INF_ADICIONAL": "lote 7"},
    "produto": {"ICMSST_BASE": 100, "ICMSST_RETVALOR_BASE": 5},
    "contexto": {"finalidade": 0, "frete": 1, "crt": 1, "reforma": true},
    "ibpt": [{"ID_CODIGO": "22030000", "ALIQ_NACIONAL": 13.45, "ALIQ_IMPORTADO": 15.45,
              "ALIQ_ESTADUAL": 18, "ALIQ_MUNICIPAL": 0}],
    "regra": {"CCLASSTRIB": "000001", "IND_GIBS_CBS": 1}
  })";
  const TResultado r = Executar(json);
  ASSERT_EQ(r.Codigo, 0) << r.Erro.toStdString();
  // Text that is not a JSON object yields an empty object here, which the next check reports
  // together with the raw output.
  const QJsonObject item = QJsonDocument::fromJson(r.Saida.toUtf8()).object();
  ASSERT_FALSE(item.isEmpty()) << r.Saida.toStdString();
  // Sub-total 100, total 110; ICMS base T(100 + 10) = 110; credit T(2.816) = 2.81.
  // ST: own T(110 x 18 %) = 19.80, base 154, T(27.72) - 19.80 = 7.92.
  // PIS/COFINS base T(110 - 10) = 100. IBPT: R(110 x 31.45 %) = 34.60 (14.80 + 19.80).
  // IBS/CBS base 110: UF 0.11, CBS 0.99; vItem 110 + 0.65 + 3.00.
  const std::pair<const char *, double> esperado[] = {
      {"SUB_TOTAL", 100},       {"VL_TOTAL", 110},        {"SN_VBASE", 110},
      {"SN_VCREDITO", 2.81},    {"ICMS_VBASE", 0},        {"ICMS_VIMPOSTO", 0},
      {"ICMSST_VBASE", 154},    {"ICMSST_VIMPOSTO", 7.92}, {"PIS_VBASE", 100},
      {"PIS_VIMPOSTO", 0.65},   {"COFINS_VIMPOSTO", 3},   {"VAPROXI_IMPOSTO", 34.6},
      {"ICMSST_RETVALOR_BASE", 20}, {"IBSCBS_V_BC", 110}, {"IBSCBS_V_UF", 0.11},
      {"IBSCBS_V_FED", 0.99},   {"IBSCBS_V_IBS", 0.11},   {"V_ITEM", 113.65},
  };
  // More of the figures: the ST base is 110 x 1.40 = 154, and ICMSST_RETVALOR_BASE is the quantity
  // 4 x the product's 5 = 20.
  for (const auto &[coluna, valor] : esperado) {
    ASSERT_TRUE(item.value(coluna).isDouble()) << coluna;
    EXPECT_NEAR(item.value(coluna).toDouble(), valor, 1e-9) << coluna;
  }
  // Every column it had stays, as it was.
  EXPECT_EQ(item.value("ITEM").toInt(), 3);
  EXPECT_EQ(item.value("CST").toString(), "201");
  EXPECT_EQ(item.value("INF_ADICIONAL").toString(), "lote 7");
  EXPECT_EQ(item.value("NCM_TEMP").toString(), "22030000");
  // The input value is null; this checks that the key survives, not what it holds.
  EXPECT_TRUE(item.contains("VL_DESCONTO"));
  // Columns the calculation does not set are not invented.
  EXPECT_FALSE(item.contains("V_ICMS_UF_DEST"));
}

TEST_F(CliItemCalcular, WrongTypeNamesTheKey) {
  // Each input breaks one key, and chave is the path the message must contain, with an index for
  // array entries. Besides wrong JSON types, the table holds numbers outside the accepted codes
  // (crt 7, finalidade 4). NCM_TEMP must be text even when its digits are right, and 1 does not
  // stand in for true.
  const struct {
    const char *json;
    const char *chave;
  } casos[] = {
      {R"({"item": {"QUANTIDADE": "4"}, "contexto": {"crt": 3}})", "item.QUANTIDADE"},
      {R"({"item": {}, "produto": {"ICMS_BASE": true}, "contexto": {"crt": 3}})",
       "produto.ICMS_BASE"},
      {R"({"item": {}, "contexto": {"crt": 3, "reforma": 1}})", "contexto.reforma"},
      {R"({"item": {}, "contexto": {"crt": 7}})", "contexto.crt"},
      {R"({"item": {}, "contexto": {"crt": 3, "finalidade": 4}})", "contexto.finalidade"},
      {R"({"item": {"NCM_TEMP": 22030000}, "contexto": {"crt": 3}})", "item.NCM_TEMP"},
      {R"({"item": {}, "contexto": {"crt": 3}, "ibpt": [{"ID_CODIGO": "1", "ALIQ_NACIONAL": "x"}]})",
       "ibpt[0].ALIQ_NACIONAL"},
      {R"({"item": [], "contexto": {"crt": 3}})", "item"},
  };
  for (const auto &c : casos) {
    const TResultado r = Executar(c.json);
    EXPECT_NE(r.Codigo, 0) << c.json;
    EXPECT_TRUE(r.Erro.contains(QString::fromLatin1(c.chave))) << r.Erro.toStdString();
    EXPECT_TRUE(r.Saida.isEmpty()) << r.Saida.toStdString();
  }
}

// Amounts beyond what the item columns store (NUMERIC(18,4), a few NUMERIC(5,2)), given or
// computed, stop the command: no "null" totals and a non-zero exit.
TEST_F(CliItemCalcular, AmountsBeyondTheColumnsAreRefused) {
  // NUMERIC(18,4) leaves 14 integer digits and NUMERIC(5,2) leaves 3, hence the limits
  // 99999999999999.9999 and 999.99. The -1e20 case shows that the limit applies to negative
  // amounts too. In the last case both factors fit, but 1e10 x 1e10 = 1e20 does not, so the
  // results need checking as well as the input.
  const struct {
    const char *nome;
    const char *json;
    const char *erro;
  } casos[] = {
      {"unitario_1e308",
       R"({"item": {"QUANTIDADE": 1, "VL_UNITARIO": 1e308}, "contexto": {"crt": 3}})",
       "Valor fora da faixa em \"item.VL_UNITARIO\": 1e+308 (o campo guarda até "
       "99999999999999.9999)."},
      {"quantidade_1e200",
       R"({"item": {"QUANTIDADE": 1e200, "VL_UNITARIO": 1}, "contexto": {"crt": 3}})",
       "Valor fora da faixa em \"item.QUANTIDADE\""},
      {"produto_1e20",
       R"({"item": {"QUANTIDADE": 1}, "produto": {"ICMSST_BASE": -1e20}, "contexto": {"crt": 3}})",
       "Valor fora da faixa em \"produto.ICMSST_BASE\""},
      {"reducao_de_cinco_digitos", R"({"item": {"REDUCAO_BC_ICMS": 1000}, "contexto": {"crt": 3}})",
       "Valor fora da faixa em \"item.REDUCAO_BC_ICMS\": 1000 (o campo guarda até 999.99)."},
      {"produto_que_estoura",
       R"({"item": {"QUANTIDADE": 1e10, "VL_UNITARIO": 1e10}, "contexto": {"crt": 3}})",
       "O cálculo dá 1e+20 em "},
  };
  for (const auto &c : casos) {
    const TResultado r = Executar(c.json);
    // Exactly 1, so a crash or a timeout, reported as -1, does not count as a refusal.
    EXPECT_EQ(r.Codigo, 1) << c.nome;
    // The expected texts hold accented letters, so they are decoded as UTF-8. Comparing the start
    // lets an entry stop before the part it does not pin down, such as the column after "O cálculo
    // dá 1e+20 em ".
    EXPECT_TRUE(r.Erro.startsWith(QString::fromUtf8(c.erro)))
        << c.nome << ": " << r.Erro.toStdString();
    EXPECT_TRUE(r.Saida.isEmpty()) << c.nome << ": " << r.Saida.toStdString();
  }
  // The largest amount the columns hold still goes through.
  const TResultado limite = Executar(
      R"({"item": {"QUANTIDADE": 1, "VL_UNITARIO": 99999999999999}, "contexto": {"crt": 3}})");
  ASSERT_EQ(limite.Codigo, 0) << limite.Erro.toStdString();
  // Exact comparison works because whole numbers below 2^53, about 9.007e15, have an exact double
  // form.
  EXPECT_EQ(QJsonDocument::fromJson(limite.Saida.toUtf8()).object().value("SUB_TOTAL").toDouble(),
            99999999999999.0);
}

TEST_F(CliItemCalcular, MissingNumbersCountAsZeroAndBadInputFails) {
  const TResultado vazio = Executar(R"({"item": {"QUANTIDADE": 2}, "contexto": {"crt": 3}})");
  ASSERT_EQ(vazio.Codigo, 0) << vazio.Erro.toStdString();
  const QJsonObject item = QJsonDocument::fromJson(vazio.Saida.toUtf8()).object();
  // With no VL_UNITARIO the sub-total is 2 x 0 = 0. The default of -1 makes a missing column fail
  // instead of reading as 0.
  EXPECT_EQ(item.value("SUB_TOTAL").toDouble(-1), 0);
  EXPECT_EQ(item.value("QUANTIDADE").toDouble(), 2);

  EXPECT_NE(Executar("{ not json").Codigo, 0);
  EXPECT_NE(Executar(R"({"contexto": {"crt": 3}})").Codigo, 0); // no "item"
  // The empty text goes to item.json, while the argument names a file that was never created.
  EXPECT_NE(Executar("", {"item", "calcular", fPasta.filePath("nao-existe.json")}).Codigo, 0);
  EXPECT_NE(Executar("", {"item"}).Codigo, 0);
  const TResultado ajuda = Executar("", {"item", "--help"});
  EXPECT_EQ(ajuda.Codigo, 0);
  // Help that was asked for goes to standard output with exit code 0, unlike the incomplete
  // command above.
  EXPECT_TRUE(ajuda.Saida.contains("velarix item calcular"));
}

// "difal" runs that DIFAL calculation after the full one, on the ICMS base it computed; a
// destination rate the calculation cannot use is refused before anything is printed.
TEST_F(CliItemCalcular, DifalSingleOrDoubleBaseAfterTheFullRecalculation) {
  // aInter fills both the item's own ICMS rate and the interstate rate, so at 12 the full
  // calculation gives 1000 x 12 % = 120, the same amount the DIFAL subtracts. P_ICMS_INTER_PART at
  // 100 leaves nothing for V_ICMS_UF_REMET.
  const auto json = [](const char *aDifal, double aDestino, double aInter) {
    QJsonObject item{{"QUANTIDADE", 1},         {"VL_UNITARIO", 1000}, {"ICMS_ALIQUOTA", aInter},
                     {"V_BC_UF_DEST", 1000},    {"P_ICMS_UF_DEST", aDestino},
                     {"P_ICMS_INTER", aInter},  {"P_ICMS_INTER_PART", 100}};
    QJsonObject raiz{{"item", item}, {"contexto", QJsonObject{{"crt", 3}}}};
    if (aDifal) raiz.insert("difal", aDifal);
    return QJsonDocument(raiz).toJson();
  };
  // The cases at 7 % would go below zero: simple 70 - 120 = -50; double R(880 / 0.93) = 946.24,
  // then 66.24 - 120 = -53.76. At 100 % the simple form gives 1000 - 120 = 880.
  const struct {
    const char *nome, *difal;
    double destino, inter, uf;
  } casos[] = {
      // R(18 % x 1000) - R(12 % x 1000) = 60.
      {"simples", "simples", 18, 12, 60},
      // inter 120; base R(880 / 0.82) = 1073.17; R(18 % x 1073.17) - 120 = 73.17.
      {"dupla", "dupla", 18, 12, 73.17},
      {"maiusculas", "DUPLA", 18, 12, 73.17},
      // The interstate rate above the destination's: 0, never negative.
      {"simples negativa", "simples", 7, 12, 0},
      {"dupla negativa", "dupla", 7, 12, 0},
      {"simples a 100 %", "simples", 100, 12, 880},
  };
  for (const auto &c : casos) {
    const TResultado r = Executar(json(c.difal, c.destino, c.inter));
    ASSERT_EQ(r.Codigo, 0) << c.nome << ": " << r.Erro.toStdString();
    const QJsonObject item = QJsonDocument::fromJson(r.Saida.toUtf8()).object();
    // Two cases expect 0, which a missing column would also read as.
    ASSERT_TRUE(item.value("V_ICMS_UF_DEST").isDouble()) << c.nome << r.Saida.toStdString();
    EXPECT_NEAR(item.value("V_ICMS_UF_DEST").toDouble(), c.uf, 1e-9) << c.nome;
    EXPECT_EQ(item.value("V_ICMS_UF_REMET").toDouble(-1), 0) << c.nome;
    // The full recalculation ran first.
    EXPECT_NEAR(item.value("ICMS_VIMPOSTO").toDouble(), c.inter * 10, 1e-9) << c.nome;
  }

  // The double form divides by 1 minus the destination rate, so 100 % would divide by zero and 150
  // % would give a negative base. The simple form has no such division and accepts 100, but not
  // 100.5 or -1.
  const struct {
    const char *nome, *difal;
    double destino;
    const char *texto;
  } recusas[] = {
      {"dupla a 100 %", "dupla", 100, "item.P_ICMS_UF_DEST"},
      {"dupla acima de 100 %", "dupla", 150, "item.P_ICMS_UF_DEST"},
      {"simples acima de 100 %", "simples", 100.5, "item.P_ICMS_UF_DEST"},
      {"simples negativa", "simples", -1, "item.P_ICMS_UF_DEST"},
      {"tipo desconhecido", "tripla", 18, "\"difal\""},
  };
  for (const auto &c : recusas) {
    const TResultado r = Executar(json(c.difal, c.destino, 12));
    EXPECT_NE(r.Codigo, 0) << c.nome;
    EXPECT_TRUE(r.Erro.contains(QString::fromLatin1(c.texto))) << c.nome << ": " << r.Erro.toStdString();
    EXPECT_TRUE(r.Saida.isEmpty()) << c.nome << ": " << r.Saida.toStdString();
  }
  // Written out by hand because the json helper can only produce "difal" as text.
  const TResultado numero = Executar(R"({"item": {}, "contexto": {"crt": 3}, "difal": 1})");
  EXPECT_NE(numero.Codigo, 0);
  EXPECT_TRUE(numero.Erro.contains("difal")) << numero.Erro.toStdString();
}

} // namespace
