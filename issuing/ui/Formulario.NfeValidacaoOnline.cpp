/*
 * Opens a validator page inside a frameless dialog and hands it the XML kept in fXML. The
 * constructor builds the title bar and starts the load; when it finishes, doAoCarregar runs the
 * fill-in script once and its answer comes back later through a callback, which sets fResultado
 * and the status text. Without VELARIX_COM_WEBENGINE the dialog still opens but only shows that
 * the browser is absent, so callers should ask IsNavegadorDisponivel first.
 */
#include "issuing/ui/Formulario.NfeValidacaoOnline.h"

#include "issuing/Consulta.Nfe.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#ifdef VELARIX_COM_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#include <unistd.h>
#endif

// Empty by default, and therefore tested before it is called.
std::function<void(TfrmNfeValidacaoOnline &)> TfrmNfeValidacaoOnline::AoPreencher;

// The reason text also carries the answer: an empty motivo means available, so the result and the
// explanation cannot disagree. On success aMotivo is overwritten with an empty string, which
// clears any earlier reason.
bool TfrmNfeValidacaoOnline::IsNavegadorDisponivel(QString *aMotivo) {
  QString motivo;
#ifndef VELARIX_COM_WEBENGINE
  motivo = QStringLiteral("O navegador embutido não faz parte desta instalação.");
#else
  const QString plataforma = QGuiApplication::platformName();
  if (plataforma == QLatin1String("offscreen") || plataforma == QLatin1String("minimal") ||
      plataforma.isEmpty())
    motivo = QStringLiteral("O navegador embutido não pode ser iniciado sem uma tela gráfica "
                            "(plataforma \"%1\").")
                 .arg(plataforma);
#endif
  if (aMotivo) *aMotivo = motivo;
  return motivo.isEmpty();
}

TfrmNfeValidacaoOnline::TfrmNfeValidacaoOnline(const QString &aXML, const QString &aEndereco,
                                               QWidget *aPai)
    : QDialog(aPai), fXML(aXML) {
  setObjectName(QStringLiteral("frmNfeValidacaoOnline"));
  setWindowTitle(QStringLiteral("VALIDAÇÃO ONLINE"));
  setModal(true);
  // Its own title bar; no system frame; kept inside the screen when shown.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  resize(1100, 680);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto *barra = new QWidget(this);
  barra->setObjectName(QStringLiteral("pnlTopo"));
  barra->setStyleSheet(QStringLiteral("#pnlTopo { background: #143A74; } QLabel { color: white; }"));
  auto *layoutBarra = new QHBoxLayout(barra);
  layoutBarra->setContentsMargins(12, 6, 6, 6);
  auto *titulo = new QLabel(windowTitle(), barra);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  titulo->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13pt;"));
  layoutBarra->addWidget(titulo);
  lblStatus = new QLabel(QStringLiteral("Carregando a página do validador ..."), barra);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  // The stretch of 1 gives the status label all the spare width, which keeps the two buttons at
  // the right edge.
  layoutBarra->addWidget(lblStatus, 1, Qt::AlignRight);
  auto *maximizar = new QToolButton(barra);
  maximizar->setObjectName(QStringLiteral("imgMaximizar"));
  maximizar->setText(QStringLiteral("\u25A1"));
  maximizar->setToolTip(QStringLiteral("Ocupar toda a janela"));
  maximizar->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; font-size: 16pt; padding: 0 8px; }"));
  connect(maximizar, &QToolButton::clicked, this, [this] { doAlternaTamanho(); });
  layoutBarra->addWidget(maximizar);
  auto *fechar = new QToolButton(barra);
  fechar->setObjectName(QStringLiteral("imgFechar"));
  fechar->setText(QStringLiteral("\u2715"));
  fechar->setStyleSheet(maximizar->styleSheet());
  // With no system frame there is no system close button; this one ends the dialog with the same
  // result as Esc.
  connect(fechar, &QToolButton::clicked, this, &QDialog::reject);
  layoutBarra->addWidget(fechar);
  layout->addWidget(barra);

#ifdef VELARIX_COM_WEBENGINE
  // Chromium refuses to start its sandbox for the root user.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  wbNavegador = new QWebEngineView(this);
  wbNavegador->setObjectName(QStringLiteral("wbNavegador"));
  layout->addWidget(wbNavegador, 1);
  // Connected before setUrl starts the load, so that its end cannot be missed.
  connect(wbNavegador, &QWebEngineView::loadFinished, this, [this](bool ok) { doAoCarregar(ok); });
  wbNavegador->setUrl(QUrl(aEndereco));
#else
  Q_UNUSED(aEndereco);
  lblStatus->setText(QStringLiteral("O navegador embutido não faz parte desta instalação."));
#endif
}

TfrmNfeValidacaoOnline::~TfrmNfeValidacaoOnline() = default;

void TfrmNfeValidacaoOnline::doAoCarregar(bool aOk) {
#ifdef VELARIX_COM_WEBENGINE
  // A failed load leaves fPreenchido false, so a later successful load of the page can still
  // deliver the XML.
  if (!aOk) {
    lblStatus->setText(QStringLiteral("Não foi possível carregar a página do validador."));
    return;
  }
  // A page may finish loading more than once (its own redirects, the validation's answer):
  // the XML goes in only the first time.
  if (fPreenchido) return;
  // Set before the script starts, not in its callback: runJavaScript returns at once, and a second
  // loadFinished arriving before the answer would otherwise send the XML twice.
  fPreenchido = true;
  wbNavegador->page()->runJavaScript(TValidacaoOnlineNfe::doScriptPreenchimento(fXML),
                                     [this](const QVariant &aResultado) {
                                       fResultado = aResultado.toString();
                                       lblStatus->setText(
                                           fResultado == QLatin1String("ok")
                                               ? QStringLiteral("XML enviado ao validador.")
                                               : QStringLiteral("A página do validador não "
                                                                "possui o campo do XML."));
                                       // Called last, when fResultado and lblStatus already hold
                                       // the outcome it may want to read.
                                       if (AoPreencher) AoPreencher(*this);
                                     });
#else
  Q_UNUSED(aOk);
#endif
}

// Switches between the dialog's own size and that of the window it belongs to. The parent may be a
// nested widget, so its top-level window is used, whose geometry is in screen coordinates like the
// dialog's. Without a parent, the ordinary maximized state takes its place.
void TfrmNfeValidacaoOnline::doAlternaTamanho() {
  QWidget *pai = parentWidget() ? parentWidget()->window() : nullptr;
  if (!pai) {
    isMaximized() ? showNormal() : showMaximized();
    return;
  }
  // Restores only while the dialog still covers the parent exactly. For example, a 1100 x 680
  // dialog over a 1600 x 900 window stores its own rectangle and grows; the next click finds both
  // geometries equal and goes back. If it was moved in between, the click stores the new position
  // and covers the parent again.
  if (fGeometriaNormal.isValid() && geometry() == pai->geometry()) {
    setGeometry(fGeometriaNormal);
    // An invalid rectangle marks that nothing is stored, so the next click enlarges.
    fGeometriaNormal = QRect();
  } else {
    fGeometriaNormal = geometry();
    setGeometry(pai->geometry());
  }
}
