// The online validator's embedded browser on a real screen (the test runs under Xvfb): a local
// page with the validator's two elements gets the XML and the click, and a page without them
// is reported. Offscreen the browser cannot start and the test is skipped with the reason the
// invoice list gives the user (that path is tested in test_nfe_consulta_janela).
#include "tests/widgets/AmbienteQt.h"

#include "issuing/ui/Formulario.NfeValidacaoOnline.h"

#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#ifdef VELARIX_COM_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace {

#ifdef VELARIX_COM_WEBENGINE
QVariant Executa(TfrmNfeValidacaoOnline &aJanela, const QString &aScript) {
  QVariant r;
  QEventLoop laco;
  QTimer::singleShot(20000, &laco, &QEventLoop::quit);
  aJanela.wbNavegador->page()->runJavaScript(aScript, [&](const QVariant &v) {
    r = v;
    laco.quit();
  });
  laco.exec();
  return r;
}
#endif

TEST(NfeValidacaoOnline, PageGetsTheXmlAndTheClick) {
  QString motivo;
  if (!TfrmNfeValidacaoOnline::IsNavegadorDisponivel(&motivo)) GTEST_SKIP() << motivo.toStdString();
#ifdef VELARIX_COM_WEBENGINE
  const QString xml = QStringLiteral(
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe3526\">"
      "<xNome>D'ÁVILA &amp; CIA</xNome>\r\n</infNFe></NFe>");
  const struct {
    const char *Nome;
    QString Endereco, Resultado, Status;
  } casos[] = {
      {"validator page",
       QUrl::fromLocalFile(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/validador/validador.html")).toString(),
       "ok", QString::fromUtf8("XML enviado ao validador.")},
      {"page without the fields", "data:text/html,<p>outra p%C3%A1gina</p>", "sem txtxml",
       QString::fromUtf8("A página do validador não possui o campo do XML.")},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.Nome);
    TfrmNfeValidacaoOnline janela(xml, c.Endereco);
    QEventLoop laco;
    QTimer::singleShot(90000, &laco, &QEventLoop::quit);
    TfrmNfeValidacaoOnline::AoPreencher = [&](TfrmNfeValidacaoOnline &) { laco.quit(); };
    janela.resize(1366, 700);
    janela.show();
    laco.exec();
    TfrmNfeValidacaoOnline::AoPreencher = nullptr;
    ASSERT_EQ(janela.ResultadoScript(), c.Resultado);
    EXPECT_EQ(janela.lblStatus->text(), c.Status);
    if (c.Resultado != QLatin1String("ok")) continue;
    // The page's own button ran with the XML as it was given (a text area keeps line feeds).
    EXPECT_EQ(Executa(janela, "document.getElementById('txtxml').value").toString().toStdString(),
              QString(xml).replace("\r\n", "\n").toStdString());
    EXPECT_EQ(Executa(janela, "document.title").toString().toStdString(), "validado");
    EXPECT_GT(Executa(janela, "window.scrollY").toDouble(), 0) << "scrolled down";
    if (const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS"); !pasta.isEmpty()) {
      QEventLoop pinta;
      QTimer::singleShot(800, &pinta, &QEventLoop::quit);
      pinta.exec();
      janela.grab().save(pasta + "/frmNfeValidacaoOnline.png");
    }
  }
#endif
}

} // namespace
