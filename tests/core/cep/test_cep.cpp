// The CEP look-up against the stand-in, which answers as ViaCEP under /ws/ and as OpenCEP
// under /v1/ from tests/fixtures/api/cep. The settings file of a temporary working folder
// points URL_VIACEP and URL_OPENCEP at it (or at a closed port).
#include "core/Helper.Cep.h"
#include "core/Helper.Excecao.h"
#include "tests/core/json/ApiSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class ConsultaCep : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these must
    // outlive this function.
    static int argc = 1;
    static char nome[] = "test_core_cep";
    static char *argv[] = {nome, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    fPasta = new QTemporaryDir();
    ASSERT_TRUE(fPasta->isValid());
    // The working folder belongs to the whole process, so the old one is kept for the teardown.
    fPastaAnterior = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fPasta->path()));
    fSim = new TApiSim();
    ASSERT_TRUE(fSim->doIniciar()) << fSim->Erro().toStdString();
    // A port that was free a moment ago: nothing answers there.
    QTcpServer livre;
    // Port 0 lets the system pick a free port. The server object closes when this function
    // returns, and from then on the address in fUrlFechada refuses connections.
    ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
    fUrlFechada = QStringLiteral("http://127.0.0.1:%1").arg(livre.serverPort());
  }

  static void TearDownTestSuite() {
    delete fSim;
    // Leave the folder first: QTemporaryDir removes it from disk when deleted.
    QDir::setCurrent(fPastaAnterior);
    delete fPasta;
  }

  // aVia/aOpen: base addresses ("" = the stand-in); aSegundo: CONSULTAR_SEGUNDO_WS_CEP.
  static void doConfigura(const QString &aVia, const QString &aOpen, const char *aSegundo) {
    QFile ini(QDir::current().filePath(QStringLiteral("String_Conexao.ini")));
    // Truncating matters: a CONSULTAR_SEGUNDO_WS_CEP written by an earlier case must not survive
    // into one that leaves the key out. A failed ASSERT here leaves only this function, not the
    // calling test.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray texto = "[PARAMETROS]\r\n";
    // This base ends in a slash and the OpenCEP one below does not, yet the requests must come out
    // as /ws/01001000/json/ and /v1/20040020, so the look-up has to cope with both forms.
    texto += "URL_VIACEP=" + (aVia.isEmpty() ? fSim->Url() + "/ws/" : aVia).toUtf8() + "\r\n";
    texto += "URL_OPENCEP=" + (aOpen.isEmpty() ? fSim->Url() + "/v1" : aOpen).toUtf8() + "\r\n";
    if (aSegundo) texto += QByteArray("CONSULTAR_SEGUNDO_WS_CEP=") + aSegundo + "\r\n";
    ini.write(texto);
  }

  // Every request the stand-in saw since the last call.
  static QStringList doPedidos(int aQuantos) {
    // Takes exactly aQuantos lines. If fewer were printed, doLinha gives "<sem linha>" after its
    // wait, so the comparison fails instead of hanging.
    QStringList l;
    for (int i = 0; i < aQuantos; ++i)
      l << fSim->doLinha();
    return l;
  }

  static inline QTemporaryDir *fPasta = nullptr;
  static inline QString fPastaAnterior;
  static inline TApiSim *fSim = nullptr;
  static inline QString fUrlFechada;
};

TEST_F(ConsultaCep, PrimeiroServicoEncontraEOSegundoNaoEPerguntado) {
  doConfigura({}, {}, nullptr);
  const Cep::TEndereco e = TConsultaCep::doConsultar(QStringLiteral("01001-000"));
  // The hyphen is gone from the request. Had OpenCEP been asked as well, its line would come out
  // first in the doPedidos(2) below and break that comparison.
  EXPECT_EQ(doPedidos(1), QStringList{"pedido GET /ws/01001000/json/"});
  EXPECT_TRUE(e.EnderecoOK);
  EXPECT_EQ(e.CEP, QStringLiteral("01001-000"));
  EXPECT_EQ(e.Logradouro, QStringLiteral("Praça da Sé"));
  EXPECT_EQ(e.Bairro, QStringLiteral("Sé"));
  EXPECT_EQ(e.Municipio, QStringLiteral("São Paulo"));
  EXPECT_EQ(e.CodigoIBGE, QStringLiteral("3550308"));
  EXPECT_EQ(e.UF, QStringLiteral("SP"));
  EXPECT_TRUE(e.Complemento.isEmpty()) << "only the six fields are copied";

  // Next request: OpenCEP is asked only when ViaCEP gave nothing.
  const Cep::TEndereco r = TConsultaCep::doConsultar(QStringLiteral("20040020"));
  EXPECT_EQ(doPedidos(2),
            (QStringList{"pedido GET /ws/20040020/json/", "pedido GET /v1/20040020"}));
  EXPECT_TRUE(r.EnderecoOK);
  EXPECT_EQ(r.Municipio, QStringLiteral("Rio de Janeiro"));
  EXPECT_EQ(r.CodigoIBGE, QStringLiteral("3304557"));
}

