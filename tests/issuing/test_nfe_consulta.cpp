// The invoice list's rules without a window: the actions each status allows, the status
// colours, and the legal deadline of a cancellation.
#include "issuing/Consulta.Nfe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

TEST(NfeConsultaRegras, ActionsFollowTheRowStatus) {
  // Columns: A E C D T P I R.
  const struct {
    TAcaoNfe Acao;
    const char *Nome;
    const char *Mascara;
  } casos[] = {
      {TAcaoNfe::Editar, "Editar", "10000000"},
      {TAcaoNfe::Excluir, "Excluir", "10000000"},
      {TAcaoNfe::Autorizar, "Autorizar", "10001111"},
      {TAcaoNfe::Cancelar, "Cancelar", "01000000"},
      {TAcaoNfe::Danfe, "DANFE", "11101111"},
      {TAcaoNfe::Email, "E-mail", "01100000"},
      {TAcaoNfe::CartaCorrecao, "Carta de Correção", "01000000"},
      {TAcaoNfe::ConsultarNfe, "Consultar NF-e", "11111111"},
      {TAcaoNfe::ConsultarNfeSefaz, "Consultar NF-e na SEFAZ", "10001111"},
      {TAcaoNfe::ImprimirCancelamento, "Imprimir Evento Cancelamento", "00100000"},
      {TAcaoNfe::ConsultarEventos, "Consultar Eventos NF-e", "01100000"},
      {TAcaoNfe::Clonar, "Clonar", "11111111"},
      {TAcaoNfe::Inutilizar, "Inutilizar Numeração", "11111111"},
      {TAcaoNfe::AjusteSuporte, "Ajuste Suporte Técnico", "11111111"},
  };
  const QString letras = QStringLiteral("AECDTPIR");
  for (const auto &c : casos)
    for (int i = 0; i < letras.size(); ++i)
      EXPECT_EQ(TRegrasConsultaNfe::IsDisponivel(c.Acao, letras.mid(i, 1)), c.Mascara[i] == '1')
          << c.Nome << " " << letras.mid(i, 1).toStdString();
  // Lower case letters (as typed by the support adjustment) count the same.
  EXPECT_TRUE(TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::Autorizar, "t"));
  EXPECT_FALSE(TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::Autorizar, "X"));
}

TEST(NfeConsultaRegras, StatusColours) {
  EXPECT_EQ(TRegrasConsultaNfe::CorFundo("E"), QColor(22, 160, 133));
  EXPECT_EQ(TRegrasConsultaNfe::CorFundo("I"), QColor(223, 113, 2));
  EXPECT_EQ(TRegrasConsultaNfe::CorFundo("C"), TRegrasConsultaNfe::CorFundo("D"));
  EXPECT_EQ(TRegrasConsultaNfe::CorTexto("P"), QColor(Qt::white));
  EXPECT_FALSE(TRegrasConsultaNfe::CorFundo("A").isValid());
  EXPECT_FALSE(TRegrasConsultaNfe::CorTexto("A").isValid());
}

TEST(NfeConsultaRegras, CancellationDeadlineIsPastAfterTwentyFourWholeHours) {
  const QDateTime autorizada(QDate(2026, 3, 10), QTime(8, 0));
  EXPECT_TRUE(TRegrasConsultaNfe::IsPrazoCancelamentoVencido(autorizada, autorizada.addSecs(30 * 3600)));
  EXPECT_TRUE(TRegrasConsultaNfe::IsPrazoCancelamentoVencido(autorizada, autorizada.addSecs(24 * 3600)));
  EXPECT_FALSE(TRegrasConsultaNfe::IsPrazoCancelamentoVencido(autorizada,
                                                              autorizada.addSecs(23 * 3600 + 59 * 60)));
  EXPECT_FALSE(TRegrasConsultaNfe::IsPrazoCancelamentoVencido(QDateTime(), autorizada));
}

// The validator page gets the XML through a script: whatever the XML holds, the literal in the
// script reads back as exactly that text, and the script fills "txtxml" before it clicks.
TEST(NfeValidacaoOnline, ScriptCarriesTheXmlIntact) {
  const QString casos[] = {
      QStringLiteral("<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><xNome>D'ÁVILA & CIA</xNome></NFe>"),
      QStringLiteral("<a>linha 1\r\nlinha 2\tfim</a>"),
      QStringLiteral("<a>\\ barra ');alert(1);// \"</a>"),
      QStringLiteral("<a>\u2028 separador %1 %2</a>"),
  };
  for (const QString &xml : casos) {
    const QString script = TValidacaoOnlineNfe::doScriptPreenchimento(xml);
    const QString antes = QStringLiteral("x.value = ");
    const int inicio = int(script.indexOf(antes)) + int(antes.size());
    const int fim = int(script.indexOf(QStringLiteral("; var b = document.getElementById('btnvalidar')")));
    ASSERT_GT(fim, inicio) << script.toStdString();
    QJsonParseError erro;
    const QJsonDocument lido =
        QJsonDocument::fromJson(("[" + script.mid(inicio, fim - inicio) + "]").toUtf8(), &erro);
    ASSERT_EQ(erro.error, QJsonParseError::NoError) << script.toStdString();
    EXPECT_EQ(lido.array().at(0).toString(), xml) << script.toStdString();
    EXPECT_LT(script.indexOf("getElementById('txtxml')"), script.indexOf("b.click()"));
    EXPECT_TRUE(script.contains("window.scrollBy(0, 900)"));
  }
}

} // namespace
