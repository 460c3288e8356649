/*
 * Pins the behaviour of TJsonReader, which resolves dotted paths over a parsed document, and of
 * the THelperJson functions that prepare numbers for JSON output. The reader tests parse literal
 * text and compare dumps, typed reads, exception messages and printed layouts with exact strings,
 * so wording and spacing belong to the contract. Table-driven suites run one body per row, and
 * small helpers turn an absent node or an absent exception into marker text, so either shows up as
 * an ordinary mismatch. The number tests go through QJsonDocument, whose writer decides the final
 * digits. Tests share only constant text and can run in any order.
 */
#include "core/Helper.Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <ostream>

// GoogleTest finds this overload through the argument's own namespace, which for QString is the
// global one, so it has to stay outside the unnamed namespace below. With it a failed comparison
// prints readable text.
void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}

namespace {

// The names "a.b" and "y[0]" contain path characters, and the path table expects both to be out of
// reach. The list itens mixes two objects with the scalar 7, so index 2 exists without being an
// object.
const char *const DOCUMENTO = R"({
  "result": {
    "nome": "Loja",
    "itens": [{"codigo": "A1"}, {"codigo": "B2", "qtd": 3}, 7],
    "vazio": null
  },
  "lista": [[1, 2], [3]],
  "a.b": 1,
  "x": {"y[0]": 5}
})";

// A null pointer means that the path found nothing and becomes "<nenhum>", while a JSON null that
// is present dumps as "null". The path table relies on the two staying distinct.
std::string Compacto(const TJsonValor *aValor) {
  return aValor ? aValor->dump() : std::string("<nenhum>");
}

// E must be named by the caller, while F is deduced from the lambda. Only E and types derived from
// it are caught; an exception of another type leaves the helper and fails the test.
template <typename E, typename F> QString MensagemDe(F &&aAcao) {
  try {
    aAcao();
  } catch (const E &e) {
    return e.Mensagem();
  }
  // Reached only if the action returned normally; the marker equals none of the expected messages,
  // so a missing throw fails the comparison.
  return QStringLiteral("<nada lançado>");
}

// Nome becomes the suffix of the generated test name, so it must be unique within the table and
// use only letters, digits and underscores. Esperado is the compact dump of the node, or
// "<nenhum>".
struct TCasoPath {
  const char *Nome;
  const char *Path;
  const char *Esperado;
};