TEST_F(ConsultaCep, CepVazioNaoPerguntaNada) {
  // Nothing answers at either address, so the quiet, empty result cannot come from a service.
  doConfigura(fUrlFechada, fUrlFechada, nullptr);
  const Cep::TEndereco e = TConsultaCep::doConsultar(QStringLiteral("   "));
  EXPECT_FALSE(e.EnderecoOK);
  EXPECT_TRUE(e.CEP.isEmpty() && e.Municipio.isEmpty());
}

// Outcome of each combination: the address's municipality, or the message raised.
TEST_F(ConsultaCep, CombinacoesDosDoisServicos) {
  // The first filled field of Mensagem, Inicio decides the check; with both empty an address must
  // be found, and an empty Municipio then means its name is not compared.
  struct TCaso {
    const char *Nome;
    bool ViaFechado, OpenFechado;
    const char *Segundo; // CONSULTAR_SEGUNDO_WS_CEP (nullptr = absent, default on)
    QString Cep;
    QString Municipio; // found
    QString Mensagem;  // or the exact message
    QString Inicio;    // or the start of the message
  };
  const TCaso casos[] = {
      {"resposta sem municipio nao conta", false, false, nullptr, "69900000", "Rio Branco", {}, {}},
      {"primeiro fora do ar, segundo encontra", true, false, nullptr, "01001000", {}, {}, {}},
      {"nenhum conhece o CEP",
       false,
       false,
       nullptr,
       "99999999",
       {},
       "CEP \"99999999\" não encontrado !",
       {}},
      {"segundo desligado e primeiro nao conhece",
       false,
       false,
       "0",
       "20040020",
       {},
       "CEP \"20040020\" não encontrado !",
       {}},
      {"segundo desligado e primeiro fora do ar",
       true,
       false,
       "0",
       "01001000",
       {},
       {},
       "Erro ao consultar o CEP no ViaCEP: "},
      {"primeiro fora do ar e segundo nao conhece",
       true,
       false,
       nullptr,
       "99999999",
       {},
       {},
       "Erro ao consultar o CEP no ViaCEP: "},
      {"os dois com erro de servidor",
       false,
       false,
       nullptr,
       "50000000",
       {},
       "Erro ao consultar o CEP no ViaCEP: HTTP 500\r\nErro ao consultar o CEP no OpenCEP: HTTP "
       "503",
       {}},
      {"CEP com digitos de menos",
       false,
       false,
       nullptr,
       "1234-567",
       {},
       "CEP deve possuir 8 dígitos !",
       {}},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    doConfigura(caso.ViaFechado ? fUrlFechada : QString(),
                caso.OpenFechado ? fUrlFechada : QString(), caso.Segundo);
    // Stays empty when the look-up throws, which tells "threw" from "returned an address".
    std::optional<Cep::TEndereco> achado;
    QString mensagem;
    try {
      achado = TConsultaCep::doConsultar(caso.Cep);
    } catch (const EVelarix &e) {
      mensagem = e.Mensagem();
    }
    if (!caso.Mensagem.isEmpty()) {
      EXPECT_EQ(mensagem, caso.Mensagem);
    } else if (!caso.Inicio.isEmpty()) {
      // The text after the prefix depends on the network error, so only the start is compared.
      // OpenCEP must not be named, because in these rows it was switched off or simply did not
      // know the code.
      EXPECT_TRUE(mensagem.startsWith(caso.Inicio)) << mensagem.toStdString();
      EXPECT_FALSE(mensagem.contains(QStringLiteral("OpenCEP"))) << mensagem.toStdString();
    } else {
      // Guards the dereferences below; a failure here ends the whole table, not just this row.
      ASSERT_TRUE(achado.has_value()) << mensagem.toStdString();
      EXPECT_TRUE(achado->EnderecoOK);
      if (!caso.Municipio.isEmpty()) {
        EXPECT_EQ(achado->Municipio, caso.Municipio);
      }
    }
  }
}

} // namespace
