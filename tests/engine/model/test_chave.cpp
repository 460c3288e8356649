/*
 * Checks how the 44-digit access key is composed, read back and validated. Known keys are rebuilt
 * from their fields, and the result is then fed to the reading functions, so both directions must
 * agree on the same positions. Later tests vary one input at a time: masked or CPF issuer, extra
 * digit, supplied or drawn numeric code. The last ones cover the forbidden codes, the modulo 11
 * digit and the refusal of damaged keys.
 */
#include "engine/model/NFe.Chave.h"

#include <gtest/gtest.h>

namespace {

// Keys of real documents issued by other programs (tests/fixtures/samples).
struct TChaveReal {
  // Layout by example: 35 state, 1907 year and month, 55773964000164 issuer, 55 model, 002 series,
  // 000117146 number, 1 emission type, 92814279 numeric code, 7 check digit.
  const char *chave;
  int cUF;
  const char *emissao; // any day of the key's month
  const char *documento;
  // Integers lose the zeros that pad the key: the last row's cNF of 148 appears there as 00000148.
  int modelo, serie, nNF, tpEmis, cNF;
};

const TChaveReal kReais[] = {
    {"26180875335849000115550010000016871192213331", 26, "2018-08-16", "75335849000115", 55, 1,
     1687, 1, 19221333},
    {"35190755773964000164550020001171461928142797", 35, "2019-07-15", "55773964000164", 55, 2,
     117146, 1, 92814279},
    {"41170706117473000150550010000463201612756527", 41, "2017-07-12", "06117473000150", 55, 1,
     46320, 1, 61275652},
    {"21211232727872000142550120000000111000001487", 21, "2021-12-20", "32727872000142", 55, 12, 11,
     1, 148},
};

TEST(Chave, ComposicaoReproduzChavesReais) {
  for (const auto &r : kReais) {
    // The -1 means no extra digit, which leaves all eight places to the numeric code.
    const QString chave = ComporChaveAcesso(
        r.cUF, QString::fromLatin1(r.documento), r.serie, -1, r.modelo, r.cNF, r.tpEmis, r.nNF,
        QDate::fromString(QString::fromLatin1(r.emissao), Qt::ISODate));
    EXPECT_EQ(chave.toStdString(), r.chave);
    EXPECT_TRUE(ChaveAcessoValida(chave)) << r.chave;
    EXPECT_EQ(UFDaChave(chave), r.cUF);
    EXPECT_EQ(ModeloDaChave(chave), r.modelo);
    EXPECT_EQ(CodigoNumericoDaChave(chave), r.cNF);
    EXPECT_EQ(DocumentoEmitenteDaChave(chave).toStdString(), r.documento);
    EXPECT_EQ(DigitoDaChave(chave), QString::fromLatin1(r.chave).right(1).toInt());
  }
}

// The issue day is 1 here and 15 in the table, yet the key is the same, because just the year and
// month enter it.
TEST(Chave, DocumentoMascaradoEDigitoExtra) {
  const QString comMascara = ComporChaveAcesso(35, QStringLiteral("55.773.964/0001-64"), 2, -1, 55,
                                               92814279, 1, 117146, QDate(2019, 7, 1));
  EXPECT_EQ(comMascara, QStringLiteral("35190755773964000164550020001171461928142797"));
  // With an extra digit the numeric code takes 7 digits; the key is still 44 digits.
  const QString extra = ComporChaveAcesso(35, QStringLiteral("55773964000164"), 2, 5, 55, 1234567,
                                          1, 117146, QDate(2019, 7, 1));
  EXPECT_EQ(extra.size(), 44);
  // Position 35 is where the numeric code starts: the extra digit 5 comes first and 1234567 fills
  // the other seven places.
  EXPECT_EQ(extra.mid(35, 8), QStringLiteral("51234567"));
}

TEST(Chave, EmitentePessoaFisicaTemTresZerosAEsquerda) {
  // CPF issuers use the series range 910-969.
  const QString chave = ComporChaveAcesso(35, QStringLiteral("123.456.789-09"), 920, -1, 55,
                                          12345679, 1, 10, QDate(2025, 3, 14));
  // A CPF has 11 digits and the issuer field 14, so it is padded on the left; reading the key back
  // must drop that padding.
  EXPECT_EQ(chave.mid(6, 14), QStringLiteral("00012345678909"));
  EXPECT_EQ(DocumentoEmitenteDaChave(chave), QStringLiteral("12345678909"));
  EXPECT_TRUE(ChaveAcessoValida(chave));
}

// This code is on the forbidden list tested below, yet a supplied value goes into the key
// unchanged.
TEST(Chave, CodigoNumericoInformadoEUsadoSemSorteio) {
  const QString chave = ComporChaveAcesso(35, QStringLiteral("12345678000195"), 1, -1, 55, 12345678,
                                          1, 123, QDate(2025, 3, 14));
  EXPECT_EQ(CodigoNumericoDaChave(chave), 12345678);
}

TEST(Chave, CodigoZeroESorteadoForaDosProibidos) {
  // The code is random, so one call proves little; repetition makes a draw that lets forbidden
  // values through likelier to show.
  for (int i = 0; i < 300; ++i) {
    const QString chave = ComporChaveAcesso(35, QStringLiteral("12345678000195"), 1, -1, 55, 0, 1,
                                            45678901, QDate(2025, 3, 14));
    const int codigo = CodigoNumericoDaChave(chave);
    EXPECT_TRUE(CodigoNumericoValido(codigo, 45678901)) << codigo;
    EXPECT_NE(codigo, 0);
  }
  for (int i = 0; i < 2000; ++i) {
    const int codigo = SortearCodigoNumerico(1234567, 7);
    // Seven digits is the width left when an extra digit is used; the bound is strict because
    // 9999999 is itself forbidden.
    EXPECT_LT(codigo, 9999999);
    EXPECT_TRUE(CodigoNumericoValido(codigo, 1234567, 7)) << codigo;
  }
}

// Repeated digits and running sequences are refused, with 0 following 9 as in 89012345. Codes are
// compared at the given width, so in seven digits 123456 is 0123456, a sequence.
TEST(Chave, CodigosProibidos) {
  for (int proibido : {0, 11111111, 22222222, 99999999, 12345678, 23456789, 34567890, 45678901,
                       56789012, 67890123, 78901234, 89012345, 90123456})
    EXPECT_FALSE(CodigoNumericoValido(proibido, 1, 8)) << proibido;
  for (int proibido : {1111111, 9999999, 1234567, 2345678, 9012345, 123456})
    EXPECT_FALSE(CodigoNumericoValido(proibido, 1, 7)) << proibido;
  EXPECT_FALSE(CodigoNumericoValido(4711, 4711, 8)); // equal to the invoice number
  EXPECT_TRUE(CodigoNumericoValido(12345679, 1, 8));
  EXPECT_TRUE(CodigoNumericoValido(2345678, 1, 8));  // forbidden only in 7 digits
  EXPECT_FALSE(CodigoNumericoValido(1234567, 1, 8)); // 01234567
}

TEST(Chave, DigitoModulo11RestoZeroOuUmDaZero) {
  EXPECT_EQ(DigitoModulo11(QStringLiteral("0")), 0);         // r = 0
  EXPECT_EQ(DigitoModulo11(QStringLiteral("6")), 0);         // 6*2 = 12, r = 1
  EXPECT_EQ(DigitoModulo11(QStringLiteral("1")), 9);         // 2, r = 2
  // The eight zeros take weights 2 to 9 and the leading 1 takes 2 again, leaving remainder 2 and
  // digit 9. A weight of 10 would give 1.
  EXPECT_EQ(DigitoModulo11(QStringLiteral("100000000")), 9); // weight wraps back to 2
}

TEST(Chave, ValidacaoRejeita) {
  const QString boa = QStringLiteral("35190755773964000164550020001171461928142797");
  // Needs at least 43 decimal digits. It does the sum itself, so these cases do not depend on
  // DigitoModulo11.
  auto comDigito = [](QString prefixo) {
    // Recompute the digit so that only the field under test is wrong.
    static const QString pesos = QStringLiteral("4329876543298765432987654329876543298765432");
    int soma = 0;
    for (int i = 0; i < 43; ++i)
      soma += prefixo.at(i).digitValue() * pesos.at(i).digitValue();
    const int r = soma % 11;
    return prefixo + QString::number(r < 2 ? 0 : 11 - r);
  };
  // Each altered prefix keeps 43 characters. The bad issuer changes position 19, the last digit of
  // the CNPJ, from 4 to 5.
  struct {
    const char *nome;
    QString chave;
  } casos[] = {
      {"digito_errado", boa.left(43) + QStringLiteral("8")},
      {"uf_10", comDigito(QStringLiteral("10") + boa.mid(2, 41))},
      {"mes_13", comDigito(boa.left(4) + QStringLiteral("13") + boa.mid(6, 37))},
      {"cnpj_invalido", comDigito(boa.left(19) + QStringLiteral("5") + boa.mid(20, 23))},
      {"curta", boa.left(43)},
      {"letras", boa.left(40) + QStringLiteral("abcd")},
  };
  for (const auto &c : casos)
    EXPECT_FALSE(ChaveAcessoValida(c.chave)) << c.nome;
  // The same key as boa in groups of four; the blanks must be ignored.
  EXPECT_TRUE(
      ChaveAcessoValida(QStringLiteral("3519 0755 7739 6400 0164 5500 2000 1171 4619 2814 2797")));
}

} // namespace
