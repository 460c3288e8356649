// The endpoint table: lookup with version fallback and "Usar" redirection, its three
// failure texts, the built-in copy and the file that overrides it.
#include "engine/base/EOvraNFeException.h"
#include "engine/ws/NFe.Servicos.h"
#include "engine/ws/OvraNFe.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each section exists for a case below, so an edit here moves expectations. SP has two versions of
// one service, a service stored only as 3.10 and one with no version suffix. AC redirects to SVRS,
// XX and YY point at each other, MG has a different service and no Usar, and RO redirects to a
// section that is not there. Some names are in lower case to show that lookup ignores case. The
// table has no NFe_CONTINGENCIA_SVC section, which the contingency test relies on.
const char *const kTabela = R"(;;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;
[NFe_SP_H]
NFeAutorizacao_4.00=https://sp/aut4
NFeAutorizacao_3.10=https://sp/aut3
nfestatusservico_3.10=https://sp/sta3
RecepcaoEvento=https://sp/eve
WSDL=WSDL_V4_SP
SoapAction=SOAP_V4_SP

[WSDL_V4_SP]
NFeAutorizacao_4.00=http://sp/ns/aut

[SOAP_V4_SP]
NFeAutorizacao_4.00=http://sp/acao/aut

[nfe_ac_h]
Usar=NFe_SVRS_H

[NFe_SVRS_H]
NFeAutorizacao_4.00=https://svrs/aut4

[NFe_XX_H]
Usar=NFe_YY_H

[NFe_YY_H]
Usar=NFe_XX_H

[NFe_MG_H]
NfeInutilizacao_4.00=https://mg/inu

[NFe_RO_H]
Usar=NFe_NADA_H
)";

// The second argument becomes the table's name, which the failure texts quote as "teste.ini".
TServicosNFe Tabela() {
  TServicosNFe t;
  t.CarregarTexto(QString::fromUtf8(kTabela), QStringLiteral("teste.ini"));
  return t;
}

// Secao reports the section where the address was found, not the one asked for: AC starts at
// nfe_ac_h, follows Usar and returns NFe_SVRS_H. For NfeStatusServico at 4.00 only the 3.10 entry
// exists, so that one is taken.
TEST(ServicosNFe, FindsTheServiceFollowingRedirectionsAndVersions) {
  struct TCaso {
    const char *Nome, *Chave, *Servico;
    double Versao;
    const char *URL, *Secao;
  } casos[] = {
      {"versao exata", "SP", "NFeAutorizacao", 4.00, "https://sp/aut4", "NFe_SP_H"},
      {"versao mais antiga pedida", "SP", "NFeAutorizacao", 3.10, "https://sp/aut3", "NFe_SP_H"},
      {"maior versao abaixo da pedida, sem caixa", "SP", "NfeStatusServico", 4.00,
       "https://sp/sta3", "NFe_SP_H"},
      {"nome simples sem versao", "SP", "RecepcaoEvento", 4.00, "https://sp/eve", "NFe_SP_H"},
      {"Usar leva ao autorizador", "AC", "NFeAutorizacao", 4.00, "https://svrs/aut4", "NFe_SVRS_H"},
  };
  const TServicosNFe t = Tabela();
  for (const auto &c : casos) {
    // The document type, the key and the environment flag make up the section name: "NFe", "SP"
    // and false give NFe_SP_H, while true selects the suffix _P.
    const TEnderecoServico e = t.Localizar("NFe", c.Chave, false, c.Servico, c.Versao);
    EXPECT_EQ(e.URL, QString::fromUtf8(c.URL)) << c.Nome;
    EXPECT_EQ(e.Secao, QString::fromUtf8(c.Secao)) << c.Nome;
  }
  // The WSDL and SoapAction entries of NFe_SP_H hold names of other sections; the same service and
  // version is looked up there to get the namespace and the action.
  const TEnderecoServico sp = t.Localizar("NFe", "SP", false, "NFeAutorizacao", 4.00);
  EXPECT_EQ(sp.Namespace, "http://sp/ns/aut");
  EXPECT_EQ(sp.SoapAction, "http://sp/acao/aut");
}