// Without this overload GoogleTest would print the struct as raw bytes, which are just pointer
// values.
void PrintTo(const TCasoPath &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class JsonPath : public testing::TestWithParam<TCasoPath> {};

TEST_P(JsonPath, ResolveOuNenhum) {
  const TJsonReader leitor(QString::fromUtf8(DOCUMENTO));
  EXPECT_EQ(Compacto(leitor.ValueAt(QString::fromUtf8(GetParam().Path))), GetParam().Esperado);
}

// Each dot starts a new step, and a step may be an index alone: "lista[0].[1]" goes from
// [[1,2],[3]] to [1,2] and then to 2. An index must be plain digits within the list, so "+1" is
// refused although it reads as a number. A trailing dot leaves an empty last name, which finds
// nothing in "result.".
INSTANTIATE_TEST_SUITE_P(
    Caminhos, JsonPath,
    testing::Values(TCasoPath{"membro", "result.nome", R"("Loja")"},
                    TCasoPath{"membro_de_elemento", "result.itens[1].codigo", R"("B2")"},
                    TCasoPath{"elemento_escalar", "result.itens[2]", "7"},
                    TCasoPath{"indice_alem_do_fim", "result.itens[9]", "<nenhum>"},
                    TCasoPath{"indice_negativo", "result.itens[-1]", "<nenhum>"},
                    TCasoPath{"indice_com_sinal", "result.itens[+1]", "<nenhum>"},
                    TCasoPath{"indice_nao_numerico", "result.itens[x]", "<nenhum>"},
                    TCasoPath{"colchete_sem_fechar", "result.itens[1", "<nenhum>"},
                    TCasoPath{"indice_da_propria_lista", "lista[0].[1]", "2"},
                    TCasoPath{"indice_sobre_objeto", "result[0]", "<nenhum>"},
                    TCasoPath{"membro_sobre_lista", "result.itens.codigo", "<nenhum>"},
                    TCasoPath{"membro_ausente", "result.nada", "<nenhum>"},
                    TCasoPath{"alem_de_escalar", "result.nome.x", "<nenhum>"},
                    TCasoPath{"ponto_final", "result.", "<nenhum>"},
                    TCasoPath{"nome_com_ponto_inalcancavel", "a.b", "<nenhum>"},
                    TCasoPath{"nome_com_colchete_inalcancavel", "x.y[0]", "<nenhum>"},
                    TCasoPath{"null_presente", "result.vazio", "null"}),
    [](const testing::TestParamInfo<TCasoPath> &aInfo) { return std::string(aInfo.param.Nome); });

// An empty path is not an error: it yields the root, which here is a list and not an object.
TEST(JsonReader, CaminhoVazioDaARaiz) {
  const TJsonReader leitor(QStringLiteral("[1,2]"));
  EXPECT_EQ(Compacto(leitor.ValueAt(QString())), "[1,2]");
}

// The defaults "p" and -1 occur nowhere in the document, so getting one back proves that the
// reader fell back to it and did not convert the value.
TEST(JsonReader, LeitoresTipadosDevolvemOPadraoSemLancar) {
  const TJsonReader leitor(QStringLiteral(
      R"({"s":"texto","n":3,"f":2.5,"g":2.0,"grande":9007199254740993,"b":true,"nulo":null,)"
      R"("sb":"true","acima":4294967296})"));
  // Text of non-strings and defaults for null and missing values.
  EXPECT_EQ(leitor.StringAt("s", "p"), "texto");
  EXPECT_EQ(leitor.StringAt("n", "p"), "3");
  EXPECT_EQ(leitor.StringAt("b", "p"), "true");
  EXPECT_EQ(leitor.StringAt("nulo", "p"), "p");
  EXPECT_EQ(leitor.StringAt("falta", "p"), "p");
  // Integers: no rounding of fractions, no reading of strings, nothing beyond the type.
  EXPECT_EQ(leitor.IntAt("n", -1), 3);
  // 2.0 is written as a fraction but has no fractional part, so it reads as 2; 2.5 on the next
  // line would need rounding and gives the default.
  EXPECT_EQ(leitor.IntAt("g", -1), 2);
  EXPECT_EQ(leitor.IntAt("f", -1), -1);
  EXPECT_EQ(leitor.IntAt("s", -1), -1);
  // 4294967296 is 2^32, one more than 32 bits can hold. Plain truncation would return 0, so the
  // default shows that the range is checked; the 64-bit read below accepts the same value.
  EXPECT_EQ(leitor.IntAt("acima", -1), -1);
  EXPECT_EQ(leitor.Int64At("acima", -1), 4294967296LL);
  // 9007199254740993 is 2^53 + 1, which a double cannot represent. A detour through floating point
  // would end in 992.
  EXPECT_EQ(leitor.Int64At("grande", -1), 9007199254740993LL);
  EXPECT_EQ(leitor.Int64At("nulo", -1), -1);
  EXPECT_DOUBLE_EQ(leitor.FloatAt("f", -1), 2.5);
  EXPECT_DOUBLE_EQ(leitor.FloatAt("n", -1), 3.0);
  EXPECT_DOUBLE_EQ(leitor.FloatAt("s", -1), -1.0);
  EXPECT_TRUE(leitor.BoolAt("b", false));
  // The string "true" is not a boolean, although StringAt above turns the boolean into that same
  // text; the conversion works in one direction only.
  EXPECT_FALSE(leitor.BoolAt("sb", false));
  EXPECT_TRUE(leitor.BoolAt("n", true));
}

// IsNullAt is true both for a stored null and for a path that finds nothing, so only ExistsAt
// tells the two apart. StringAt treats a stored null like a missing value and returns the default.
TEST(JsonReader, NullExisteMasEhNulo) {
  const TJsonReader leitor(QString::fromUtf8(DOCUMENTO));
  EXPECT_TRUE(leitor.ExistsAt("result.vazio"));
  EXPECT_TRUE(leitor.IsNullAt("result.vazio"));
  EXPECT_EQ(leitor.StringAt("result.vazio", "padrão"), "padrão");
  EXPECT_FALSE(leitor.ExistsAt("result.nada"));
  EXPECT_TRUE(leitor.IsNullAt("result.nada"));
  EXPECT_FALSE(leitor.IsNullAt("result.nome"));
}

TEST(JsonReader, ErrosDeConstrucao) {
  for (const char *texto : {"", "{", "{\"a\":}", "<html></html>", "[1,]"}) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { TJsonReader leitor(QString::fromUtf8(texto)); }),
              "JSON inválido: não foi possível fazer o parse.");
    // The pointer starts out holding a valid reader, so the nullptr check below proves that a
    // failed TryParse clears its output instead of leaving the old reader in place.
    std::unique_ptr<TJsonReader> leitor = std::make_unique<TJsonReader>(QStringLiteral("1"));
    EXPECT_FALSE(TJsonReader::TryParse(QString::fromUtf8(texto), leitor));
    EXPECT_EQ(leitor, nullptr);
  }
  std::unique_ptr<TJsonReader> leitor;
  ASSERT_TRUE(TJsonReader::TryParse(QStringLiteral(R"({"a":"b"})"), leitor));
  ASSERT_NE(leitor, nullptr);
  EXPECT_TRUE(leitor->IsDono());
  EXPECT_EQ(leitor->StringAt("a"), "b");

  const QString nulo = QStringLiteral("AJsonValue não pode ser nil.");
  // The cast selects the raw-pointer constructor, since a bare nullptr could match more than one
  // overload. The owning constructor must reject an empty unique_ptr with the same message.
  EXPECT_EQ(
      MensagemDe<EJsonArgumento>([] { TJsonReader l(static_cast<const TJsonValor *>(nullptr)); }),
      nulo);
  EXPECT_EQ(MensagemDe<EJsonArgumento>([] { TJsonReader l(std::unique_ptr<TJsonValor>{}); }), nulo);
}

