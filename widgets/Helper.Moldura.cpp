/*
 * Builds a title bar for a frameless dialog out of ordinary widgets and makes it work like a
 * system one. doMolduraDialogo styles the dialog, stacks the bar over an empty body layout and
 * returns that body for the caller to fill. It also attaches an event filter, parented to the
 * dialog and so destroyed with it. From then on the filter moves the window on mouse drags and
 * calls doCabeNaTela on each show.
 */
#include "widgets/Helper.Moldura.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Drags the dialog by its title bar and keeps it on the screen when shown.
class TMoldura : public QObject {
public:
  TMoldura(QDialog *aDialogo, QWidget *aBarra)
      : QObject(aDialogo), fDialogo(aDialogo), fBarra(aBarra) {
    aDialogo->installEventFilter(this);
    aBarra->installEventFilter(this);
    // The labels need the filter as well, since the title covers much of the bar. The search runs
    // once, so they must already be in the bar; the close button is not a label and keeps its
    // clicks.
    for (QWidget *w : aBarra->findChildren<QLabel *>())
      w->installEventFilter(this);
  }
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override {
    if (aObjeto == fDialogo) {
      if (aEvento->type() == QEvent::Show) Moldura::doCabeNaTela(fDialogo);
      // The dialog's own events are only observed; returning false lets it handle them as usual.
      return false;
    }
    // The cast comes before the type is known, so the pointer may be used only inside the mouse
    // cases.
    auto *mouse = static_cast<QMouseEvent *>(aEvento);
    switch (aEvento->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) break;
      fArrastando = true;
      // Keeps the cursor's offset from the window corner: a press at (500,300) on a window at
      // (400,280) stores (100,20), and a move to (520,310) then puts the window at (420,290).
      fPonto = mouse->globalPosition().toPoint() - fDialogo->frameGeometry().topLeft();
      return true;
    case QEvent::MouseMove:
      if (!fArrastando) break;
      fDialogo->move(mouse->globalPosition().toPoint() - fPonto);
      return true;
    case QEvent::MouseButtonRelease:
      fArrastando = false;
      break;
    default:
      break;
    }
    return false;
  }

private:
  QDialog *fDialogo;
  QWidget *fBarra;
  bool fArrastando = false;
  QPoint fPonto;
};
} // namespace

QVBoxLayout *Moldura::doMolduraDialogo(QDialog *aDialogo) {
  aDialogo->setWindowFlags(aDialogo->windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
  aDialogo->setAttribute(Qt::WA_StyledBackground);
  // The name goes into the style selector here, so the dialog must be named before this call; a
  // later rename would lose the border rule.
  const QString nome = aDialogo->objectName();
  aDialogo->setStyleSheet(aDialogo->styleSheet() +
                          QStringLiteral("QDialog#%1 { background-color: white; border: 1px solid "
                                         "#143A74; }"
                                         "#pnlMolduraTitulo { background-color: #143A74; }"
                                         "#lblMolduraTitulo { color: white; font-size: 12pt;"
                                         " font-weight: bold; }"
                                         "#imgFechar { color: white; background: transparent;"
                                         " border: none; font-size: 14pt; padding: 0 6px; }"
                                         "#imgFechar:hover { background-color: #EA2027; }")
                              .arg(nome));
  auto *externo = new QVBoxLayout(aDialogo);
  // The one-pixel margin keeps the children from covering the border.
  externo->setContentsMargins(1, 1, 1, 1);
  externo->setSpacing(0);
  auto *barra = new QWidget(aDialogo);
  barra->setObjectName(QStringLiteral("pnlMolduraTitulo"));
  barra->setAttribute(Qt::WA_StyledBackground);
  auto *layoutBarra = new QHBoxLayout(barra);
  layoutBarra->setContentsMargins(12, 6, 6, 6);
  auto *titulo = new QLabel(aDialogo->windowTitle(), barra);
  titulo->setObjectName(QStringLiteral("lblMolduraTitulo"));
  QObject::connect(aDialogo, &QWidget::windowTitleChanged, titulo, &QLabel::setText);
  auto *fechar = new QToolButton(barra);
  fechar->setObjectName(QStringLiteral("imgFechar"));
  fechar->setText(QStringLiteral("\u2715"));
  fechar->setToolTip(QStringLiteral("Fechar"));
  fechar->setCursor(Qt::PointingHandCursor);
  QObject::connect(fechar, &QToolButton::clicked, aDialogo, &QDialog::reject);
  layoutBarra->addWidget(titulo, 1);
  layoutBarra->addWidget(fechar);
  externo->addWidget(barra);
  auto *corpo = new QVBoxLayout();
  corpo->setContentsMargins(14, 12, 14, 14);
  externo->addLayout(corpo, 1);
  new TMoldura(aDialogo, barra);
  return corpo;
}

void Moldura::doCabeNaTela(QWidget *aJanela) {
  QScreen *tela = aJanela->screen() ? aJanela->screen() : QGuiApplication::primaryScreen();
  if (!tela) return;
  const QRect livre = tela->availableGeometry();
  QRect r = aJanela->frameGeometry();
  // resize takes the size without the system frame, so the frame's share is measured here and
  // subtracted from the free area below.
  const QSize margem = r.size() - aJanela->size();
  if (r.width() > livre.width() || r.height() > livre.height()) {
    aJanela->resize(qMin(aJanela->width(), livre.width() - margem.width()),
                    qMin(aJanela->height(), livre.height() - margem.height()));
    r = aJanela->frameGeometry();
  }
  QPoint canto = r.topLeft();
  // right() is the last pixel inside the area, hence the + 1: with a free area 0 to 1919 and a
  // window 600 wide, the largest x is 1320.
  canto.setX(qBound(livre.left(), canto.x(), livre.right() - r.width() + 1));
  canto.setY(qBound(livre.top(), canto.y(), livre.bottom() - r.height() + 1));
  if (canto != r.topLeft()) aJanela->move(canto);
}
