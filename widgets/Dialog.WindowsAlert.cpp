/*
 * Builds the alert band, obtains an answer for it and records what was shown. The short wrappers
 * all lead to doExibeDialog, which creates an instance, lets doMonta fill and size it, then takes
 * the answer from the queue in gRespostas, from a fixed cancel on a headless platform, or from
 * exec(). While the dialog waits, its child widgets send their events through eventFilter, which
 * passes keys to keyPressEvent and turns clicks into done() with an mr code. The variables in the
 * unnamed namespace are shared by all calls without locking, so everything here belongs on the GUI
 * thread.
 */
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Becomes null by itself when the instance is destroyed. A closed instance stays here until the
// next call deletes it.
QPointer<TfrmWindowsAlert> gUltimo;
QList<int> gRespostas;
TfrmWindowsAlert::TGanchoExibicao gGancho;
QList<TAlertaExibido> gHistorico;

constexpr int ALTURA_TITULO = 44;
constexpr int ALTURA_RODAPE = 56;
constexpr int LARGURA_ESCOLHA = 140;
// Has to fit in the footer below the 3-pixel offset used by doPosicionaEscolhas: 3 + 42 = 45 of
// 56, so the frame is not cut off.
constexpr int ALTURA_ESCOLHA = 42;

// White symbol in a white ring, drawn once per kind so no image file is needed.
QPixmap doDesenhaIcone(TipoMensagem aTipo) {
  // The bitmap is sized in physical pixels but drawn in logical ones: at a ratio of 1.5 it is
  // 48x48, while the painter still works on a 32x32 area. The ratio must be set before the
  // QPainter is created, or the ring would fill just a corner of the bitmap on a dense screen.
  const qreal escala = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pix(QSize(32, 32) * escala);
  pix.setDevicePixelRatio(escala);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2.5));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QString simbolo;
  switch (aTipo) {
  case tmDanger:
  case tmWarning:
    simbolo = QStringLiteral("!");
    break;
  case tmSuccess:
    simbolo = QStringLiteral("\u2713");
    break;
  case tmInformation:
    simbolo = QStringLiteral("i");
    break;
  // The question kinds share this mark; the band colour tells them apart.
  default:
    simbolo = QStringLiteral("?");
    break;
  }
  QFont fonte = p.font();
  fonte.setBold(true);
  fonte.setPixelSize(18);
  p.setFont(fonte);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, simbolo);
  return pix;
}
} // namespace

TfrmWindowsAlert::TfrmWindowsAlert(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmWindowsAlert"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setWindowTitle(QStringLiteral("Velarix"));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlTitulo = new QWidget(this);
  pnlTitulo->setObjectName(QStringLiteral("pnlTitulo"));
  pnlTitulo->setAttribute(Qt::WA_StyledBackground);
  pnlTitulo->setFixedHeight(ALTURA_TITULO);
  pnlTitulo->setCursor(Qt::SizeAllCursor);
  auto *layoutTitulo = new QHBoxLayout(pnlTitulo);
  layoutTitulo->setContentsMargins(16, 4, 16, 0);
  imgIcone = new QLabel(pnlTitulo);
  imgIcone->setObjectName(QStringLiteral("imgIcone"));
  imgIcone->setCursor(Qt::PointingHandCursor);
  imgIcone->setToolTip(QStringLiteral("Fechar"));
  lblTitulo = new QLabel(pnlTitulo);
  lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  lblTitulo->setAlignment(Qt::AlignCenter);
  QFont fonteTitulo = lblTitulo->font();
  fonteTitulo.setBold(true);
  fonteTitulo.setPointSize(15);
  lblTitulo->setFont(fonteTitulo);
  layoutTitulo->addWidget(imgIcone);
  layoutTitulo->addWidget(lblTitulo, 1);
  // Balances the icon so the title stays centred on the band.
  layoutTitulo->addSpacing(32);
  layout->addWidget(pnlTitulo);

  memMensagem = new QTextEdit(this);
  memMensagem->setObjectName(QStringLiteral("memMensagem"));
  memMensagem->setReadOnly(true);
  memMensagem->setFrameShape(QFrame::NoFrame);
  memMensagem->setFocusPolicy(Qt::NoFocus);
  memMensagem->setTextInteractionFlags(Qt::TextSelectableByMouse);
  memMensagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memMensagem->document()->setDocumentMargin(10);
  QFont fonteMensagem = memMensagem->font();
  fonteMensagem.setPointSize(12);
  memMensagem->setFont(fonteMensagem);
  layout->addWidget(memMensagem, 1);

  pnlRodape = new QWidget(this);
  pnlRodape->setObjectName(QStringLiteral("pnlRodape"));
  pnlRodape->setAttribute(Qt::WA_StyledBackground);
  pnlRodape->setFixedHeight(ALTURA_RODAPE);
  layout->addWidget(pnlRodape);

  // The choices are labels placed by hand, not buttons in a layout, so their clicks and hover come
  // through eventFilter and their position from doPosicionaEscolhas. pnlRodape is their parent and
  // must exist before this runs.
  auto criaEscolha = [this](const QString &aNome) {
    auto *lbl = new QLabel(pnlRodape);
    lbl->setObjectName(aNome);
    lbl->setAlignment(Qt::AlignCenter);
    lbl->setFixedSize(LARGURA_ESCOLHA, ALTURA_ESCOLHA);
    lbl->setCursor(Qt::PointingHandCursor);
    lbl->setAttribute(Qt::WA_Hover);
    QFont f = lbl->font();
    f.setPointSize(12);
    lbl->setFont(f);
    lbl->installEventFilter(this);
    return lbl;
  };
  lblSim = criaEscolha(QStringLiteral("lblSim"));
  lblNao = criaEscolha(QStringLiteral("lblNao"));
  lblNao->setText(QStringLiteral("NÃO"));

  tmrTempo = new QTimer(this);
  tmrTempo->setObjectName(QStringLiteral("tmrTempo"));
  tmrTempo->setInterval(1000);
  connect(tmrTempo, &QTimer::timeout, this, &TfrmWindowsAlert::tmrTempoTimer);

  // The dialog sees every key before its controls, and the title bar drags it.
  for (QWidget *w :
       {static_cast<QWidget *>(memMensagem), memMensagem->viewport(), pnlTitulo,
        static_cast<QWidget *>(lblTitulo), static_cast<QWidget *>(imgIcone), pnlRodape})
    w->installEventFilter(this);
}