// Text with 600 open brackets must be refused as an ordinary parse failure, while 100 levels must
// parse and print. The test fixes only these two points, so the limit may lie anywhere between
// them.
TEST(JsonReader, TextoMuitoAninhadoEhRecusadoSemEstourarAPilha) {
  const QString fundo = QString(600, u'[') + QString(600, u']');
  std::unique_ptr<TJsonReader> leitor;
  EXPECT_FALSE(TJsonReader::TryParse(fundo, leitor));
  const QString raso = QString(100, u'[') + QString(100, u']');
  ASSERT_TRUE(TJsonReader::TryParse(raso, leitor));
  EXPECT_TRUE(leitor->ToPrettyString(1).startsWith(QStringLiteral("[\r\n [\r\n")));
}

// Wrong kinds and missing paths raise EJsonArgumento with the same wording, so the message does
// not say which of the two happened. A bad index into a real list raises EJsonFaixa and reports
// the element count.
TEST(JsonReader, AcessoresQueLancamDizemOCaminho) {
  const TJsonReader leitor(QString::fromUtf8(DOCUMENTO));
  EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { leitor.ObjectAt("result.itens"); }),
            "Path \"result.itens\" não aponta para um objeto JSON.");
  EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { leitor.ObjectAt("result.nada"); }),
            "Path \"result.nada\" não aponta para um objeto JSON.");
  EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { leitor.ArrayAt("result"); }),
            "Path \"result\" não aponta para um array JSON.");
  EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { leitor.ArrayItemAt("result.nome", 0); }),
            "Path \"result.nome\" não aponta para um array JSON.");
  EXPECT_EQ(MensagemDe<EJsonFaixa>([&] { leitor.ArrayItemAt("result.itens", 9); }),
            "Índice 9 fora do range do array \"result.itens\" (Count=3).");
  EXPECT_EQ(MensagemDe<EJsonFaixa>([&] { leitor.ArrayItemAt("result.itens", -1); }),
            "Índice -1 fora do range do array \"result.itens\" (Count=3).");
  // With three elements, index 3 is the first one past the end; this row guards the boundary,
  // where 9 and -1 above are clearly outside.
  EXPECT_EQ(MensagemDe<EJsonFaixa>([&] { leitor.ArrayStringAt("result.itens", 3); }),
            "Índice 3 fora do range do array \"result.itens\" (Count=3).");
  // Index 2 is in range, but the element is the number 7, so the complaint is about its kind and
  // not about the index.
  EXPECT_EQ(MensagemDe<EJsonArgumento>([&] { leitor.ArrayObjectAt("result.itens", 2); }),
            "Item 2 em \"result.itens\" não é um objeto JSON.");

  EXPECT_EQ(leitor.ArrayCount("result.itens"), 3);
  // Unlike the accessors above, the count does not throw: an object or a missing path counts as 0,
  // so a loop up to ArrayCount simply does not run.
  EXPECT_EQ(leitor.ArrayCount("result"), 0);
  EXPECT_EQ(leitor.ArrayCount("result.nada"), 0);
  EXPECT_EQ(leitor.ArrayItemAt("result.itens", 2).dump(), "7");
  EXPECT_EQ(leitor.ArrayObjectAt("result.itens", 1)->IntAt("qtd"), 3);
}

