/*
 * Checks the decimal type, the date and time value and the conversion between enums and layout
 * codes. TDecimal counts ten-thousandths in a 64-bit integer, so sums are exact, while reading and
 * multiplying round to four places with ties away from zero. Results outside that range raise
 * EDecimalFaixa, which can carry the name of the field being filled. Most decimal cases start from
 * text through De, so a reading error shows up at the literal that caused it.
 */
#include "engine/model/NFe.Tipos.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

// A function that returns a value cannot use ASSERT, so a bad literal is reported with its text
// and the test goes on with the default d.
TDecimal De(const char *aTexto) {
  TDecimal d;
  EXPECT_TRUE(TDecimal::Ler(QString::fromLatin1(aTexto), d)) << aTexto;
  return d;
}

struct TCasoTexto {
  const char *nome;
  const char *entrada;
  // Number of decimals to print, which may be fewer than the four that are stored.
  int casas;
  const char *esperado;
};

// Named rows print by name (the default would dump the struct's bytes, padding included).
void PrintTo(const TCasoTexto &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class DecimalTexto : public testing::TestWithParam<TCasoTexto> {};

// "2.345" is held as 23450 and prints as 2.35, while "-2.345" moves away from zero to -2.35.
// "0.00005" has a fifth decimal that cannot be stored, so it already becomes 0.0001 when read.
// With zero decimals the separator is left out as well.
TEST_P(DecimalTexto, FormataComArredondamentoParaLongeDoZero) {
  const auto &c = GetParam();
  EXPECT_EQ(De(c.entrada).Texto(c.casas).toStdString(), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DecimalTexto,
    testing::Values(TCasoTexto{"inteiro_com_quatro_casas", "1", 4, "1.0000"},
                    TCasoTexto{"empate_sobe", "2.345", 2, "2.35"},
                    TCasoTexto{"empate_negativo_desce", "-2.345", 2, "-2.35"},
                    TCasoTexto{"abaixo_do_meio", "2.3449", 2, "2.34"},
                    TCasoTexto{"zero_obrigatorio", "0", 2, "0.00"},
                    TCasoTexto{"dez_casas", "10.5", 10, "10.5000000000"},
                    TCasoTexto{"quinta_casa_arredonda_na_leitura", "0.00005", 4, "0.0001"},
                    TCasoTexto{"virgula_como_separador", "1234,5", 2, "1234.50"},
                    TCasoTexto{"sem_casas", "7.5", 0, "8"},
                    TCasoTexto{"centavo_negativo", "-0.005", 2, "-0.01"}),
    [](const auto &info) { return std::string(info.param.nome); });

// Each 0.1 is exactly 1000 units, so ten of them make 10000, which is 1. In double the same sum
// ends slightly below 1.
TEST(Decimal, SomasSaoExatasOndeDoubleErra) {
  TDecimal soma;
  for (int i = 0; i < 10; ++i)
    soma += De("0.1");
  EXPECT_EQ(soma, TDecimal(1));
  EXPECT_EQ(De("0.1") + De("0.2"), De("0.3"));
  EXPECT_EQ((De("0.3") - De("0.1")).Texto(4), QStringLiteral("0.2000"));
}

// In units this is 12345 * 5000 = 61725000; dividing by 10000 leaves 6172.5, the tie that decides
// the last place.
TEST(Decimal, ProdutoArredondaEmQuatroCasas) {
  // 1.2345 * 0.5 = 0.61725 -> 0.6173 (tie away from zero)
  EXPECT_EQ((De("1.2345") * De("0.5")).Texto(4), QStringLiteral("0.6173"));
  EXPECT_EQ((De("-1.2345") * De("0.5")).Texto(4), QStringLiteral("-0.6173"));
  EXPECT_EQ((De("3") * De("2.5")).Texto(2), QStringLiteral("7.50"));
}

TEST(Decimal, DoubleEDecimaisSobrando) {
  EXPECT_EQ(TDecimal(10.5).Texto(2), QStringLiteral("10.50"));
  // No double holds 0.115 exactly, so the conversion has to round to the nearest unit, 1150.
  EXPECT_EQ(TDecimal(0.115).Texto(4), QStringLiteral("0.1150"));
  EXPECT_TRUE(De("1.234").IsMaisCasasQue(2));
  EXPECT_FALSE(De("1.23").IsMaisCasasQue(2));
  // False for four places, since nothing finer than that is stored.
  EXPECT_FALSE(De("1.2345").IsMaisCasasQue(4));
}

TEST(Decimal, TextoInvalidoNaoLe) {
  // Starting from 5 makes it visible that a failed reading leaves the target untouched.
  TDecimal d = TDecimal(5);
  for (const char *texto : {"", "abc", "1.2.3", "12a", "-"})
    EXPECT_FALSE(TDecimal::Ler(QString::fromLatin1(texto), d)) << texto;
  EXPECT_EQ(d, TDecimal(5));
}

// Every operation that would leave the 64-bit range raises instead of wrapping.
struct TCasoEstouro {
  const char *nome;
  // A plain function pointer, so the lambdas below cannot capture and the limits they use live at
  // namespace scope. The operation runs inside the test body; a ready-made value would throw while
  // the table was being built.
  TDecimal (*operacao)();
};

void PrintTo(const TCasoEstouro &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class DecimalEstouro : public testing::TestWithParam<TCasoEstouro> {};

TEST_P(DecimalEstouro, FalhaEmVezDeDarTextoErrado) {
  EXPECT_THROW(GetParam().operacao(), EDecimalFaixa);
}

constexpr TDecimal kMaximo = TDecimal::DoBruto(INT64_MAX);
// The negative side reaches one unit further than the positive one, so this value has no opposite.
constexpr TDecimal kMinimo = TDecimal::DoBruto(INT64_MIN);

// Rounding can overflow too: the maximum ends in 477.5807 and would go up to 478, past the limit.
// As doubles, 9.3e14 needs 9.3e18 units, above the 9.22e18 available, and -3e9 * 4e5 gives
// -1.2e15.
INSTANTIATE_TEST_SUITE_P(
    Casos, DecimalEstouro,
    testing::Values(
        TCasoEstouro{"negar_o_minimo", [] { return -kMinimo; }},
        TCasoEstouro{"somar_alem_do_maximo", [] { return kMaximo + TDecimal::DoBruto(1); }},
        TCasoEstouro{"acumular_alem_do_maximo",
                     [] {
                       TDecimal soma = kMaximo;
                       // The compound operators are checked apart from + and -, because a guard in
                       // one form does not prove one in the other.
                       soma += TDecimal::DoBruto(1);
                       return soma;
                     }},
        TCasoEstouro{"subtrair_alem_do_minimo", [] { return kMinimo - TDecimal::DoBruto(1); }},
        TCasoEstouro{"descontar_alem_do_minimo",
                     [] {
                       TDecimal d = kMinimo;
                       d -= TDecimal::DoBruto(1);
                       return d;
                     }},
        TCasoEstouro{"arredondar_para_cima_alem", [] { return kMaximo.Arredondado(0); }},
        TCasoEstouro{"arredondar_para_baixo_alem", [] { return kMinimo.Arredondado(0); }},
        TCasoEstouro{"multiplicar_alem", [] { return TDecimal(1e10) * TDecimal(1e10); }},
        TCasoEstouro{"multiplicar_negativo_alem", [] { return TDecimal(-3e9) * TDecimal(4e5); }},
        TCasoEstouro{"double_alem_do_maximo", [] { return TDecimal(9.3e14); }},
        TCasoEstouro{"double_alem_do_minimo", [] { return TDecimal(-9.3e14); }},
        TCasoEstouro{"double_enorme", [] { return TDecimal(1e308); }},
        TCasoEstouro{"double_nan", [] { return TDecimal(std::nan("")); }},
        TCasoEstouro{"double_infinito", [] { return TDecimal(HUGE_VAL); }}),
    [](const auto &info) { return std::string(info.param.nome); });

TEST(Decimal, LimitesDaFaixaAindaSaoExatos) {
  EXPECT_EQ(kMaximo.Texto(4), QStringLiteral("922337203685477.5807"));
  EXPECT_EQ(kMinimo.Texto(4), QStringLiteral("-922337203685477.5808"));
  // Evaluated left to right, each step stays in range: 0, the minimum, then -1 unit.
  EXPECT_EQ((kMaximo - kMaximo + kMinimo + kMaximo), TDecimal::DoBruto(-1));
  EXPECT_EQ(TDecimal(9.2e14).Texto(2), QStringLiteral("920000000000000.00"));
  EXPECT_EQ(TDecimal(-9.2e14).Texto(0), QStringLiteral("-920000000000000"));
  // The result fits at 9e18 units, but the raw product 3e9 * 3e13 = 9e22 does not fit in 64 bits,
  // so the multiplication needs a wider intermediate.
  EXPECT_EQ((TDecimal(3e5) * TDecimal(3e9)).Texto(2), QStringLiteral("900000000000000.00"));
}

TEST(Decimal, MaioresTotaisDoSchemaSomamExatamente) {
  // 990 items (the layout's maximum) adding up to the largest total a 13.2 field holds.
  TDecimal soma;
  for (int i = 0; i < 989; ++i)
    soma += De("10101010101.01");
  // 990 times 10101010101.01 is 9999999999999.90; the .10 in this last item supplies the missing
  // 0.09.
  soma += De("10101010101.10");
  EXPECT_EQ(soma.Texto(2), QStringLiteral("9999999999999.99"));
}

// The name can come from De, for one value, or from NoCampoDecimal, which runs a whole calculation
// and attaches the field to an overflow inside it.
TEST(Decimal, FalhaNomeiaOCampo) {
  try {
    TDecimal::De(std::nan(""), "vUnTrib");
    FAIL() << "NaN aceito";
  } catch (const EDecimalFaixa &e) {
    EXPECT_EQ(e.Campo(), QStringLiteral("vUnTrib"));
    EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("vUnTrib"))) << e.Mensagem().toStdString();
  }
  try {
    NoCampoDecimal("vProd", [] { return kMaximo + TDecimal(1); });
    FAIL() << "soma além da faixa aceita";
  } catch (const EDecimalFaixa &e) {
    EXPECT_TRUE(e.Mensagem().startsWith(QStringLiteral("Valor do campo vProd fora da faixa")))
        << e.Mensagem().toStdString();
  }
  EXPECT_EQ(TDecimal::De(12.345, "vProd").Texto(4), QStringLiteral("12.3450"));
}

TEST(DataHora, IdaEVoltaPelaDataEHora) {
  const QDateTime dh(QDate(2025, 3, 14), QTime(10, 20, 30));
  const TDataHora v = TDataHora::De(dh);
  EXPECT_EQ(v.ToDateTime(), dh);
  // Valor counts days, and day 0 is 1899-12-30.
  EXPECT_EQ(TDataHora::De(QDate(1899, 12, 31)).Valor(), 1.0);
  EXPECT_TRUE(TDataHora().IsVazio());
  // An empty value must give an invalid QDate, so that it is not taken for a real day.
  EXPECT_FALSE(TDataHora().Data().isValid());
  // Just before midnight stays on its own day.
  const TDataHora quaseMeiaNoite = TDataHora::De(QDate(2024, 2, 29), QTime(23, 59, 59));
  EXPECT_EQ(quaseMeiaNoite.Data(), QDate(2024, 2, 29));
  EXPECT_EQ(quaseMeiaNoite.Hora(), QTime(23, 59, 59));
}

TEST(Codigos, ConvertemNosDoisSentidos) {
  EXPECT_EQ(CodigoDe(fpDuplicataMercantil), QStringLiteral("14"));
  // The enum type has to be written out, because it appears just in the return type and cannot be
  // deduced from the text.
  EXPECT_EQ(EnumDe<TpcnFormaPagamento>(QStringLiteral("14")), fpDuplicataMercantil);
  EXPECT_EQ(CodigoDe(mfSemFrete), QStringLiteral("9"));
  EXPECT_EQ(EnumDe<TCSTIBSCBS>(QStringLiteral("620")), cst620);
  // The partition and repasse forms share the plain code; reading a code gives the plain one.
  EXPECT_EQ(CodigoDe(cstPart90), QStringLiteral("90"));
  EXPECT_EQ(EnumDe<TpcnCSTIcms>(QStringLiteral("90")), cst90);
  // Starts as true so that the check below proves EnumDe wrote the failure; the returned
  // csosnVazio is the fallback for an unknown code.
  bool ok = true;
  EXPECT_EQ(EnumDe<TpcnCSOSNIcms>(QStringLiteral("999"), &ok), csosnVazio);
  EXPECT_FALSE(ok);
}

} // namespace