// The section named in the text is the one where the search stopped. RO exists, so its failure
// names the missing target NFe_NADA_H; the walk XX, YY, XX ends on NFe_XX_H.
TEST(ServicosNFe, FailuresNameTheSectionTheServiceAndTheTable) {
  struct TCaso {
    const char *Nome, *Chave, *Servico, *Mensagem;
  } casos[] = {
      {"secao ausente", "BA", "NFeAutorizacao",
       "Sessão \"NFe_BA_H\", não encontrada no arquivo \"teste.ini\""},
      {"secao sem o servico e sem Usar", "MG", "NFeAutorizacao",
       "URL para o serviço \"NFeAutorizacao\" não encontrada na sessão \"NFe_MG_H\" no arquivo "
       "\"teste.ini\""},
      {"Usar para secao ausente", "RO", "NFeAutorizacao",
       "Sessão \"NFe_NADA_H\", não encontrada no arquivo \"teste.ini\""},
      {"redirecionamento circular", "XX", "NFeAutorizacao",
       "Redirecionamento circular detectado: Sessão \"NFe_XX_H\" no arquivo \"teste.ini\""},
  };
  const TServicosNFe t = Tabela();
  for (const auto &c : casos) {
    try {
      t.Localizar("NFe", c.Chave, false, c.Servico, 4.00);
      // Reached only when Localizar returns normally. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << c.Nome << ": sem erro";
    } catch (const EOvraNFeException &e) {
      EXPECT_EQ(e.Mensagem(), QString::fromUtf8(c.Mensagem)) << c.Nome;
    }
  }
}