// Counts hard line breaks, not the lines made by wrapping. The \r\n alternative stands first so
// that the pair counts as one break. "a\r\nb\n" splits into "a", "b" and an empty part and gives
// 2; a lone "\n" gives 1.
int TfrmWindowsAlert::doContaLinhas(const QString &aTexto) {
  if (aTexto.isEmpty()) return 0;
  static const QRegularExpression quebra(QStringLiteral("\r\n|\r|\n"));
  QStringList linhas = aTexto.split(quebra);
  // A final line break closes the last line; it does not open another one.
  if (linhas.size() > 1 && linhas.last().isEmpty()) linhas.removeLast();
  return int(linhas.size());
}

QColor TfrmWindowsAlert::doCorDoTipo(TipoMensagem aTipo) {
  switch (aTipo) {
  case tmDanger:
  case tmQuestionDanger:
    return QColor(0xEA, 0x20, 0x27);
  case tmSuccess:
  case tmQuestionSuccess:
    return QColor(0x10, 0xAC, 0x84);
  case tmWarning:
  case tmQuestionWarning:
    return QColor(0xCA, 0x9A, 0x1E);
  case tmInformation:
  case tmQuestion:
    return QColor(0x29, 0x80, 0xB9);
  }
  // Reached by a value outside the enum, which takes the information blue.
  return QColor(0x29, 0x80, 0xB9);
}

bool TfrmWindowsAlert::IsDuasEscolhas() const {
  // Relies on the enum order: tmQuestion (4) and the values after it are the questions. A new
  // one-choice kind must be numbered below tmQuestion, or it would get a second choice.
  return fTipo >= tmQuestion;
}

