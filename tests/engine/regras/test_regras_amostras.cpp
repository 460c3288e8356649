// Real documents that the tax authorities authorized must not be rejected by our copy of
// their rules (each is checked a couple of minutes after its issue, against its own state and
// environment); the few rows that do fail show rules that came into force later or data
// edited in the sample.
#include "engine/docs/Docs.Funcoes.h"
#include "engine/regras/TNFeValidarRegras.h"
#include "engine/xml/NFe.XmlReader.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

struct TAmostra {
  const char *Nome;
  const char *Arquivo;
  const char *UF;
  TpcnTipoAmbiente Ambiente;
  const char *Agora;
  QStringList Esperadas; // rejection codes
};

void PrintTo(const TAmostra &aAmostra, std::ostream *aSaida) {
  *aSaida << aAmostra.Nome;
}

class TAmostrasTabela : public testing::TestWithParam<TAmostra> {};

TEST_P(TAmostrasTabela, Rejeicoes) {
  const TAmostra &amostra = GetParam();
  QFile arquivo(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/") +
                QString::fromLatin1(amostra.Arquivo));
  ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly)) << amostra.Arquivo;
  TNFe nfe;
  TNFeXmlReader leitor(&nfe);
  leitor.SetArquivo(QString::fromUtf8(arquivo.readAll()));
  ASSERT_TRUE(leitor.LerXml());

  TNFeValidarRegras validador(nfe);
  validador.Ambiente = amostra.Ambiente;
  validador.UF = QString::fromLatin1(amostra.UF);
  validador.CodigoUF = CodigoDaUF(validador.UF);
  validador.Validar(QDateTime::fromString(QString::fromLatin1(amostra.Agora), Qt::ISODate));

  QStringList codigos;
  for (const QString &linha : validador.Rejeicoes())
    codigos << linha.left(3);
  EXPECT_EQ(codigos, amostra.Esperadas) << validador.Erros.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Autorizadas, TAmostrasTabela,
    testing::Values(
        TAmostra{"pr_simples_2017_sem_gtin",
                 "41170706117473000150550010000463201612756527-procNFe.xml",
                 "PR",
                 taHomologacao,
                 "2017-07-12T09:47:50",
                 {"889"}},
        TAmostra{"ma_st_retido",
                 "NFE21211232727872000142550120000000111000001487.xml",
                 "MA",
                 taHomologacao,
                 "2021-12-20T17:59:59",
                 {}},
        TAmostra{"ma_assinada_sem_protocolo",
                 "NFE-21211232727872000142550120000000111000001487-assinado.xml",
                 "MA",
                 taHomologacao,
                 "2021-12-20T17:59:59",
                 {}},
        TAmostra{"pe_duplicatas",
                 "26180875335849000115550010000016871192213331-nfe.xml",
                 "PE",
                 taProducao,
                 "2018-08-16T16:30:18",
                 {}},
        TAmostra{"pr_combustivel",
                 "41180526972743000117550010001220221814026295-procNFe.xml",
                 "PR",
                 taHomologacao,
                 "2018-05-14T16:30:44",
                 {}},
        TAmostra{"rj_fcp",
                 "33180702414602000110550010007020011000212025-procNFe.xml",
                 "RJ",
                 taHomologacao,
                 "2018-07-23T12:45:13",
                 {}},
        TAmostra{"sp_29_itens_st_ipi",
                 "35190755773964000164550020001171461928142797-NFe.xml",
                 "SP",
                 taProducao,
                 "2019-07-15T16:24:51",
                 {}},
        // The sample's numeric code is the forbidden sequence 12345678.
        TAmostra{"sp_codigo_numerico_proibido",
                 "nfe.xml",
                 "SP",
                 taHomologacao,
                 "2026-01-16T20:03:47",
                 {"897"}},
        // The same SP document sent a month late to another state's service, in homologation.
        TAmostra{"sp_fora_de_hora_e_de_lugar",
                 "35190755773964000164550020001171461928142797-NFe.xml",
                 "RJ",
                 taHomologacao,
                 "2019-08-16T16:24:51",
                 {"226", "228", "505", "252"}}),
    [](const testing::TestParamInfo<TAmostra> &aInfo) { return std::string(aInfo.param.Nome); });

} // namespace
