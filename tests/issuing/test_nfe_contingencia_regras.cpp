// What counts as the state's authorizer being unavailable, which failures prove that a
// document never reached it, and when the state's service is asked again.
#include "issuing/Contingencia.Nfe.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// One row of the failure table: Mensagem and CStat go in, Falha and NaoRecebido are the two
// answers expected back. The answers are independent: faRecusa occurs with NaoRecebido both true
// and false, so neither can be derived from the other.
struct TCasoFalha {
  const char *Nome;
  const char *Mensagem;
  int CStat;
  TFalhaAutorizador Falha;
  bool NaoRecebido;
};
// gtest finds this overload by argument-dependent lookup, so a failing row is reported by its name
// instead of as raw bytes.
void PrintTo(const TCasoFalha &c, std::ostream *os) {
  *os << c.Nome;
}

class FalhaAutorizador : public ::testing::TestWithParam<TCasoFalha> {};

TEST_P(FalhaAutorizador, IsReadAsTheOutageItIs) {
  const TCasoFalha &c = GetParam();
  EXPECT_EQ(TContingenciaNfe::doClassificaFalha(QString::fromUtf8(c.Mensagem), c.CStat), c.Falha);
  EXPECT_EQ(TContingenciaNfe::IsNaoRecebido(QString::fromUtf8(c.Mensagem), c.CStat), c.NaoRecebido);
}

// With CStat 0 only the message text can decide. A refused connection or an unresolved name fails
// before anything is sent, so the document surely never arrived; a dropped connection or a timeout
// may come after sending, so those rows expect false.
const TCasoFalha kCasos[] = {
    {"conexao recusada",
     "Erro Interno: 12029\r\nErro HTTP: 0\r\nURL: https://h/SP\r\nConexão com o Servidor "
     "falhou\r\n",
     0, TFalhaAutorizador::faRecusa, true},
    {"nome nao resolvido",
     "Erro Interno: 12007\r\nErro HTTP: 0\r\nURL: https://h/SP\r\nO nome do servidor não pode ser "
     "resolvido\r\n",
     0, TFalhaAutorizador::faRecusa, true},
    {"conexao encerrada sem resposta",
     "Erro Interno: 12030\r\nErro HTTP: 0\r\nURL: https://h/SP\r\nA conexão com o servidor foi "
     "redefinida ou encerrada\r\n",
     0, TFalhaAutorizador::faRecusa, false},
    {"tempo esgotado",
     "Erro Interno: 12002\r\nErro HTTP: 0\r\nURL: https://h/SP\r\nTimeOut de Requisição\r\n", 0,
     TFalhaAutorizador::faTempoEsgotado, false},
    {"http 500", "Erro Interno: 0\r\nErro HTTP: 500\r\nURL: https://h/SP\r\n\r\n<soap:Fault/>", 0,
     TFalhaAutorizador::faHttp5xx, false},
    {"http 503", "Erro Interno: 0\r\nErro HTTP: 503\r\nURL: https://h/SP\r\n\r\n", 0,
     TFalhaAutorizador::faHttp5xx, false},
    {"http 404 nao e queda", "Erro Interno: 0\r\nErro HTTP: 404\r\nURL: https://h/SP\r\n\r\n", 0,
     TFalhaAutorizador::faNenhuma, false},
    {"paralisado 108", "Serviço Paralisado Momentaneamente (curto prazo)", 108,
     TFalhaAutorizador::faParalisado, true},
    {"paralisado 109", "Serviço Paralisado sem Previsão", 109, TFalhaAutorizador::faParalisado,
     true},
    {"rejeicao comum", "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso", 539,
     TFalhaAutorizador::faNenhuma, false},
    {"rejeicao de schema", "Rejeição: Falha no Schema XML do lote de NFe", 225,
     TFalhaAutorizador::faNenhuma, false},
};
// gtest accepts only letters, digits and underscores in a case name, and names must be unique:
// "http 500" becomes "http_500".
INSTANTIATE_TEST_SUITE_P(Casos, FalhaAutorizador, ::testing::ValuesIn(kCasos), [](const auto &i) {
  std::string n = i.param.Nome;
  for (char &ch : n)
    if (!std::isalnum((unsigned char)ch)) ch = '_';
  return n;
});

TEST(Contingencia, EmissionFormComesFromTheKeyAndTheAuthorizerName) {
  // These 34 digits plus the ten appended below make a 44-digit key, so the first appended digit,
  // at index 34, is the one that varies the emission form.
  const QString base = QStringLiteral("3526010364561600010855001000000001");
  EXPECT_EQ(TContingenciaNfe::FormaDaChave(base + "6123456781"), teSVCAN);
  EXPECT_EQ(TContingenciaNfe::FormaDaChave(base + "7123456781"), teSVCRS);
  EXPECT_EQ(TContingenciaNfe::FormaDaChave(base + "1123456781"), teNormal);
  // A key too short to hold that digit yields normal emission.
  EXPECT_EQ(TContingenciaNfe::FormaDaChave(QStringLiteral("123")), teNormal);
  // The authorizer's name is matched without regard to case, and a name that is not one of the SVC
  // ones means normal emission.
  EXPECT_EQ(TContingenciaNfe::FormaDe(QStringLiteral("svc-rs")), teSVCRS);
  EXPECT_EQ(TContingenciaNfe::FormaDe(QStringLiteral("SVAN")), teNormal);
}

TEST(Contingencia, StateServiceIsAskedOnceTheIntervalHasPassed) {
  const QDateTime entrada(QDate(2026, 12, 18), QTime(9, 0, 0));
  TEstadoContingencia e;
  EXPECT_FALSE(TContingenciaNfe::IsVerificacaoDevida(e, entrada.addSecs(3600), 5))
      << "not in contingency";
  e.Modalidade = QStringLiteral("SVC-AN");
  e.Entrada = entrada;
  // SegundosDepois counts from the entry, not from Ultima. With Ultima at 600, 700 leaves 100
  // seconds and 900 leaves exactly 300: the interval is in minutes (5 is 300 seconds) and its
  // limit is inclusive.
  struct {
    const char *Nome;
    QDateTime Ultima;
    int SegundosDepois, Intervalo;
    bool Devida;
  } casos[] = {
      {"logo apos a entrada", {}, 60, 5, false},
      {"intervalo cumprido desde a entrada", {}, 300, 5, true},
      {"verificada ha pouco", entrada.addSecs(600), 700, 5, false},
      {"intervalo desde a ultima", entrada.addSecs(600), 900, 5, true},
      {"intervalo zero: sempre", entrada.addSecs(600), 601, 0, true},
  };
  for (const auto &c : casos) {
    // An empty Ultima is an invalid QDateTime, and the interval then runs from Entrada: 60 seconds
    // is too early, 300 is due.
    e.UltimaVerificacao = c.Ultima;
    EXPECT_EQ(
        TContingenciaNfe::IsVerificacaoDevida(e, entrada.addSecs(c.SegundosDepois), c.Intervalo),
        c.Devida)
        << c.Nome;
  }
  EXPECT_EQ(e.Texto(), "CONTINGÊNCIA SVC-AN desde 18/12/2026 09:00");
}

} // namespace