void TfrmWindowsAlert::doMonta(TipoMensagem ATipo, const QString &ATitulo, int AMilisegundos,
                               const QString &AMensagem) {
  fTipo = ATipo;

  QScreen *tela = nullptr;
  // The new dialog is not shown yet, so the active window is the one in use and the band opens on
  // that monitor. Without one the primary screen is taken, and without any screen a fixed
  // rectangle.
  if (QWidget *ativa = QApplication::activeWindow()) tela = ativa->screen();
  if (!tela) tela = QGuiApplication::primaryScreen();
  const QRect area = tela ? tela->geometry() : QRect(0, 0, 1366, 768);

  lblTitulo->setText(ATitulo);
  memMensagem->setPlainText(AMensagem);
  // Must follow setPlainText, because the merged format applies to the paragraphs present at that
  // moment.
  QTextCursor cursor(memMensagem->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat formato;
  formato.setAlignment(Qt::AlignHCenter);
  formato.setLineHeight(125, QTextBlockFormat::ProportionalHeight);
  cursor.mergeBlockFormat(formato);

  int altura = ALTURA_PADRAO;
  const int linhas = doContaLinhas(AMensagem);
  if (linhas > 3) {
    // Each line adds 25 pixels to a base of 150, so the height grows without a jump: 4 lines give
    // 250, the same as the default, and 10 lines give 400.
    altura = linhas * 25 + altura - 100;
    memMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  } else {
    // Short texts that wrap on a narrow screen stay reachable.
    memMensagem->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  // Never taller than the screen; the scroll bar carries the rest.
  altura = qMin(altura, area.height());
  setFixedSize(area.width(), altura);
  // Flush with the left edge and centred vertically: on a screen 768 high, a band of 250 starts
  // 259 below the top.
  move(area.x(), area.y() + (area.height() - altura) / 2);

  lblSim->setText(QStringLiteral("OK"));
  lblNao->setVisible(IsDuasEscolhas());
  if (IsDuasEscolhas()) lblSim->setText(QStringLiteral("SIM"));
  imgIcone->setPixmap(doDesenhaIcone(ATipo));
  // The layout may not have given the footer its final width yet; showEvent and the footer's
  // Resize event place the choices again.
  doPosicionaEscolhas();
  // Cleared before doFocaSim, which redraws the choices and would otherwise still highlight a
  // hovered one.
  fSobMouse = nullptr;
  doFocaSim(true);

  const QString cor = doCorDoTipo(ATipo).name();
  // arg replaces every %1, so one colour, such as #ea2027 for tmDanger, serves all the rules.
  setStyleSheet(QStringLiteral("TfrmWindowsAlert, #pnlTitulo, #pnlRodape, #memMensagem,"
                               " #lblTitulo, #imgIcone { background-color: %1; color: white;"
                               " border: none; }"
                               "#lblSim, #lblNao { background-color: %1; color: white;"
                               " border: 2px solid white; }"
                               "QScrollBar:vertical { background: %1; width: 12px; }"
                               "QScrollBar::handle:vertical { background: white;"
                               " min-height: 20px; border-radius: 4px; margin: 2px; }"
                               "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }")
                    .arg(cor));

  // fFim doubles as the mark of the timed variant: showEvent starts tmrTempo if it is valid, so
  // the other branch resets it to an invalid date.
  if (AMilisegundos > 0) {
    fRestante = AMilisegundos;
    fFim = QDateTime::currentDateTime().addMSecs(AMilisegundos);
  } else {
    fRestante = 0;
    fFim = QDateTime();
  }
  memMensagem->setCursorWidth(0);
}

// Leaves 20 pixels between two choices, or centres the single one. In a footer 1366 wide the
// centre is 683: lblSim starts at 533 and ends where the gap begins, and lblNao starts at 693;
// alone, lblSim starts at 613.
void TfrmWindowsAlert::doPosicionaEscolhas() {
  const int centro = pnlRodape->width() / 2;
  if (IsDuasEscolhas()) {
    lblSim->move(centro - 10 - lblSim->width(), 3);
    lblNao->move(centro + 10, 3);
  } else {
    lblSim->move(centro - lblSim->width() / 2, 3);
  }
}

void TfrmWindowsAlert::doFocaSim(bool aSim) {
  fSimFocado = aSim;
  doDesenhaEscolhas();
}

// Bold and underline mark both the focused choice and the one under the mouse, so two can be
// marked at once. Hovering does not change fSimFocado, so Enter still answers with the focused
// choice.
void TfrmWindowsAlert::doDesenhaEscolhas() {
  for (QLabel *lbl : {lblSim, lblNao}) {
    // True for lblSim while "yes" has the focus, and for lblNao while it has not.
    const bool focado = (lbl == lblSim) == fSimFocado;
    QFont f = lbl->font();
    const bool destaque = focado || lbl == fSobMouse;
    f.setBold(destaque);
    f.setUnderline(destaque);
    lbl->setFont(f);
  }
}

void TfrmWindowsAlert::tmrTempoTimer() {
  --fRestante;
  if (fRestante <= 0 && QDateTime::currentDateTime() > fFim) {
    tmrTempo->stop();
    done(mrOk);
    return;
  }
  lblSim->setText(QString::asprintf("OK ( %d )", fRestante));
}

// Reached as the dialog's own handler and also from eventFilter, so it must not depend on which
// control received the key. The answer keys end the wait through done().
void TfrmWindowsAlert::keyPressEvent(QKeyEvent *aEvento) {
  switch (aEvento->key()) {
  case Qt::Key_Escape:
    done(mrCancel);
    return;
  // Not limited to questions: a one-choice dialog answered with S, Enter or a click on "OK"
  // returns mrYes, not mrOk.
  case Qt::Key_S:
    done(mrYes);
    return;
  case Qt::Key_N:
    // An "OK" dialog has no "no" to give.
    if (IsDuasEscolhas()) done(mrNo);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // The condition is the whole "||" expression. On a question, Right followed by Enter gives
    // mrNo; with a single choice the result is mrYes whatever the focus.
    done(fSimFocado || !IsDuasEscolhas() ? mrYes : mrNo);
    return;
  case Qt::Key_Left:
    if (!fSimFocado) doFocaSim(true);
    return;
  case Qt::Key_Right:
    // Without the second test the focus could move to the hidden lblNao on a one-choice dialog.
    if (fSimFocado && IsDuasEscolhas()) doFocaSim(false);
    return;
  default:
    QDialog::keyPressEvent(aEvento);
  }
}

bool TfrmWindowsAlert::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  switch (aEvento->type()) {
  case QEvent::KeyPress:
    keyPressEvent(static_cast<QKeyEvent *>(aEvento));
    // Stops the key here even when the dialog has no use for it, so the control does not act on it
    // as well.
    return true;
  case QEvent::Enter:
    if (aObjeto == lblSim || aObjeto == lblNao) {
      fSobMouse = static_cast<QLabel *>(aObjeto);
      doDesenhaEscolhas();
    }
    break;
  case QEvent::Leave:
    if (aObjeto == fSobMouse) {
      fSobMouse = nullptr;
      doDesenhaEscolhas();
    }
    break;
  case QEvent::Resize:
    // The choices are in no layout, so nothing else moves them when the footer changes width.
    if (aObjeto == pnlRodape) doPosicionaEscolhas();
    break;
  case QEvent::MouseButtonPress: {
    auto *m = static_cast<QMouseEvent *>(aEvento);
    if (m->button() != Qt::LeftButton) break;
    if (aObjeto == imgIcone) {
      done(mrCancel);
      return true;
    }
    if (aObjeto == pnlTitulo || aObjeto == lblTitulo) {
      // When the window system takes over the drag, no position has to be tracked here. The lines
      // below are the fallback for platforms that refuse it.
      if (windowHandle() && windowHandle()->startSystemMove()) return true;
      fArrastando = true;
      // Keeps the distance from the window corner to the mouse. A press at (500, 300) on a window
      // at (0, 250) stores (500, 50); moving the mouse to (520, 310) then puts the window at (20,
      // 260).
      fPontoArraste = m->globalPosition().toPoint() - frameGeometry().topLeft();
      return true;
    }
    break;
  }
  case QEvent::MouseMove:
    if (fArrastando) {
      move(static_cast<QMouseEvent *>(aEvento)->globalPosition().toPoint() - fPontoArraste);
      return true;
    }
    break;
  case QEvent::MouseButtonRelease: {
    fArrastando = false;
    auto *m = static_cast<QMouseEvent *>(aEvento);
    if (m->button() == Qt::LeftButton && (aObjeto == lblSim || aObjeto == lblNao)) {
      done(aObjeto == lblNao ? mrNo : mrYes);
      return true;
    }
    break;
  }
  default:
    break;
  }
  return QDialog::eventFilter(aObjeto, aEvento);
}

// The timer starts here and not in doMonta, so a dialog answered from the queue, which is never
// shown, does not run it.
void TfrmWindowsAlert::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  doPosicionaEscolhas();
  if (fFim.isValid()) tmrTempo->start();
  if (gGancho) {
    QPointer<TfrmWindowsAlert> eu(this);
    // The zero delay lets exec() enter its event loop first, so a key pressed by the hook ends a
    // wait that has already begun. The guarded pointer and the visibility test cover a dialog that
    // closed in the meantime.
    QTimer::singleShot(0, this, [eu] {
      // A copy: the hook may replace itself while it runs (nested dialogs).
      const TGanchoExibicao gancho = gGancho;
      if (eu && eu->isVisible() && gancho) gancho(*eu);
    });
  }
}

