// The makers' service stand-in and its answer files, read the way the program reads them:
// over loopback with the HTTP client and TJsonReader.
#include "core/Helper.Http.h"
#include "core/Helper.Json.h"
#include "tests/core/json/ApiSim.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}

namespace {

class ApiSim : public testing::Test {
protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char nome[] = "test_core_api_sim";
    static char *argv[] = {nome, nullptr};
    // ApiSimStatus inherits this function and runs it again for its own suite, while a process may
    // hold only one application object. The statics above stay valid for as long as that object
    // uses them.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    fSim = new TApiSim();
    ASSERT_TRUE(fSim->doIniciar()) << fSim->Erro().toStdString();
  }
  static void TearDownTestSuite() {
    delete fSim;
    // The next suite starts its own child and stores it in the same pointer.
    fSim = nullptr;
  }

  static THttpResposta doPedir(const QString &aRecurso, const QString &aMetodo = "GET") {
    THttpRequisicao requisicao;
    requisicao.Url = fSim->Url() + aRecurso;
    requisicao.Metodo = aMetodo;
    requisicao.TimeoutMs = 10000;
    const THttpResposta resposta = THttpCliente::Executar(requisicao);
    EXPECT_EQ(fSim->doLinha(), "pedido " + aMetodo + ' ' + aRecurso);
    return resposta;
  }

  static inline TApiSim *fSim = nullptr;
};

