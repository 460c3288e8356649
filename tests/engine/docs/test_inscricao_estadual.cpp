// State registrations: one constructed valid number per state format (check digits worked
// out by hand from each state's published rule, outside this code) and the same number
// with a check digit changed (the last one; for the SP rural producer, the only one),
// plus the general messages.
#include "engine/docs/Docs.Funcoes.h"
#include "engine/docs/TOvraValidador.h"

#include <gtest/gtest.h>

namespace {

// Runs two tables of registrations through ValidarIE, which returns an empty text for an accepted
// number and the full error message otherwise. TCasoIE rows pair a number that must pass with one
// that must fail on its check digit, and TCasoMsg rows name the exact message for other refusals.
// GoogleTest turns each row into its own test, named after the row. The last test uses
// TOvraValidador directly, because the calculated digit is read from its members.
struct TCasoIE {
  // Becomes part of the test name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char *Nome;
  const char *UF;
  const char *Valida;
  // Length and prefix stay right, so the number gets through those checks and fails at the check
  // digit, the one message the test accepts.
  const char *Invalida;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay beside
// the struct. Without it a failure would print the raw bytes of the row.
void PrintTo(const TCasoIE &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

// The numbers are texts because leading zeros and the P of the SP rural producer are part of them.
// Where a state has several formats, each has its own row, such as nine and fourteen digits for
// PE.
const TCasoIE kCasos[] = {
    {"ac", "AC", "0123456789001", "0123456789002"},
    {"al", "AL", "243123450", "243123451"},
    {"ap_faixa1", "AP", "030100009", "030100000"},
    {"ap_faixa2", "AP", "030180009", "030180000"},
    {"ap_faixa3", "AP", "030500010", "030500011"},
    {"am", "AM", "041234561", "041234562"},
    {"ba8_mod10", "BA", "23456776", "23456777"},
    {"ba8_mod11", "BA", "61234557", "61234558"},
    {"ba9_mod10", "BA", "012345663", "012345664"},
    {"ba9_mod11", "BA", "072345642", "072345643"},
    {"ce", "CE", "061234567", "061234568"},
    {"df", "DF", "0734567890103", "0734567890104"},
    {"es", "ES", "081234562", "081234563"},
    {"go", "GO", "103456783", "103456784"},
    {"go_resto1_na_faixa", "GO", "101100061", "101100060"},
    {"go_resto1_fora_da_faixa", "GO", "201100070", "201100071"},
    {"ma", "MA", "123456789", "123456780"},
    {"mt", "MT", "00134567897", "00134567898"},
    {"ms", "MS", "283456787", "283456788"},
    {"ms50", "MS", "501234560", "501234561"},
    {"mg", "MG", "3123456789017", "3123456789018"},
    {"pa", "PA", "152345671", "152345672"},
    {"pb", "PB", "162345674", "162345675"},
    {"pr", "PR", "4123456730", "4123456731"},
    {"pe9", "PE", "123456797", "123456798"},
    {"pe14", "PE", "18100123456782", "18100123456783"},
    {"pi", "PI", "192345672", "192345673"},
    {"rj", "RJ", "78123451", "78123452"},
    {"rn9", "RN", "201234564", "201234565"},
    {"rn10", "RN", "2012345670", "2012345671"},
    {"rs", "RS", "0961234563", "0961234564"},
    {"ro14", "RO", "00000001234561", "00000001234562"},
    {"ro9", "RO", "101123455", "101123456"},
    {"rr", "RR", "241234568", "241234569"},
    {"sc", "SC", "251234568", "251234569"},
    {"sp", "SP", "512345670016", "512345670017"},
    {"sp_produtor", "SP", "P023456784001", "P023456785001"},
    {"se", "SE", "272345679", "272345670"},
    {"to9", "TO", "291234569", "291234560"},
    {"to11", "TO", "29021234569", "29021234560"},
    // Examples printed in the states' own SINTEGRA pages.
    {"sp_publicado", "SP", "110.042.490.114", "110.042.490.115"},
    {"mg_publicado", "MG", "062.307.904/0081", "062.307.904/0082"},
    {"ba_publicado", "BA", "123456-63", "123456-64"},
    {"rs_publicado", "RS", "224/3658792", "224/3658793"},
    {"pr_publicado", "PR", "123.45678-50", "123.45678-51"},
};

// Adds nothing to the base class; it gives TEST_P and the instantiation below a common name.
class TIETabela : public testing::TestWithParam<TCasoIE> {};

TEST_P(TIETabela, ValidaEInvalida) {
  const TCasoIE &caso = GetParam();
  const QString uf = QString::fromLatin1(caso.UF);
  EXPECT_EQ(ValidarIE(QString::fromLatin1(caso.Valida), uf).toStdString(), "");
  // For the first row the expected text is "Insc.Estadual inválida para AC Dígito verificador
  // inválido.", with nothing after it because the calculated digit was not asked for.
  EXPECT_EQ(ValidarIE(QString::fromLatin1(caso.Invalida), uf).toStdString(),
            "Insc.Estadual inválida para " + std::string(caso.UF) +
                " Dígito verificador inválido.");
}

// The pieces combine into names such as Estados/TIETabela.ValidaEInvalida/ac, which can be used to
// run a single state.
INSTANTIATE_TEST_SUITE_P(Estados, TIETabela, testing::ValuesIn(kCasos),
                         [](const testing::TestParamInfo<TCasoIE> &aInfo) {
                           return std::string(aInfo.param.Nome);
                         });

struct TCasoMsg {
  const char *Nome;
  const char *IE;
  const char *UF;
  // Empty when the registration must be accepted.
  const char *Mensagem;
};

void PrintTo(const TCasoMsg &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class TIEMensagens : public testing::TestWithParam<TCasoMsg> {};

TEST_P(TIEMensagens, MensagemEsperada) {
  const TCasoMsg &caso = GetParam();
  // The comparison is on UTF-8 text, accents and trailing spaces included; the messages about a
  // wrong digit end in a space.
  EXPECT_EQ(ValidarIE(QString::fromUtf8(caso.IE), QString::fromLatin1(caso.UF)).toStdString(),
            std::string(caso.Mensagem));
}

// "Isento" passes in either letter case and even without a state, while a number without a state
// is refused. The MA row is the valid SC number, which shows that the prefix depends on the state.
// 134567897 is padded to 00134567897, the valid MT number of the first table, and P-02345678.4/001
// reduces to its valid SP producer number.
INSTANTIATE_TEST_SUITE_P(
    Mensagens, TIEMensagens,
    testing::Values(
        TCasoMsg{"isento_qualquer_uf", "Isento", "RS", ""},
        TCasoMsg{"isento_sem_uf", "ISENTO", "", ""},
        TCasoMsg{"sem_uf", "110042490114", "", "Informe a UF no campo Complemento"},
        TCasoMsg{"uf_invalida", "110042490114", "XX",
                 "Insc.Estadual inválida para XX UF inválido: XX"},
        TCasoMsg{"letras", "11004249A114", "SP",
                 "Insc.Estadual inválida para SP Caracteres inválidos na Inscrição Estadual"},
        TCasoMsg{"produtor_fora_de_sp", "P123456789", "RS",
                 "Insc.Estadual inválida para RS Caracteres inválidos na Inscrição Estadual"},
        TCasoMsg{"tamanho", "11004249011", "SP",
                 "Insc.Estadual inválida para SP Tamanho inválido: Esperado 12 caracteres, mas "
                 "foram digitados somente 11 caracteres."},
        TCasoMsg{"prefixo_fixo", "251234568", "MA",
                 "Insc.Estadual inválida para MA Dígito 1 deveria ser 1 "},
        TCasoMsg{"prefixo_fixo_segundo_digito", "143123450", "PI",
                 "Insc.Estadual inválida para PI Dígito 2 deveria ser 9 "},
        TCasoMsg{"prefixo_alternativo", "242123450", "AL",
                 "Insc.Estadual inválida para AL Dígito 3 deveria ser 0, 3, 5, 7 ou 8 "},
        TCasoMsg{"prefixo_ms", "293456787", "MS",
                 "Insc.Estadual inválida para MS Dígito 2 deveria ser 8 "},
        TCasoMsg{"prefixo_go", "123456780", "GO",
                 "Insc.Estadual inválida para GO Prefixo IE Inválido 10 ou 11 / 20 a 29"},
        // MT registrations are padded to 11 digits before the check.
        TCasoMsg{"mt_sem_zeros", "134567897", "MT", ""},
        // Punctuation is ignored.
        TCasoMsg{"sp_produtor_pontuado", "P-02345678.4/001", "SP", ""}),
    [](const testing::TestParamInfo<TCasoMsg> &aInfo) { return std::string(aInfo.param.Nome); });

TEST(InscricaoEstadual, DigitoCalculadoMostradoQuandoPedido) {
  TOvraValidador validador;
  validador.TipoDocto = TOvraValidador::docInscEst;
  // The same registration as the published MG example, 062.307.904/0081, with the two check digits
  // changed from 81 to 99.
  validador.Documento = QStringLiteral("0623079040099");
  validador.Complemento = QStringLiteral("MG");
  // Set before Validar, since it makes the error message end with the calculated digits.
  validador.ExibeDigitoCorreto = true;
  EXPECT_FALSE(validador.Validar());
  // MG has two check digits, and both are reported together.
  EXPECT_EQ(validador.DigitoCalculado, QStringLiteral("81"));
  EXPECT_EQ(validador.MsgErro,
            QStringLiteral("Insc.Estadual inválida para MG Dígito verificador inválido. Dígito "
                           "calculado: 81"));
}

} // namespace