// A null element gives the default, like a null member does, while numbers and whole objects come
// back as their compact JSON text.
TEST(JsonReader, ElementosDeListaComoTexto) {
  const TJsonReader leitor(QStringLiteral(R"({"l":["a",null,12,{"k":1}]})"));
  EXPECT_EQ(leitor.ArrayStringAt("l", 0, "p"), "a");
  EXPECT_EQ(leitor.ArrayStringAt("l", 1, "p"), "p");
  EXPECT_EQ(leitor.ArrayStringAt("l", 2, "p"), "12");
  EXPECT_EQ(leitor.ArrayStringAt("l", 3, "p"), R"({"k":1})");
}

// The index passed to the callback is the position in the whole list, not a running count of
// objects. With 5 and null at positions 1 and 2, the object visits report 0 and 3.
TEST(JsonReader, PercorreListasPelaPosicaoNaListaInteira) {
  const TJsonReader leitor(QStringLiteral(R"({"l":[{"a":"x"},5,null,{"a":"y"}],"o":{}})"));
  QStringList vistos;
  leitor.ForEachObjectInArray("l", [&](int aIndice, TJsonReader &aItem) {
    // The item reader only borrows its element from the tree being walked.
    EXPECT_FALSE(aItem.IsDono());
    vistos << QStringLiteral("%1=%2").arg(aIndice).arg(aItem.StringAt("a"));
  });
  EXPECT_EQ(vistos, QStringList({"0=x", "3=y"}));

  QStringList todos;
  leitor.ForEachInArray("l", [&](int aIndice, const TJsonValor &aValor) {
    todos << QStringLiteral("%1:%2").arg(aIndice).arg(TJsonReader::doTextoDoValor(aValor));
  });
  EXPECT_EQ(todos, QStringList({R"(0:{"a":"x"})", "1:5", "2:null", R"(3:{"a":"y"})"}));

  // An object or a missing path is treated as an empty list: no exception is raised and the
  // callback is not called.
  int chamadas = 0;
  leitor.ForEachInArray("o", [&](int, const TJsonValor &) { ++chamadas; });
  leitor.ForEachInArray("nada", [&](int, const TJsonValor &) { ++chamadas; });
  leitor.ForEachObjectInArray("o", [&](int, TJsonReader &) { ++chamadas; });
  EXPECT_EQ(chamadas, 0);
}

