// The company look-up against the makers' service stand-in, over loopback: the program's
// settings file in a temporary working folder points PARAMETROS/URL_API at the stand-in.
#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "tests/core/json/ApiSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}

namespace {

// Comparisons are exact, so the space before the CR LF counts as well.
const QString PREFIXO = QStringLiteral("[ERRO AO CONSULTAR EMPRESA] \r\n");

class RequestCnpjApi : public testing::Test {
protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they must be
    // static and not locals of this call.
    static int argc = 1;
    static char nome[] = "test_core_request_padrao";
    static char *argv[] = {nome, nullptr};
    // Later suites find the application already there and reuse it; the tear-down leaves it alive
    // for that reason.
    if (!QCoreApplication::instance()) fApp = new QCoreApplication(argc, argv);

    fPasta = new QTemporaryDir();
    ASSERT_TRUE(fPasta->isValid());
    fPastaAnterior = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fPasta->path()));

    fSim = new TApiSim();
    ASSERT_TRUE(fSim->doIniciar()) << fSim->Erro().toStdString();
    fUrl = fSim->Url();
  }

  static void TearDownTestSuite() {
    // The order matters: the process must leave the temporary folder before that folder is
    // deleted, or it would be left in a directory that no longer exists. Resetting the pointers
    // lets the next suite start from null.
    delete fSim;
    fSim = nullptr;
    QDir::setCurrent(fPastaAnterior);
    delete fPasta;
    fPasta = nullptr;
  }

  // Rewrites the settings before each test, so a test that points the address elsewhere does not
  // affect the next one.
  void SetUp() override { doApontaApi(fUrl); }

  static void doApontaApi(const QString &aUrl) {
    // The path follows the current folder, so this works only after the suite set-up has changed
    // it. Truncate replaces the previous address, and the QFile destructor flushes and closes the
    // file before a look-up reads it.
    QFile ini(QDir::current().filePath(QStringLiteral("String_Conexao.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[PARAMETROS]\r\nURL_API=" + aUrl.toUtf8() + "\r\n");
  }

  static QString doLinha() { return fSim->doLinha(); }

  // Only EVelarix is turned into text; another exception type escapes and fails the test. A
  // look-up that succeeds gives the marker, which does not start with PREFIXO.
  static QString doFalha(const QString &aCnpj) {
    try {
      THelperRequestPadrao::RequestCnpjApi(aCnpj, false);
    } catch (const EVelarix &e) {
      return e.Mensagem();
    }
    return QStringLiteral("<sem erro>");
  }

  static inline QCoreApplication *fApp = nullptr;
  static inline QTemporaryDir *fPasta = nullptr;
  static inline QString fPastaAnterior;
  static inline TApiSim *fSim = nullptr;
  static inline QString fUrl;
};

TEST_F(RequestCnpjApi, PreencheOsCamposDaRespostaEAvisaDoPedido) {
  const auto dados = THelperRequestPadrao::RequestCnpjApi(QStringLiteral("11222333000181"), false);
  EXPECT_EQ(doLinha(), "pedido GET /cnpj/find/11222333000181/0/0");
  ASSERT_NE(dados, nullptr);
  EXPECT_EQ(dados->RazaoSocial(), QStringLiteral("PADARIA SÃO JOÃO LTDA"));
  EXPECT_EQ(dados->NomeFantasia(), QStringLiteral("PÃO QUENTE"));
  EXPECT_EQ(dados->Rua(), QStringLiteral("RUA DAS ACÁCIAS"));
  EXPECT_EQ(dados->Numero(), "1250");
  EXPECT_EQ(dados->Bairro(), QStringLiteral("JARDIM AMÉRICA"));
  EXPECT_EQ(dados->Complemento(), "SALA 3");
  EXPECT_EQ(dados->Cidade(), QStringLiteral("SÃO PAULO"));
  EXPECT_EQ(dados->UF(), "SP");
  EXPECT_EQ(dados->CNPJ(), "11222333000181");
  EXPECT_EQ(dados->InscricaoEstadual(), "111222333444");
  EXPECT_EQ(dados->CEP(), "01415000");
  EXPECT_EQ(dados->IBGE(), "3550308");
  EXPECT_EQ(dados->CRT(), "1");
  EXPECT_EQ(dados->StrCRT(), "SIMPLES NACIONAL");
  // Fields the service does not give stay as New left them.
  EXPECT_EQ(dados->ID(), 0);
  EXPECT_EQ(dados->CodigoUF(), 0);
  EXPECT_TRUE(dados->Fone().isEmpty());
  EXPECT_TRUE(dados->Email().isEmpty());

  // Only the flag differs from the first call: true turns the segment after the CNPJ from 0 into
  // 1, and the last segment stays 0.
  THelperRequestPadrao::RequestCnpjApi(QStringLiteral("11222333000181"), true);
  EXPECT_EQ(doLinha(), "pedido GET /cnpj/find/11222333000181/1/0");
}

struct TCasoRegime {
  const char *Nome;
  const char *Cnpj;
  const char *Numero;
  const char *CRT;
  const char *StrCRT;
};

void PrintTo(const TCasoRegime &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

// Combines the service fixture with a table parameter; WithParamInterface is needed because the
// fixture already derives from testing::Test.
class RequestCnpjRegime : public RequestCnpjApi, public testing::WithParamInterface<TCasoRegime> {};

TEST_P(RequestCnpjRegime, SoOsDoisRegimesConhecidosComoEscritos) {
  const auto dados =
      THelperRequestPadrao::RequestCnpjApi(QString::fromUtf8(GetParam().Cnpj), false);
  doLinha();
  EXPECT_EQ(dados->CNPJ(), GetParam().Cnpj);
  EXPECT_EQ(dados->Numero(), GetParam().Numero);
  EXPECT_EQ(dados->CRT(), GetParam().CRT);
  EXPECT_EQ(dados->StrCRT(), GetParam().StrCRT);
}

// Only the first row expects a regime, "3" with its text. The others expect both fields empty, so
// an unrecognised regime yields neither code nor description while the rest of the answer is still
// read.
INSTANTIATE_TEST_SUITE_P(
    Regimes, RequestCnpjRegime,
    testing::Values(TCasoRegime{"normal_sem_numero", "12345678000195", "0", "3", "REGIME NORMAL"},
                    TCasoRegime{"mei", "98765432000198", "10", "", ""},
                    TCasoRegime{"minusculas", "45678912000155", "10", "", ""},
                    TCasoRegime{"espaco_a_frente", "15935748000153", "10", "", ""}),
    [](const testing::TestParamInfo<TCasoRegime> &aInfo) { return std::string(aInfo.param.Nome); });

TEST_F(RequestCnpjApi, NulosEValoresNumericosViramTexto) {
  const auto dados = THelperRequestPadrao::RequestCnpjApi(QStringLiteral("12345678000195"), false);
  doLinha();
  EXPECT_EQ(dados->RazaoSocial(), "METALURGICA AVENIDA S.A.");
  // Qt compares a null QString and an empty one as equal, so these two checks accept either.
  EXPECT_EQ(dados->NomeFantasia(), "");
  EXPECT_EQ(dados->Complemento(), "");
  EXPECT_EQ(dados->IBGE(), "4106902");
}

struct TCasoFalha {
  const char *Nome;
  const char *Cnpj;
  const char *Mensagem;
  const char *Pedido; // the request the stand-in must have seen
};

void PrintTo(const TCasoFalha &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class RequestCnpjFalha : public RequestCnpjApi, public testing::WithParamInterface<TCasoFalha> {};

// Checks the request as well as the message, which proves that the failure came after the look-up
// had reached the service.
TEST_P(RequestCnpjFalha, MensagemComPrefixo) {
  EXPECT_EQ(doFalha(QString::fromUtf8(GetParam().Cnpj)),
            PREFIXO + QString::fromUtf8(GetParam().Mensagem));
  EXPECT_EQ(doLinha(), QString::fromUtf8(GetParam().Pedido));
}

// The 404 and 500 rows share one message, while an answer without usable content has another. In
// the last two rows "/" travels as %2F, "." as %2E and "?" as %3F, so "x/../" becomes
// "x%2F%2E%2E%2F" and the trailing "?" starts no query.
INSTANTIATE_TEST_SUITE_P(
    Falhas, RequestCnpjFalha,
    testing::Values(
        TCasoFalha{"nao_encontrado_404", "99999999000191", "Consulta não retornou dados !",
                   "pedido GET /cnpj/find/99999999000191/0/0"},
        TCasoFalha{"erro_500_com_json", "85296374000159", "Consulta não retornou dados !",
                   "pedido GET /cnpj/find/85296374000159/0/0"},
        TCasoFalha{"objeto_vazio", "32165498000139", "Consulta retornou resultado vazio !",
                   "pedido GET /cnpj/find/32165498000139/0/0"},
        TCasoFalha{"result_nulo", "96374185000173", "Consulta retornou resultado vazio !",
                   "pedido GET /cnpj/find/96374185000173/0/0"},
        TCasoFalha{"result_sem_membros", "00000000000191", "Consulta retornou resultado vazio !",
                   "pedido GET /cnpj/find/00000000000191/0/0"},
        TCasoFalha{"corpo_nao_json", "74185296000107",
                   "JSON inválido: não foi possível fazer o parse.",
                   "pedido GET /cnpj/find/74185296000107/0/0"},
        // Whatever is typed stays inside the CNPJ segment: neither the mask's "/" nor a
        // "../" walk reaches another resource of the service.
        TCasoFalha{"cnpj_com_mascara", "11.222.333/0001-81", "Consulta não retornou dados !",
                   "pedido GET /cnpj/find/11%2E222%2E333%2F0001-81/0/0"},
        TCasoFalha{"cnpj_que_sobe_pastas", "x/../../../config/smtp?",
                   "Consulta não retornou dados !",
                   "pedido GET /cnpj/find/x%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fconfig%2Fsmtp%3F/0/0"}),
    [](const testing::TestParamInfo<TCasoFalha> &aInfo) { return std::string(aInfo.param.Nome); });

TEST_F(RequestCnpjApi, CnpjVazioFalhaSemIrAoServico) {
  // This check fails before any network access, yet its message carries the same prefix as the
  // service failures.
  EXPECT_EQ(doFalha(QString()), PREFIXO + QStringLiteral("Informe um CNPJ para consulta !"));
  // The next request is the first the stand-in sees: the empty one never left.
  THelperRequestPadrao::RequestCnpjApi(QStringLiteral("11222333000181"), false);
  EXPECT_EQ(doLinha(), "pedido GET /cnpj/find/11222333000181/0/0");
}

TEST_F(RequestCnpjApi, ServicoForaDoArFalhaComPrefixoEOMotivo) {
  QTcpServer livre;
  ASSERT_TRUE(livre.listen(QHostAddress::LocalHost, 0));
  // Port 0 lets the system pick a free port, whose number has to be read before close. After that
  // nothing listens there, so the connection fails.
  const quint16 porta = livre.serverPort();
  livre.close();
  doApontaApi(QStringLiteral("http://127.0.0.1:%1").arg(porta));

  const QString mensagem = doFalha(QStringLiteral("11222333000181"));
  EXPECT_TRUE(mensagem.startsWith(PREFIXO)) << mensagem.toStdString();
  // The reason comes from the network layer and its wording may vary, so only its presence is
  // checked, as more than ten characters after the prefix.
  EXPECT_GT(mensagem.size(), PREFIXO.size() + 10) << mensagem.toStdString();
  // Rules out both messages about the service's answer, which begin with "Consulta". The search is
  // case-sensitive, so "CONSULTAR" in the prefix does not match.
  EXPECT_FALSE(mensagem.contains(QStringLiteral("Consulta"))) << mensagem.toStdString();
}

} // namespace