TEST_F(ApiSim, TabelaCClassTribTrazTodasAsLinhasDaTabelaDoProgramaComTodasAsChaves) {
  // Compared as a list, so a key out of order fails just like a missing or an extra one.
  static const QStringList CHAVES = {"cst",
                                     "descricao_cst",
                                     "cclass_trib",
                                     "nome_cclasstrib",
                                     "descricao_cclass_trib",
                                     "status",
                                     "lc_artigo",
                                     "lc_redacao",
                                     "tipo_aliquota",
                                     "pRedIBS",
                                     "pRedCBS",
                                     "ind_RedutorBC",
                                     "ind_gIbsCbs",
                                     "ind_gRed",
                                     "ind_gDif",
                                     "ind_gTribRegular",
                                     "ind_gCredPresOperacao",
                                     "ind_gMonoPadrao",
                                     "ind_gMonoRetencao",
                                     "ind_gMonoRetido",
                                     "ind_gMonoDif",
                                     "ind_gEstornoCred",
                                     "indNFe",
                                     "indNFCe",
                                     "indNFeABI",
                                     "anexo",
                                     "data_ini_vigencia",
                                     "credito_para"};

  const THttpResposta resposta = doPedir("/tributacao/cclasstrib");
  ASSERT_EQ(resposta.Status, 200);
  const TJsonReader leitor(QString::fromUtf8(resposta.Corpo));

  // The shipped table has one record per line (no cell holds a line break).
  QFile csv(QStringLiteral(VELARIX_RESOURCES_DIR "/tabelas/cclasstrib.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  int linhas = 0;
  while (!csv.atEnd())
    if (!csv.readLine().trimmed().isEmpty()) ++linhas;
  // The first CSV line is the header: a file of four non-blank lines must give three records.
  EXPECT_EQ(leitor.ArrayCount("result"), linhas - 1);

  QSet<QString> codigos;
  int registros = 0;
  leitor.ForEachObjectInArray("result", [&](int aIndice, TJsonReader &aRegistro) {
    // Counted because the checks in this function would pass unnoticed if it were never called;
    // the total is compared after the loop.
    ++registros;
    EXPECT_EQ(aRegistro.KeysAt(), CHAVES) << "registro " << aIndice;
    const QString codigo = aRegistro.StringAt("cclass_trib");
    // Codes are text with leading zeros, as in "000002"; read as a number it would lose five
    // characters.
    EXPECT_EQ(codigo.size(), 6) << "registro " << aIndice;
    // The code begins with its "cst", so the two columns of a record must agree.
    EXPECT_TRUE(codigo.startsWith(aRegistro.StringAt("cst"))) << codigo.toStdString();
    // Together with the insertion below, this makes a repeated code fail at its second appearance.
    EXPECT_FALSE(codigos.contains(codigo)) << codigo.toStdString();
    codigos.insert(codigo);
  });
  EXPECT_EQ(registros, leitor.ArrayCount("result"));

  // A cell that the table quotes because it holds commas arrives whole.
  const auto registro = leitor.ArrayObjectAt("result", 1);
  EXPECT_EQ(registro->StringAt("cclass_trib"), "000002");
  EXPECT_EQ(registro->StringAt("lc_artigo"), "Art. 11, VIII");
  EXPECT_EQ(registro->StringAt("nome_cclasstrib"), QStringLiteral("Exploração de via"));
  EXPECT_EQ(registro->StringAt("data_ini_vigencia"), "2026-01-01");
}

TEST_F(ApiSim, ConfiguracaoSmtpComCamposEmBase64) {
  const THttpResposta resposta = doPedir("/config/smtp");
  ASSERT_EQ(resposta.Status, 200);
  const TJsonReader leitor(QString::fromUtf8(resposta.Corpo));
  // With AbortOnBase64DecodingErrors an invalid field gives an empty text, while the default would
  // skip the bad characters and return something. This is what lets the check that the password is
  // not empty catch a badly encoded one.
  auto base64 = [&](const char *aPath) {
    return QString::fromUtf8(
        QByteArray::fromBase64(leitor.StringAt(QString::fromLatin1(aPath)).toLatin1(),
                               QByteArray::AbortOnBase64DecodingErrors));
  };
  EXPECT_EQ(base64("result.servidor_smtp"), "smtp.exemplo.com.br");
  EXPECT_EQ(base64("result.usuario_smtp"), "usuario-teste");
  EXPECT_FALSE(base64("result.senha_smtp").isEmpty());
  // Port and authentication travel as plain text, unlike the three fields above.
  EXPECT_EQ(leitor.StringAt("result.porta_smtp"), "587");
  EXPECT_EQ(leitor.StringAt("result.autenticacao_smtp"), "TLS");
}

TEST_F(ApiSim, DataAtualSemArquivoEhAdoComputador) {
  // The date is taken on both sides of the request, since midnight may pass in between: with 31/12
  // before and 01/01 after, either answer is right.
  const QString antes = QDate::currentDate().toString("dd/MM/yyyy");
  const THttpResposta resposta = doPedir("/sistema/current-date");
  const QString depois = QDate::currentDate().toString("dd/MM/yyyy");
  ASSERT_EQ(resposta.Status, 200);
  const QString corpo = QString::fromUtf8(resposta.Corpo);
  EXPECT_TRUE(corpo == antes || corpo == depois) << corpo.toStdString();
}

// Nome becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct TCasoStatus {
  const char *Nome;
  const char *Metodo;
  const char *Recurso;
  int Status;
};

// Without this GoogleTest would show the parameter as raw bytes.
void PrintTo(const TCasoStatus &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

class ApiSimStatus : public ApiSim, public testing::WithParamInterface<TCasoStatus> {};

TEST_P(ApiSimStatus, Responde) {
  // doPedir also checks the printed line, so refused requests must be logged too.
  EXPECT_EQ(doPedir(GetParam().Recurso, GetParam().Metodo).Status, GetParam().Status);
}

// The rows come in contrasts: the known number answers 200 with the two trailing flags and 404
// without them, and /config/smtp answers GET but refuses POST with 405. The row with %2F must stay
// a 404 and not reach the SMTP answer. The last argument names the tests, giving for example
// Rotas/ApiSimStatus.Responde/cnpj_conhecido.
INSTANTIATE_TEST_SUITE_P(
    Rotas, ApiSimStatus,
    testing::Values(TCasoStatus{"cnpj_conhecido", "GET", "/cnpj/find/11222333000181/0/0", 200},
                    TCasoStatus{"cnpj_desconhecido", "GET", "/cnpj/find/99999999000191/0/0", 404},
                    TCasoStatus{"cnpj_sem_flags", "GET", "/cnpj/find/11222333000181", 404},
                    TCasoStatus{"cnpj_com_barra", "GET", "/cnpj/find/..%2Fconfig%2Fsmtp/0/0", 404},
                    TCasoStatus{"status_ao_lado", "GET", "/cnpj/find/85296374000159/0/0", 500},
                    TCasoStatus{"rota_desconhecida", "GET", "/config/outra", 404},
                    TCasoStatus{"metodo_nao_get", "POST", "/config/smtp", 405}),
    [](const testing::TestParamInfo<TCasoStatus> &aInfo) { return std::string(aInfo.param.Nome); });

} // namespace