// Sorted keys would come out as alfa, meio, zeta, so this order shows that the parsed tree keeps
// the sequence of the text, also when it is written back.
TEST(JsonReader, ChavesNaOrdemDoDocumento) {
  const TJsonReader leitor(QStringLiteral(R"({"zeta":1,"alfa":{"m":1,"b":2},"meio":[]})"));
  EXPECT_EQ(leitor.KeysAt(), QStringList({"zeta", "alfa", "meio"}));
  EXPECT_EQ(leitor.KeysAt("alfa"), QStringList({"m", "b"}));
  EXPECT_TRUE(leitor.KeysAt("meio").isEmpty());
  EXPECT_TRUE(leitor.KeysAt("nada").isEmpty());
  EXPECT_EQ(leitor.ToJsonString(), R"({"zeta":1,"alfa":{"m":1,"b":2},"meio":[]})");
}

// The inner block destroys raiz before sub is read. IsDono being false therefore does not mean
// that the tree vanishes with the reader it came from.
TEST(JsonReader, SubLeitorNaoEhDonoMasContinuaValidoSemoOrigem) {
  std::unique_ptr<TJsonReader> sub;
  {
    const TJsonReader raiz(QStringLiteral(R"({"result":{"cidade":"Natal"}})"));
    EXPECT_TRUE(raiz.IsDono());
    sub = raiz.ObjectAt("result");
  }
  EXPECT_FALSE(sub->IsDono());
  EXPECT_EQ(sub->StringAt("cidade"), "Natal");
}

TEST(JsonReader, CompactoEscapaControlesENaoAscii) {
  const TJsonReader leitor(QString::fromUtf8("{\"nome\":\"S\xC3\xA3o\\nJo\\u0001\",\"v\":0.1}"));
  EXPECT_EQ(leitor.ToJsonString(), R"({"nome":"S\u00e3o\nJo\u0001","v":0.1})");
  EXPECT_EQ(leitor.StringAt("nome"), QString::fromUtf8("S\xC3\xA3o\nJo\x01"));
}

// Indent is the number of spaces added per nesting level; Esperado spells out every line break and
// space of the result.
struct TCasoIndentado {
  const char *Nome;
  const char *Json;
  int Indent;
  const char *Esperado;
};

void PrintTo(const TCasoIndentado &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class JsonIndentado : public testing::TestWithParam<TCasoIndentado> {};

TEST_P(JsonIndentado, LinhasTerminamEmCrLf) {
  const TJsonReader leitor(QString::fromUtf8(GetParam().Json));
  EXPECT_EQ(leitor.ToPrettyString(GetParam().Indent), QString::fromUtf8(GetParam().Esperado));
}

// Empty containers and scalars stay on one line. Indent 0 still breaks lines and merely drops the
// leading spaces. In the nested row, "y" sits four levels deep with Indent 4, hence 16 spaces.
INSTANTIATE_TEST_SUITE_P(
    Impressao, JsonIndentado,
    testing::Values(TCasoIndentado{"objeto_com_lista_vazia", R"({"a":1,"b":[]})", 2,
                                   "{\r\n  \"a\": 1,\r\n  \"b\": []\r\n}"},
                    TCasoIndentado{"aninhado", R"({"o":{"x":[1,{"y":null}]},"e":{}})", 4,
                                   "{\r\n"
                                   "    \"o\": {\r\n"
                                   "        \"x\": [\r\n"
                                   "            1,\r\n"
                                   "            {\r\n"
                                   "                \"y\": null\r\n"
                                   "            }\r\n"
                                   "        ]\r\n"
                                   "    },\r\n"
                                   "    \"e\": {}\r\n"
                                   "}"},
                    TCasoIndentado{"sem_recuo", R"([true,"t"])", 0, "[\r\ntrue,\r\n\"t\"\r\n]"},
                    TCasoIndentado{"escalar", R"("só")", 2, R"("s\u00f3")"},
                    TCasoIndentado{"objeto_vazio", "{}", 2, "{}"},
                    TCasoIndentado{"nome_com_aspas", R"({"a\"b":1})", 1,
                                   "{\r\n \"a\\\"b\": 1\r\n}"}),
    [](const testing::TestParamInfo<TCasoIndentado> &aInfo) {
      return std::string(aInfo.param.Nome);
    });

