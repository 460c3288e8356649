// The invoice list's rules without a window: the actions each status allows, the status
// colours, and the legal deadline of a cancellation.
#include "issuing/Consulta.Nfe.h"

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

} // namespace
