// IBGE municipality codes (the shipped table and the codes that predate the check digit),
// UF codes and the telephone display formatter.
#include "engine/docs/Docs.Funcoes.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Refused codes are collected instead of asserted one by one, so a single failing run lists them
// together.
TEST(CodigoMunicipio, TodosOsMunicipiosDaTabelaPassam) {
  QFile arquivo(QStringLiteral(VELARIX_RESOURCES_DIR "/tabelas/municipios.csv"));
  ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly | QIODevice::Text));
  arquivo.readLine(); // header
  int lidos = 0;
  QStringList recusados;
  while (!arquivo.atEnd()) {
    const QString codigo = QString::fromUtf8(arquivo.readLine()).section(u',', 0, 0).trimmed();
    if (codigo.isEmpty()) continue;
    ++lidos;
    if (!ValidarCodigoMunicipio(codigo.toInt())) recusados << codigo;
  }
  // Without this floor, a table holding just its header would leave recusados empty and the test
  // would pass having checked nothing.
  EXPECT_GT(lidos, 5000);
  EXPECT_TRUE(recusados.isEmpty()) << recusados.join(u' ').toStdString();
}

struct TCasoMunicipio {
  const char *Nome;
  int Codigo;
  bool Valido;
};

// GoogleTest finds this overload through argument-dependent lookup, so it must stay in the
// struct's namespace.
void PrintTo(const TCasoMunicipio &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class TMunicipioTabela : public testing::TestWithParam<TCasoMunicipio> {};

TEST_P(TMunicipioTabela, Resultado) {
  EXPECT_EQ(ValidarCodigoMunicipio(GetParam().Codigo), GetParam().Valido);
}

// The seventh digit checks the first six. Doubling every second digit of 355030 and adding the
// digits of each product gives 3 + 1 + 5 + 0 + 3 + 0 = 12, and 20 - 12 = 8, so 3550308 passes and
// 3550307 fails. For 220191 the sum is 19, which gives 1, yet the accepted code ends in 9.
INSTANTIATE_TEST_SUITE_P(
    Codigos, TMunicipioTabela,
    testing::Values(TCasoMunicipio{"sao_paulo", 3550308, true},
                    TCasoMunicipio{"digito_errado", 3550307, false},
                    TCasoMunicipio{"exterior", 9999999, true},
                    TCasoMunicipio{"excecao_aceita", 2201919, true},
                    TCasoMunicipio{"excecao_goias", 5203962, true},
                    // Correct by the rule, but its first six digits belong to an exception.
                    TCasoMunicipio{"vizinho_da_excecao", 2201911, false},
                    TCasoMunicipio{"uf_inexistente", 1812345, false},
                    TCasoMunicipio{"meio_zerado", 3500000, false},
                    TCasoMunicipio{"seis_digitos", 355030, false},
                    TCasoMunicipio{"oito_digitos", 35503080, false}),
    [](const testing::TestParamInfo<TCasoMunicipio> &aInfo) {
      // GoogleTest builds test names from this text, so each Nome must be unique within the table
      // and use just letters, digits and underscores.
      return std::string(aInfo.param.Nome);
    });

// An empty result means valid, and a refusal quotes the text as received. "0355030" has seven
// characters but is the number 355030, which has six digits.
TEST(CodigoMunicipio, MensagemDoTexto) {
  EXPECT_TRUE(ValidarMunicipio(QStringLiteral("3550308")).isEmpty());
  EXPECT_EQ(ValidarMunicipio(QStringLiteral("355030A")),
            QStringLiteral("Código do Município inválido: 355030A"));
  EXPECT_EQ(ValidarMunicipio(QStringLiteral("0355030")),
            QStringLiteral("Código do Município inválido: 0355030"));
}

// The values sit on both sides of each range edge, such as 17 and 18 or 43 and 44, and 34 is a gap
// between two valid codes.
TEST(CodigoUF, FaixasDoIBGEMaisExterior) {
  for (int codigo : {11, 17, 21, 29, 31, 33, 35, 41, 43, 50, 53, 90, 91})
    EXPECT_TRUE(ValidarCodigoUF(codigo)) << codigo;
  for (int codigo : {0, 10, 18, 20, 30, 34, 36, 40, 44, 49, 54, 89, 92})
    EXPECT_FALSE(ValidarCodigoUF(codigo)) << codigo;
}

// Abroad is one-way: 90 is a valid code but has no initials, and "EX" gives 0. The round trip
// below therefore covers the 27 federal units alone.
TEST(CodigoUF, SiglasECodigosIdaEVolta) {
  EXPECT_EQ(CodigoDaUF(QStringLiteral("sp")), 35);
  EXPECT_EQ(CodigoDaUF(QStringLiteral("DF")), 53);
  EXPECT_EQ(CodigoDaUF(QStringLiteral("EX")), 0);
  EXPECT_EQ(UFDoCodigo(11), QStringLiteral("RO"));
  EXPECT_TRUE(UFDoCodigo(90).isEmpty());
  // Every initial maps to a valid code and back to itself.
  for (const char *uf :
       {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MT", "MS", "MG", "PA",
        "PB", "PR", "PE", "PI", "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"}) {
    const int codigo = CodigoDaUF(QString::fromLatin1(uf));
    EXPECT_TRUE(ValidarCodigoUF(codigo)) << uf;
    EXPECT_EQ(UFDoCodigo(codigo), QString::fromLatin1(uf));
  }
}

struct TCasoFone {
  const char *Nome;
  const char *Fone;
  // Default area code, used when Fone brings none of its own; it may carry brackets.
  const char *DDD;
  const char *Esperado;
};

void PrintTo(const TCasoFone &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class TFoneTabela : public testing::TestWithParam<TCasoFone> {};

TEST_P(TFoneTabela, Formatado) {
  const TCasoFone &caso = GetParam();
  EXPECT_EQ(
      FormatarFone(QString::fromLatin1(caso.Fone), QString::fromLatin1(caso.DDD)).toStdString(),
      std::string(caso.Esperado));
}

// Punctuation is dropped and the digit count picks the layout: 8 or 9 digits are a local number,
// 10 or 11 include the area code, 12 or 13 starting with 55 include the country. "1234567" is
// padded to 01234567. "0800 123 4567" has 11 digits like a mobile number, so its 0800 start has to
// be recognised first.
INSTANTIATE_TEST_SUITE_P(
    Fones, TFoneTabela,
    testing::Values(TCasoFone{"vazio", "", "", ""}, TCasoFone{"so_zeros", "000", "", ""},
                    TCasoFone{"oito_digitos", "3456-7890", "", "3456-7890"},
                    TCasoFone{"sete_digitos_completa_com_zero", "1234567", "", "0123-4567"},
                    TCasoFone{"nove_digitos", "987654321", "", "98765-4321"},
                    TCasoFone{"fixo_com_ddd", "(11) 3456-7890", "", "(11)3456-7890"},
                    TCasoFone{"zero_de_longa_distancia", "011 3456-7890", "", "(11)3456-7890"},
                    TCasoFone{"celular", "11987654321", "", "(11)98765-4321"},
                    TCasoFone{"gratuito", "0800 123 4567", "", "0800-123-4567"},
                    TCasoFone{"pais_fixo", "551134567890", "", "+55(11)3456-7890"},
                    TCasoFone{"pais_celular", "5511987654321", "", "+55(11)98765-4321"},
                    TCasoFone{"pais_com_zero_no_ddd", "55 011 98765-4321", "", "+55(11)98765-4321"},
                    TCasoFone{"ddd_padrao_fixo", "34567890", "11", "(11)3456-7890"},
                    TCasoFone{"ddd_padrao_celular", "987654321", "(21)", "(21)98765-4321"},
                    TCasoFone{"ddd_padrao_ignorado_com_ddd", "1134567890", "21", "(11)3456-7890"}),
    [](const testing::TestParamInfo<TCasoFone> &aInfo) { return std::string(aInfo.param.Nome); });

} // namespace