// Both functions take over the temporary reader that ObjectAt returns and give back text; leitor
// itself stays usable, as the second call shows.
TEST(JsonReader, AsJsonEAsPrettyConsomemOLeitor) {
  const TJsonReader leitor(QStringLiteral(R"({"r":{"a":[1]}})"));
  EXPECT_EQ(TJsonReader::AsJson(leitor.ObjectAt("r")), R"({"a":[1]})");
  EXPECT_EQ(TJsonReader::AsPretty(leitor.ObjectAt("r"), 1), "{\r\n \"a\": [\r\n  1\r\n ]\r\n}");
}

} // namespace

// The --json outputs: the value handed to QJsonDocument decides the text the user reads.
TEST(JsonNumero, OutputTextIsTheDecimalThatWasStoredOrComputed) {
  // What the Firebird driver gives for NUMERIC(18,4) 7.6: the stored 76000 times 10^-4.
  const double numeric76 = 76000 * std::pow(10.0, -4);
  // 10^-4 has no exact binary form, so the product lands beside 7.6. If a platform computed
  // exactly 7.6, the first row below would prove nothing, so the test stops here.
  ASSERT_NE(numeric76, 7.6) << "the fixture must carry the driver's noise";
  const double soma = 0.1 + 0.2;
  ASSERT_NE(soma, 0.3);
  const double grande16 = 123456789012.3456; // 16 significant digits, NUMERIC(18,4) range
  // Valor is a QVariant so that each row keeps its source type. The float 7.6f widens to about
  // 7.5999999 as a double, yet must print as 7.6.
  const struct {
    const char *Nome;
    QVariant Valor;
    const char *Texto;
  } casos[] = {
      {"NUMERIC column 7.6 as the driver scales it", numeric76, "7.6"},
      {"negative NUMERIC column -7.6", -76000 * std::pow(10.0, -4), "-7.6"},
      {"single-precision column 7.6", QVariant(7.6f), "7.6"},
      {"sum 0.1 + 0.2", soma, "0.3"},
      {"1e21", 1e21, "1e+21"},
      {"123456789.12", 123456789.12, "123456789.12"},
      {"16 significant digits kept", grande16, "123456789012.3456"},
      {"whole double", 2.0, "2"},
      {"whole negative double", -3.0, "-3"},
      {"integer column", QVariant(qlonglong(42)), "42"},
      {"negative int", QVariant(-7), "-7"},
      {"negative fraction", -0.5, "-0.5"},
      {"negative zero", -0.0, "0"},
      {"NUMERIC column 0.0001 (Qt writes the shorter exponent form)", 1 * std::pow(10.0, -4),
       "1e-04"},
      {"null", QVariant(), "null"},
      {"not a number", std::nan(""), "null"},
  };
  for (const auto &c : casos) {
    // QJsonDocument accepts only an array or an object at the top, so the number is wrapped in a
    // one-element list and the expected text gains the brackets.
    const QByteArray json =
        QJsonDocument(QJsonArray{THelperJson::doNumero(c.Valor)}).toJson(QJsonDocument::Compact);
    EXPECT_EQ(json, QByteArray("[") + c.Texto + "]") << c.Nome;
    // What is written reads back as the value the user sees.
    if (c.Valor.isValid() && std::string(c.Texto) != "null")
      EXPECT_EQ(QJsonDocument::fromJson(json).array().at(0).toDouble(),
                std::strtod(c.Texto, nullptr))
          << c.Nome;
  }
}

TEST(JsonNumero, ValuesThatNeedSeventeenDigitsAreKept) {
  // 0.1 + 0.2 is one unit in the last place from 0.3; a value three units away is no noise.
  const double longe = std::nextafter(std::nextafter(std::nextafter(0.3, 1.0), 1.0), 1.0);
  EXPECT_EQ(THelperJson::doValorDecimal(longe), longe);
  EXPECT_EQ(THelperJson::doValorDecimal(7.6), 7.6);
  // One step below 7.6 counts as noise and snaps to 7.6.
  EXPECT_EQ(THelperJson::doValorDecimal(std::nextafter(7.6, 0.0)), 7.6);
  // Infinity has no decimal form to shorten and must pass through unchanged.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(THelperJson::doValorDecimal(inf), inf);
}