void TfrmWindowsAlert::closeEvent(QCloseEvent *aEvento) {
  tmrTempo->stop();
  // exec() starts with a result of 0, which is none of the mr codes, so 0 here means the window is
  // closing before a choice was made.
  if (result() == 0) setResult(mrCancel);
  QDialog::closeEvent(aEvento);
}

void TfrmWindowsAlert::reject() {
  // QDialog::reject would finish with 0, which callers could not match to an mr code.
  done(mrCancel);
}

int TfrmWindowsAlert::doExibeDialog(TipoMensagem ATipo, const QString &ATitulo, int AMilisegundos,
                                    const QString &AMensagem) {
  // A previous instance that is still visible is waiting in its own exec() further up the call
  // stack and must not be destroyed under it.
  if (gUltimo && !gUltimo->isVisible()) delete gUltimo;
  // Created without a parent, so no other widget frees it. The guarded pointer shows after exec()
  // whether the dialog was destroyed during the wait.
  QPointer<TfrmWindowsAlert> dialogo = new TfrmWindowsAlert();
  gUltimo = dialogo;
  dialogo->doMonta(ATipo, ATitulo, AMilisegundos, AMensagem);

  int resultado;
  if (!gRespostas.isEmpty()) {
    // A queued answer goes before the hook: exec() is skipped, so showEvent does not run and the
    // hook is not called for this dialog.
    resultado = gRespostas.takeFirst();
  } else if (!gGancho && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // Nobody can answer a headless run: a test that forgot its answer fails instead of
    // waiting for its time-out.
    qWarning("Alerta sem resposta definida: %s - %s", qPrintable(ATitulo), qPrintable(AMensagem));
    resultado = mrCancel;
  } else {
    resultado = dialogo->exec();
    if (!dialogo) resultado = mrCancel;
  }
  // A dialog opened from inside another one's wait replaced it as the last instance.
  if (dialogo && gUltimo != dialogo) dialogo->deleteLater();
  // Appended after the wait, so a dialog opened from inside another one is listed before it.
  gHistorico.append({ATipo, ATitulo, AMensagem, resultado});
  return resultado;
}

