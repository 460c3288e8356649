// Check digits and messages of the document validator: CPF, CNPJ (alphanumeric included),
// PIS, GTIN and its GS1 prefix, UF, plus the validator's switches and display masks.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/docs/TOvraCalcDigito.h"
#include "engine/docs/TOvraValidador.h"

#include <gtest/gtest.h>

namespace {

// One row is one call of Validar. Mensagem carries both expectations, the exact text and, by being
// empty or not, the returned result.
struct TCaso {
  const char *Nome;
  TOvraValidador::TTipoDocto Tipo;
  const char *Documento;
  const char *Mensagem; // empty = valid
};

void PrintTo(const TCaso &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

// Worked CNPJ with letters, 12ABC34501DE35: each character counts as its code minus 48, so A is 17
// and E is 21. With weights 5 4 3 2 9 8 7 6 5 4 3 2 the first twelve sum to 459, remainder 8 by
// 11, digit 11 - 8 = 3. With that 3 appended and weights starting at 6, the sum is 424, remainder
// 6, digit 5.
class TValidadorTabela : public testing::TestWithParam<TCaso> {};

// Some rows meet the arithmetic and are refused by another rule. The digits of 11111111111 are
// right for a CPF, but repeated digits are rejected with their own message, and the all-zero CNPJ
// is rejected too. 15100009 and 1400000000007 have correct GTIN digits, so what fails is the
// prefix, their first three digits. In 7891000001234 the check digit is wrong, and that message
// wins over the prefix one.
TEST_P(TValidadorTabela, MensagemEsperada) {
  const TCaso &caso = GetParam();
  // A new validator for each row keeps switches and messages of one case from reaching the next.
  TOvraValidador validador;
  validador.TipoDocto = caso.Tipo;
  validador.Documento = QString::fromUtf8(caso.Documento);
  const bool valido = validador.Validar();
  EXPECT_EQ(validador.MsgErro.toStdString(), std::string(caso.Mensagem));
  // Checked apart from the text, because a caller may rely on the result alone: it must be true
  // exactly when no message is expected.
  EXPECT_EQ(valido, std::string(caso.Mensagem).empty());
}

using V = TOvraValidador;
// Valid numbers below were computed by hand with the published weights, outside this code.
INSTANTIATE_TEST_SUITE_P(
    Documentos, TValidadorTabela,
    testing::Values(
        TCaso{"cpf_valido_com_mascara", V::docCPF, "529.982.247-25", ""},
        TCaso{"cpf_digito_errado", V::docCPF, "52998224724", "CPF inválido."},
        TCaso{"cpf_repetido", V::docCPF, "11111111111", "CPF inválido !"},
        TCaso{"cpf_curto", V::docCPF, "1234567890", "CPF deve ter 11 dígitos. (Apenas números)"},
        TCaso{"cpf_com_letra", V::docCPF, "1234567890A",
              "CPF deve ter 11 dígitos. (Apenas números)"},
        TCaso{"cpf_vazio", V::docCPF, "  ", "CPF não pode ser vazio."},
        TCaso{"cnpj_numerico", V::docCNPJ, "11.222.333/0001-81", ""},
        TCaso{"cnpj_alfanumerico", V::docCNPJ, "12.ABC.345/01DE-35", ""},
        TCaso{"cnpj_alfanumerico_minusculo", V::docCNPJ, "12abc34501de35", ""},
        TCaso{"cnpj_alfanumerico_todo", V::docCNPJ, "A1B2C3D4E5F668", ""},
        TCaso{"cnpj_alfanumerico_digito_errado", V::docCNPJ, "12ABC34501DE36", "CNPJ inválido."},
        TCaso{"cnpj_digito_errado", V::docCNPJ, "11222333000182", "CNPJ inválido."},
        TCaso{"cnpj_zeros", V::docCNPJ, "00000000000000", "CNPJ inválido."},
        TCaso{"cnpj_letra_no_digito", V::docCNPJ, "12ABC34501DE3A",
              "CNPJ deve ter 14 dígitos. (Apenas números)"},
        TCaso{"cnpj_curto", V::docCNPJ, "1122233300018",
              "CNPJ deve ter 14 dígitos. (Apenas números)"},
        TCaso{"cnpj_simbolo", V::docCNPJ, "11222333*00181",
              "CNPJ deve ter 14 dígitos. (Apenas números)"},
        TCaso{"pis_valido", V::docPIS, "120.12345.67-2", ""},
        TCaso{"pis_resto_vira_zero", V::docPIS, "17000000005", ""},
        TCaso{"pis_digito_errado", V::docPIS, "12012345673", "PIS inválido."},
        TCaso{"pis_curto", V::docPIS, "1201234567", "PIS deve ter 11 dígitos. (Apenas números)"},
        TCaso{"gtin13_valido", V::docGTIN, "7891000001233", ""},
        TCaso{"gtin8_valido", V::docGTIN, "12345670", ""},
        TCaso{"gtin12_valido", V::docGTIN, "036000291452", ""},
        TCaso{"gtin14_valido", V::docGTIN, "17891000001230", ""},
        TCaso{"gtin_digito_errado", V::docGTIN, "7891000001234", "Código GTIN inválido."},
        TCaso{"gtin_letras", V::docGTIN, "78910000012X3",
              "Código GTIN inválido, o código GTIN deve conter somente números."},
        TCaso{"gtin_tamanho", V::docGTIN, "7891000001",
              "Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."},
        TCaso{"prefixo_brasil", V::docPrefixoGTIN, "7891000001233", ""},
        TCaso{"prefixo_gtin8_nos_digitos_7_a_9", V::docPrefixoGTIN, "12345670", ""},
        TCaso{"prefixo_gtin8_fora_das_faixas", V::docPrefixoGTIN, "15100009",
              "Prefixo \"151\" do GTIN \"15100009\" informado inválido"},
        TCaso{"prefixo_gtin13_fora_das_faixas", V::docPrefixoGTIN, "1400000000007",
              "Prefixo \"140\" do GTIN \"1400000000007\" informado inválido"},
        TCaso{"prefixo_gtin_invalido", V::docPrefixoGTIN, "7891000001234", "Código GTIN inválido."},
        TCaso{"uf_valida", V::docUF, "sp", ""}, TCaso{"uf_exterior", V::docUF, "EX", ""},
        TCaso{"uf_invalida", V::docUF, "XX", "UF inválido: XX"},
        TCaso{"cep_valido", V::docCEP, "01310-100", ""},
        TCaso{"cep_curto", V::docCEP, "0131010", "CEP inválido."},
        TCaso{"email_valido", V::docEmail, " fiscal@empresa.com.br ", ""},
        TCaso{"email_sem_dominio", V::docEmail, "fiscal@empresa",
              "E-Mail inválido: fiscal@empresa"},
        TCaso{"placa_mercosul", V::docPlacaMercosul, "ABC1D23", ""},
        TCaso{"placa_antiga", V::docPlacaMercosul, "abc-1234", ""},
        TCaso{"placa_invalida", V::docPlacaMercosul, "AB12345", "Placa inválida: AB12345"},
        TCaso{"cartao_luhn", V::docCartaoCredito, "4111111111111111", ""},
        TCaso{"cartao_digito_errado", V::docCartaoCredito, "4111111111111112",
              "Número de Cartão inválido."},
        TCaso{"renavam", V::docRenavam, "00639458726", ""},
        TCaso{"renavam_9_digitos", V::docRenavam, "063945878", ""},
        TCaso{"renavam_digito_errado", V::docRenavam, "00639458727", "Renavam inválido."},
        TCaso{"cns", V::docCNS, "700000000000013", ""},
        TCaso{"cns_invalido", V::docCNS, "700000000000014",
              "Número Cartão Nacional do SUS inválido."},
        TCaso{"suframa", V::docSuframa, "100123457", ""},
        TCaso{"suframa_digito_errado", V::docSuframa, "100123458", "SUFRAMA inválido."},
        TCaso{"cnh_nao_verificada", V::docCNH, "12345678900",
              "Verificação de Carteira Nacional de Habilitação não disponível."},
        TCaso{"tipo_desconhecido", static_cast<V::TTipoDocto>(99), "123",
              "Tipo de documento informado inválido!"}),
    [](const testing::TestParamInfo<TCaso> &aInfo) { return std::string(aInfo.param.Nome); });

TEST(TOvraCalcDigito, PesosCrescentesDecrescentesEFormulas) {
  // The same object serves the whole test, so weights, formula and document stay in force until a
  // later step replaces them.
  TOvraCalcDigito calc;
  calc.Documento = QStringLiteral("123");
  // Weights from the right, 2..4 rising then wrapping: 3*2 + 2*3 + 1*4.
  calc.MultIni = 2;
  // The third digit from the right is past the end weight and takes 2 again, so 123 sums to 6 + 6
  // + 2 = 14.
  calc.MultFim = 3;
  calc.Calcular();
  EXPECT_EQ(calc.SomaDigitos, 3 * 2 + 2 * 3 + 1 * 2);

  // Falling weights: 9, 8, then wraps back to 9 past MultFim = 8.
  calc.MultIni = 9;
  // A start above the end makes the weights fall instead of rise; the sum here is 27 + 16 + 9 =
  // 52.
  calc.MultFim = 8;
  calc.Calcular();
  EXPECT_EQ(calc.SomaDigitos, 3 * 9 + 2 * 8 + 1 * 9);

  // Modulo 10 adds the digits of a product above 9: 9*2 = 18 -> 9.
  calc.Documento = QStringLiteral("9");
  calc.MultIni = 2;
  // Equal start and end give every digit the weight 2.
  calc.MultFim = 2;
  calc.FormulaDigito = TOvraCalcDigito::frModulo10;
  calc.Calcular();
  EXPECT_EQ(calc.SomaDigitos, 9);
  // The digit completes the sum to the next ten: 10 - 9 = 1.
  EXPECT_EQ(calc.DigitoFinal, 1);

  // Modulo 11 with remainder 0 or 1 gives 0; PIS formula maps 10 and 11 to 0 as well.
  calc.CalculoPadrao();
  calc.Documento = QStringLiteral("5"); // 5*2 = 10, r = 10 -> 1
  calc.Calcular();
  // This also shows that CalculoPadrao restored modulo 11. Under modulo 10 the product 10 would
  // add up to 1 + 0 = 1 and the digit would be 9.
  EXPECT_EQ(calc.DigitoFinal, 1);
  calc.Documento = QStringLiteral("0");
  calc.Calcular();
  // The sum is 0, so 11 - 0 = 11 does not fit in one digit and becomes 0.
  EXPECT_EQ(calc.DigitoFinal, 0);
  // Documento is still "0", so just the formula changes between this check and the previous one.
  calc.FormulaDigito = TOvraCalcDigito::frModulo10PIS;
  calc.Calcular();
  EXPECT_EQ(calc.DigitoFinal, 0);

  // Letters count from the code of "0": 'A' = 17.
  calc.CalculoPadrao();
  calc.Documento = QStringLiteral("A");
  calc.Calcular();
  // 'A' is 65 and "0" is 48, so the value is 17 and the weight 2 gives 34. Modulo 11 keeps the
  // product whole, where modulo 10 would add its digits.
  EXPECT_EQ(calc.SomaDigitos, 34);
}

// The steps share one validator and depend on their order: ExibeDigitoCorreto stays on to the end,
// the type stays CNPJ after the second case, and RaiseExcept must be switched off again before the
// last failure.
TEST(TOvraValidador, ExibeDigitoCorretoRaiseExceptEVazio) {
  TOvraValidador validador;
  validador.TipoDocto = TOvraValidador::docCPF;
  validador.Documento = QStringLiteral("52998224724");
  validador.ExibeDigitoCorreto = true;
  QString recebida;
  // The lambda holds recebida by reference, so that variable must be alive whenever Validar
  // reports a failure.
  validador.OnMsgErro = [&](const QString &aMsg) { recebida = aMsg; };
  EXPECT_FALSE(validador.Validar());
  // For 529982247 the weights 10 to 2 sum to 295, remainder 9, digit 2; with that 2 appended,
  // weights 11 to 2 sum to 347, remainder 6, digit 5. Hence 25 against the typed 24.
  EXPECT_EQ(validador.MsgErro, QStringLiteral("CPF inválido... Dígito calculado: 25"));
  EXPECT_EQ(validador.DigitoCalculado, QStringLiteral("25"));
  EXPECT_EQ(recebida, validador.MsgErro);

  validador.TipoDocto = TOvraValidador::docCNPJ;
  validador.Documento = QStringLiteral("11222333000182");
  EXPECT_FALSE(validador.Validar());
  // The CNPJ text spells "Digito" without the accent that the CPF text has. Both are compared
  // literally, so changing either one breaks this test.
  EXPECT_EQ(validador.MsgErro, QStringLiteral("CNPJ inválido... Digito calculado: 81"));

  validador.RaiseExcept = true;
  try {
    validador.Validar();
    // Reached just when Validar returns normally, which would mean RaiseExcept had no effect.
    FAIL() << "esperava exceção";
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(e.Mensagem(), QStringLiteral("CNPJ inválido... Digito calculado: 81"));
  }

  // A valid document after a failure clears the previous message.
  validador.Documento = QStringLiteral("11222333000181");
  // RaiseExcept is still on here, so this also shows that a valid document does not throw.
  EXPECT_TRUE(validador.Validar());
  EXPECT_TRUE(validador.MsgErro.isEmpty());

  // With the switch left on, the refusal of the empty document below would throw and end the test
  // early.
  validador.RaiseExcept = false;
  validador.Documento.clear();
  validador.PermiteVazio = true;
  EXPECT_TRUE(validador.Validar());
  validador.PermiteVazio = false;
  EXPECT_FALSE(validador.Validar());
  EXPECT_EQ(validador.MsgErro, QStringLiteral("CNPJ não pode ser vazio."));
}

// Padding on the left turns 191 into 00000000191. The single 1 has weight 2, so the first digit is
// 11 - 2 = 9; then 1 * 3 + 9 * 2 = 21 leaves remainder 10 and the second digit is 1. Formatar
// shows the padded number as well.
TEST(TOvraValidador, AjustarTamanhoCompletaComZeros) {
  TOvraValidador validador;
  validador.TipoDocto = TOvraValidador::docCPF;
  validador.Documento = QStringLiteral("191"); // 000.000.001-91
  EXPECT_FALSE(validador.Validar());
  validador.AjustarTamanho = true;
  EXPECT_TRUE(validador.Validar()) << validador.MsgErro.toStdString();
  EXPECT_EQ(validador.Formatar(), QStringLiteral("000.000.001-91"));
}

// The dots and dash of a masked CPF pass with default switches, as the table shows, but blanks
// inside the number are refused until IgnorarChar names them.
TEST(TOvraValidador, IgnorarCharRemoveSoOsCaracteresPedidos) {
  TOvraValidador validador;
  validador.TipoDocto = TOvraValidador::docCPF;
  validador.Documento = QStringLiteral("529 982 247 25");
  EXPECT_FALSE(validador.Validar());
  validador.IgnorarChar = QStringLiteral(" ");
  EXPECT_TRUE(validador.Validar());
}

TEST(FuncoesDocumentos, MascarasDeExibicao) {
  EXPECT_EQ(FormatarCPF(QStringLiteral("52998224725")), QStringLiteral("529.982.247-25"));
  EXPECT_EQ(FormatarCNPJ(QStringLiteral("12abc34501de35")), QStringLiteral("12.ABC.345/01DE-35"));
  // The length picks the mask: 14 characters get the CNPJ one and 11 get the CPF one.
  EXPECT_EQ(FormatarCNPJouCPF(QStringLiteral("11222333000181")),
            QStringLiteral("11.222.333/0001-81"));
  EXPECT_EQ(FormatarCNPJouCPF(QStringLiteral("52998224725")), QStringLiteral("529.982.247-25"));
  EXPECT_EQ(FormatarCEP(QStringLiteral("01310-100")), QStringLiteral("01310-100"));
  // Seven digits are one short of a CEP, so the text comes back without a dash.
  EXPECT_EQ(FormatarCEP(QStringLiteral("1310100")), QStringLiteral("1310100"));
  // The state picks the mask, in either letter case. Within SP the content matters too: a number
  // starting with P takes a layout of its own, and "isento" is put in capitals with no mask.
  EXPECT_EQ(FormatarIE(QStringLiteral("110042490114"), QStringLiteral("SP")),
            QStringLiteral("110.042.490.114"));
  EXPECT_EQ(FormatarIE(QStringLiteral("P011004243002"), QStringLiteral("SP")),
            QStringLiteral("P-01100424.3/002"));
  EXPECT_EQ(FormatarIE(QStringLiteral("0623079040081"), QStringLiteral("mg")),
            QStringLiteral("062.307.904/0081"));
  EXPECT_EQ(FormatarIE(QStringLiteral("isento"), QStringLiteral("SP")), QStringLiteral("ISENTO"));
  // A number that does not fit the mask is shown as typed, never cut.
  EXPECT_EQ(FormatarCPF(QStringLiteral("5299822472")), QStringLiteral("5299822472"));
}

// These functions return the message itself, so an empty string means valid and callers have to
// test isEmpty. A masked CPF is 14 characters long, the same as a bare CNPJ, so the choice between
// the two cannot rest on the raw length.
TEST(FuncoesDocumentos, WrappersNuncaLevantamEDecidemCNPJouCPF) {
  EXPECT_TRUE(ValidarCNPJouCPF(QStringLiteral("529.982.247-25")).isEmpty());
  EXPECT_TRUE(ValidarCNPJouCPF(QStringLiteral("11.222.333/0001-81")).isEmpty());
  EXPECT_TRUE(ValidarCNPJouCPF(QStringLiteral("12.ABC.345/01DE-35")).isEmpty());
  EXPECT_EQ(ValidarCNPJouCPF(QStringLiteral("11.222.333/0001-80")),
            QStringLiteral("CNPJ inválido."));
  EXPECT_EQ(ValidarCNPJouCPF(QStringLiteral("529.982.247-24")), QStringLiteral("CPF inválido."));
  // A null QString is reported as an empty document.
  EXPECT_EQ(ValidarCPF(QString()), QStringLiteral("CPF não pode ser vazio."));
  // The state is needed to choose the rule, so its absence is reported in place of any verdict on
  // the number.
  EXPECT_EQ(ValidarIE(QStringLiteral("110042490114"), QString()),
            QStringLiteral("Informe a UF no campo Complemento"));
}

} // namespace
