/*
 * Drives the report preview window through its child widgets and checks how printing fails. The
 * tests prepare a TReport or load a DANFE template, then compare label texts, button states and
 * error messages. Widgets need a QApplication, so each test creates one when none exists yet,
 * which lets them run alone or in any order.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/report/DANFE.Report.h"
#include "engine/report/ui/Report.Preview.h"
#include "tests/engine/report/DANFE.Fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(ReportPreview, NavigatesPagesAndZooms) {
  // QApplication keeps using argc and argv after its constructor returns, so they are static
  // rather than locals of a finished test.
  static int argc = 1;
  static char nome[] = "test";
  static char *argv[] = {nome, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);

  TReport r;
  r.doCarregaTexto(
      R"(<report><data dataset="L"><row height="100"><text w="50" h="5">[L.N]</text></row></data></report>)");
  auto ds = std::make_shared<TReportDataSet>("L", QStringList{"N"});
  for (int i = 0; i < 5; ++i)
    ds->Set("N", i).doNovaLinha();
  r.doRegistraDataSet(ds);
  r.doPrepara();
  ASSERT_EQ(r.Paginas(), 3); // six rows (the last empty) of 100 mm, two per page

  TfrmReportPreview janela(r, {});
  auto *rotulo = janela.findChild<QLabel *>("lblPagina");
  auto *imagem = janela.findChild<QLabel *>("imgPagina");
  auto *proxima = janela.findChild<QPushButton *>("btnProxima");
  auto *anterior = janela.findChild<QPushButton *>("btnAnterior");
  auto *ultima = janela.findChild<QPushButton *>("btnUltima");
  auto *zoom = janela.findChild<QComboBox *>("cbZoom");
  ASSERT_TRUE(rotulo && imagem && proxima && anterior && ultima && zoom &&
              janela.findChild<QPushButton *>("btnImprimir"));

  EXPECT_EQ(rotulo->text(), "Página 1 de 3");
  EXPECT_FALSE(anterior->isEnabled());
  proxima->click();
  // PaginaAtual counts from zero while the label counts from one: index 1 is "Página 2 de 3".
  EXPECT_EQ(janela.PaginaAtual(), 1);
  ultima->click();
  EXPECT_EQ(rotulo->text(), "Página 3 de 3");
  EXPECT_FALSE(proxima->isEnabled());
  // The window is already on index 2, so this shows that an index past the end does not move it.
  janela.doMostraPagina(99);
  EXPECT_EQ(janela.PaginaAtual(), 2);

  // Measured at the opening zoom; the doubling below holds only if that is 1.0. The tolerance of 2
  // pixels absorbs rounding.
  const int larguraAntes = imagem->pixmap().width();
  zoom->setCurrentIndex(zoom->findData(2.0));
  EXPECT_DOUBLE_EQ(janela.Zoom(), 2.0);
  EXPECT_NEAR(imagem->pixmap().width(), 2 * larguraAntes, 2);
}

TEST(ReportPreview, PrintingAnEmptyReportOrAMissingPrinterFailsWithAMessage) {
  static int argc = 1;
  static char nome[] = "test";
  static char *argv[] = {nome, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  TReport vazio;
  QString mensagem;
  // Nothing was loaded or prepared, so there are no pages. The failure comes back as false plus a
  // text, not as an exception.
  EXPECT_FALSE(doImprimeRelatorio(vazio, {}, nullptr, &mensagem));
  EXPECT_EQ(mensagem, "Relatório sem páginas para imprimir.");

  TReport r;
  r.doCarregaTexto(R"(<report><band height="10"><text w="50" h="5">x</text></band></report>)");
  r.doPrepara();
  // This report has a page, so the call gets past the empty-report check and reaches the printer
  // lookup.
  TReportOpcoesImpressao opcoes;
  opcoes.Impressora = "Impressora Que Nao Existe";
  EXPECT_FALSE(doImprimeRelatorio(r, opcoes, nullptr, &mensagem));
  EXPECT_EQ(mensagem, "Impressora \"Impressora Que Nao Existe\" não encontrada.");
}

TEST(ReportPreview, DanfePreviewsInTheWindowAndPrintFailuresRaise) {
  static int argc = 1;
  static char nome[] = "test";
  static char *argv[] = {nome, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
  TOvraNFeDANFEFR danfe;
  danfe.FastFile = VELARIX_RESOURCES_DIR "/Report/DANFeRetrato.vxr";
  doInstalaImpressaoComJanelas(danfe);
  int exibicoes = 0;
  // The hook is static and captures a local by reference, so it must be cleared before exibicoes
  // goes out of scope.
  TfrmReportPreview::SetGanchoExibicao([&](TfrmReportPreview &janela) {
    ++exibicoes;
    auto *rotulo = janela.findChild<QLabel *>("lblPagina");
    ASSERT_TRUE(rotulo);
    EXPECT_EQ(rotulo->text(), "Página 1 de 2");
  });
  const TNFe nfe = NFeExemplo(60);
  danfe.ImprimirDANFE(&nfe);
  EXPECT_EQ(exibicoes, 1);
  TfrmReportPreview::SetGanchoExibicao(nullptr);

  // Without the preview the same call goes to the printer, and the failure arrives as an
  // exception.
  danfe.MostraPreview = false;
  danfe.Impressora = "Impressora Que Nao Existe";
  try {
    danfe.ImprimirDANFE(&nfe);
    ADD_FAILURE() << "imprimiu numa impressora inexistente";
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(e.Mensagem(),
              QString::fromUtf8("Impressora \"Impressora Que Nao Existe\" não encontrada."));
  }
}

} // namespace
