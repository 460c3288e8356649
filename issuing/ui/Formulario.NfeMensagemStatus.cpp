/*
 * Shows one progress window during invoice work and connects the data module's dialog hooks to
 * real windows. The first MensagemStatus creates the window and disables the other visible
 * windows, later calls only change its text, and Fechar enables them again and destroys it. Each
 * series of messages therefore has to end with Fechar, or the other windows stay disabled.
 */
#include "issuing/ui/Formulario.NfeMensagemStatus.h"

#include "engine/report/ui/Report.Preview.h"
#include "issuing/DataModule.Nfe.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A QPointer turns null if the window is destroyed elsewhere, so the next message builds a new
// one.
QPointer<TfrmNfeMensagemStatus> gJanela;
}

TfrmNfeMensagemStatus::TfrmNfeMensagemStatus() : QDialog(nullptr, Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmNfeMensagemStatus"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setModal(false);
  resize(520, 140);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x14, 0x3A, 0x74));
  p.setColor(QPalette::WindowText, Qt::white);
  setPalette(p);
  auto *layout = new QVBoxLayout(this);
  fLabel = new QLabel(QStringLiteral("INICIANDO ..."), this);
  fLabel->setObjectName(QStringLiteral("lblMensagem"));
  fLabel->setAlignment(Qt::AlignCenter);
  fLabel->setWordWrap(true);
  QFont f = fLabel->font();
  f.setPointSize(f.pointSize() + 3);
  f.setBold(true);
  fLabel->setFont(f);
  layout->addWidget(fLabel);
}

TfrmNfeMensagemStatus *TfrmNfeMensagemStatus::Instancia() {
  return gJanela;
}

void TfrmNfeMensagemStatus::MensagemStatus(const QString &aTitulo, const QString &aMensagem) {
  if (!gJanela) {
    gJanela = new TfrmNfeMensagemStatus();
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w != gJanela && w->isEnabled() && w->isVisible()) {
        // Only windows enabled until now are recorded, so Fechar does not enable one that was
        // already disabled.
        w->setEnabled(false);
        gJanela->fDesabilitadas << w;
      }
    // On a 1920 by 1040 area a 520 by 140 window goes to 959 - 259 = 700 and 519 - 69 = 450.
    if (QScreen *tela = QGuiApplication::primaryScreen())
      gJanela->move(tela->availableGeometry().center() - gJanela->rect().center());
    gJanela->show();
  }
  gJanela->setWindowTitle(aTitulo.trimmed());
  gJanela->fLabel->setText(aTitulo + aMensagem);
  gJanela->repaint();
  gJanela->raise();
  // Lets the window paint during blocking work. Handlers may run here and even call Fechar, so
  // gJanela is not used afterwards.
  QApplication::processEvents();
}

void TfrmNfeMensagemStatus::Fechar() {
  if (!gJanela) return;
  // The list belongs to the window, so it is walked before the delete; windows destroyed meanwhile
  // read as null.
  for (const QPointer<QWidget> &w : gJanela->fDesabilitadas)
    if (w) w->setEnabled(true);
  delete gJanela.data();
  gJanela = nullptr;
}

void doInstalaDialogosNfe(TdmNFe &aModulo) {
  TDialogosNfe &d = aModulo.Dialogos;
  d.MensagemStatus = &TfrmNfeMensagemStatus::MensagemStatus;
  d.FecharStatus = &TfrmNfeMensagemStatus::Fechar;
  d.Perigo = &TfrmWindowsAlert::doExibeDialogDanger;
  d.Sucesso = &TfrmWindowsAlert::doExibeDialogSuccess;
  d.Informacao = &TfrmWindowsAlert::doExibeDialogInformation;
  d.SucessoTemporizado = [](const QString &t, const QString &m, int s) {
    // The dialog's count is the number of one-second ticks: 20 closes it after 20 seconds.
    TfrmWindowsAlert::doExibeDialog(tmSuccess, t, s, m);
  };
  d.ProcessarEventos = [] { QApplication::processEvents(); };
  d.ConfirmarContingencia = [](const QString &t, const QString &m) {
    return TfrmWindowsAlert::doExibeConfirmationWarning(t, m) == mrYes;
  };
  doInstalaImpressaoComJanelas(aModulo.OvraNFeDANFEFR);
}