void TfrmWindowsAlert::doExibeDialogDanger(const QString &ATitulo, const QString &AMensagem) {
  // Zero milliseconds means no time limit. The result is dropped because a single choice decides
  // nothing.
  doExibeDialog(tmDanger, ATitulo, 0, AMensagem);
}
void TfrmWindowsAlert::doExibeDialogSuccess(const QString &ATitulo, const QString &AMensagem) {
  doExibeDialog(tmSuccess, ATitulo, 0, AMensagem);
}
void TfrmWindowsAlert::doExibeDialogWarning(const QString &ATitulo, const QString &AMensagem) {
  doExibeDialog(tmWarning, ATitulo, 0, AMensagem);
}
void TfrmWindowsAlert::doExibeDialogInformation(const QString &ATitulo, const QString &AMensagem) {
  doExibeDialog(tmInformation, ATitulo, 0, AMensagem);
}
// Escape and the title icon give mrCancel, so a caller that tests against mrNo alone would take a
// dismissed question for a yes.
int TfrmWindowsAlert::doExibeConfirmation(const QString &ATitulo, const QString &AMensagem) {
  return doExibeDialog(tmQuestion, ATitulo, 0, AMensagem);
}
int TfrmWindowsAlert::doExibeConfirmationWarning(const QString &ATitulo, const QString &AMensagem) {
  return doExibeDialog(tmQuestionWarning, ATitulo, 0, AMensagem);
}
int TfrmWindowsAlert::doExibeConfirmationDanger(const QString &ATitulo, const QString &AMensagem) {
  return doExibeDialog(tmQuestionDanger, ATitulo, 0, AMensagem);
}
int TfrmWindowsAlert::doExibeConfirmationSuccess(const QString &ATitulo, const QString &AMensagem) {
  return doExibeDialog(tmQuestionSuccess, ATitulo, 0, AMensagem);
}

// The value is not checked: the next dialog returns it as it stands, whatever its kind.
void TfrmWindowsAlert::doDefineProximaResposta(int aResultado) {
  gRespostas.append(aResultado);
}
void TfrmWindowsAlert::doDefineGanchoExibicao(TGanchoExibicao aGancho) {
  gGancho = std::move(aGancho);
}
// An answer left in the queue would be taken by the next dialog, so a test should end with this.
// The history is kept.
void TfrmWindowsAlert::doLimpaGanchos() {
  gRespostas.clear();
  gGancho = nullptr;
}
// Refers to the live list, which changes with later calls and with doLimpaHistorico; copy it to
// keep a snapshot.
const QList<TAlertaExibido> &TfrmWindowsAlert::doHistorico() {
  return gHistorico;
}
void TfrmWindowsAlert::doLimpaHistorico() {
  gHistorico.clear();
}
// Null before the first call, or when the instance has since been destroyed.
TfrmWindowsAlert *TfrmWindowsAlert::doUltimaInstancia() {
  return gUltimo;
}