TEST(ServicosNFe, BuiltInTableIsTheShippedOneAndAFileOverridesIt) {
  QFile enviado(QStringLiteral(VELARIX_RESOURCES_DIR "/NFeServicos.ini"));
  ASSERT_TRUE(enviado.open(QIODevice::ReadOnly));
  // The file is opened without text translation, so a difference in line endings alone would also
  // fail this comparison.
  EXPECT_EQ(TServicosNFe::TabelaInterna(), QString::fromUtf8(enviado.readAll()));
  EXPECT_TRUE(
      TServicosNFe::TabelaInterna().startsWith(";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;"));

  TServicosNFe interna;
  // The path does not exist, so the built-in table is loaded and takes the second argument as its
  // name. When the file does exist, as further down, the name is its path.
  interna.Carregar(QStringLiteral("/nao/existe/OvraNFeServicos.ini"),
                   QStringLiteral("OvraNFeServicos"));
  EXPECT_EQ(interna.Nome(), "OvraNFeServicos");
  // Acre is served by SVRS in both environments.
  const auto ac = interna.Localizar("NFe", "AC", true, "NFeAutorizacao", 4.00);
  // The flag is true here, so the search starts in the _P section of AC and must stay in that
  // environment after the redirection.
  EXPECT_EQ(ac.Secao, "NFe_SVRS_P");
  EXPECT_TRUE(ac.URL.startsWith("https://"));

  QTemporaryDir pasta;
  const QString arquivo = pasta.filePath("OvraNFeServicos.ini");
  QFile f(arquivo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(kTabela);
  // Closing flushes the buffered bytes; without it Carregar could read an empty or partial file.
  f.close();
  TServicosNFe doArquivo;
  doArquivo.Carregar(arquivo, QStringLiteral("OvraNFeServicos"));
  EXPECT_EQ(doArquivo.Nome(), arquivo);
  EXPECT_EQ(doArquivo.Localizar("NFe", "AC", false, "NFeAutorizacao", 4.00).URL,
            "https://svrs/aut4");
}

// The state -> SVC map is data of the table: the shipped one covers the 27 states with the
// published assignment, an updated table replaces it, and a table without the map falls back
// to the shipped one.
TEST(ServicosNFe, ContingencyAuthorizerOfEachStateComesFromTheTable) {
  TServicosNFe interna;
  interna.CarregarTexto(TServicosNFe::TabelaInterna(), QStringLiteral("OvraNFeServicos"));
  QFile csv(QStringLiteral(VELARIX_SHARED_DATA_DIR "/svc-contingencia.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
  int estados = 0;
  for (const QByteArray &linha : csv.readAll().split('\n')) {
    const QList<QByteArray> campos = linha.trimmed().split(',');
    // Drops the header and the empty piece after the last newline, which splits into one field
    // instead of two.
    if (campos.size() != 2 || campos[0] == "UF") continue;
    ++estados;
    EXPECT_EQ(interna.ContingenciaSVC("NFe", QString::fromLatin1(campos[0])),
              QString::fromLatin1(campos[1]))
        << campos[0].constData();
  }
  // Without this count, an empty or badly separated CSV would skip every row and the loop would
  // pass having compared nothing.
  EXPECT_EQ(estados, 27);
  EXPECT_EQ(interna.ContingenciaSVC("NFe", "EX"), "");
  EXPECT_EQ(interna.ContingenciaSVC("NFCe", "SP"), "") << "NFC-e has no SVC";

  TServicosNFe atualizada;
  atualizada.CarregarTexto(QStringLiteral("[NFe_CONTINGENCIA_SVC]\nSP=SVC-RS\nBA=SVAN\n"),
                           QStringLiteral("atualizada.ini"));
  EXPECT_EQ(atualizada.ContingenciaSVC("NFe", "SP"), "SVC-RS");
  EXPECT_EQ(atualizada.ContingenciaSVC("NFe", "BA"), "") << "only an SVC is a contingency authorizer";
  EXPECT_EQ(atualizada.ContingenciaSVC("NFe", "MG"), "") << "the updated map replaces the shipped one";

  TServicosNFe semMapa;
  semMapa.CarregarTexto(QString::fromUtf8(kTabela), QStringLiteral("sem-mapa.ini"));
  // Equality alone would also hold if both maps answered with an empty text, so the next line
  // requires a real value.
  EXPECT_EQ(semMapa.ContingenciaSVC("NFe", "SP"), interna.ContingenciaSVC("NFe", "SP"));
  EXPECT_FALSE(semMapa.ContingenciaSVC("NFe", "SP").isEmpty());
}

// Without a named table the engine reads the table named by ResourceName beside the program,
// else the copy among the shipped resources, else the built-in one; a named table wins.
TEST(ServicosNFe, TheEngineReadsTheDocumentedFileBesideTheProgramOrAmongTheResources) {
  // Three separate folders let each possible source appear on its own, in order of rising
  // precedence.
  QTemporaryDir programa, recursos, outra;
  // ASSERT_TRUE leaves only the lambda, which must therefore return void; the test itself goes on.
  // The QFile is closed when the lambda ends, so the text is on disk before the next Servicos
  // call.
  const auto grava = [](const QString &aArquivo, const char *aUrl) {
    QFile f(aArquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("[NFe_SP_H]\nNFeAutorizacao_4.00=") + aUrl + "\n");
  };
  TOvraNFe motor;
  motor.Configuracoes.WebServices.SetUF(QStringLiteral("SP"));
  motor.Configuracoes.WebServices.ResourceName =
      QStringLiteral("NFeServicos"); // as the program sets it
  motor.Configuracoes.Arquivos.PastaPrograma = programa.path();
  motor.Configuracoes.Arquivos.PastaRecursos = recursos.path();
  // Both folders are still empty, so the table is the built-in one and its name is the
  // ResourceName.
  EXPECT_EQ(motor.Servicos().Nome(), "NFeServicos"); // built in

  // The same engine object has already answered once. A table kept from that first call would fail
  // here, since the new file has to be noticed without any setting being changed.
  grava(recursos.filePath("NFeServicos.ini"), "https://recursos/aut4");
  EXPECT_EQ(motor.Servicos().Nome(), recursos.filePath("NFeServicos.ini"));
  grava(programa.filePath("NFeServicos.ini"), "https://programa/aut4");
  // The copy among the resources is still there, so this shows the program folder winning over it,
  // not merely being found.
  EXPECT_EQ(motor.Servicos().Nome(), programa.filePath("NFeServicos.ini"));
  EXPECT_EQ(motor.Servicos().Localizar("NFe", "SP", false, "NFeAutorizacao", 4.00).URL,
            "https://programa/aut4");

  grava(outra.filePath("simulador.ini"), "https://127.0.0.1:8443/aut4");
  // Both earlier files remain in place, which makes this a test of precedence for the named table.
  motor.Configuracoes.Arquivos.IniServicos = outra.filePath("simulador.ini");
  EXPECT_EQ(motor.Servicos().Localizar("NFe", "SP", false, "NFeAutorizacao", 4.00).URL,
            "https://127.0.0.1:8443/aut4");
}

} // namespace
