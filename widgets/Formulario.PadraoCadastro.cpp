/*
 * Provides the frame, field grid, keyboard handling and save sequence that edit windows inherit. A
 * concrete window first names its table and adds its bound editors; doVinculaRegistro then loads
 * the row into them and locks the key, so it has to come after both. On showing, the window
 * filters the events of its children, and doTrataTecla decides about Enter and Escape before the
 * focused field does. Saving runs in doGravar, which moves the editors into the row, validates,
 * stores and closes, and turns an exception into an alert with the window left open.
 */
#include "widgets/Formulario.PadraoCadastro.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Icones.Padrao.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// One hook shared by every edit window, whatever its class.
TfrmPadraoCadastro::TGanchoExibicao gGancho;

bool IsTextoMultilinha(QObject *aObjeto) {
  // Climbs through the parents because the event may belong to an inner part: the viewport of a
  // QTextEdit is not a text edit itself, but its parent is. The climb ends at the window, and a
  // null object gives false.
  for (QObject *o = aObjeto; o; o = o->parent()) {
    if (qobject_cast<QPlainTextEdit *>(o) || qobject_cast<QTextEdit *>(o)) return true;
    if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow()) break;
  }
  return false;
}
} // namespace

void TfrmPadraoCadastro::doDefineGanchoExibicao(TGanchoExibicao aGancho) {
  gGancho = std::move(aGancho);
}

TfrmPadraoCadastro::TfrmPadraoCadastro(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmPadraoCadastro"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setModal(true);
  setWindowTitle(QStringLiteral("TÍTULO"));
  setMinimumWidth(560);
  // Child widgets inherit this locale, so editors that format dates or numbers follow Brazilian
  // conventions whatever the system setting.
  setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  setStyleSheet(QStringLiteral(
      "TfrmPadraoCadastro { background: white; border: 1px solid #143A74; }"
      "QWidget#pnlTopo { background: #143A74; }"
      "QLabel#lblTitulo { color: white; }"
      "QWidget#pnlConteudo { background: white; }"
      "QWidget#pnlConteudo QLabel { color: #383838; font-weight: bold; }"
      "QWidget#pnlConteudo QLineEdit[readOnly=\"true\"], QWidget#pnlConteudo *:disabled {"
      " background: #ECF0F1; color: #5D6D7E; }"
      "QWidget#pnlRodape { background: #ECF0F1; border-top: 1px solid #D5DBDB; }"
      "QPushButton#btnGravar { background: #10AC84; color: white; font-weight: bold;"
      " border: none; border-radius: 4px; padding: 8px 28px; }"
      "QPushButton#btnGravar:focus { background: #0B8A69; border: 2px solid #383838; }"
      "QPushButton#btnGravar:hover { background: #0E9C77; }"));

  auto *layout = new QVBoxLayout(this);
  // Leaves room for the 1-pixel border drawn by the style sheet; the panels would cover it
  // otherwise.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  fPnlTopo = new QWidget(this);
  fPnlTopo->setObjectName(QStringLiteral("pnlTopo"));
  fPnlTopo->setAttribute(Qt::WA_StyledBackground);
  fPnlTopo->setFixedHeight(46);
  fPnlTopo->setCursor(Qt::SizeAllCursor);
  auto *layoutTopo = new QHBoxLayout(fPnlTopo);
  layoutTopo->setContentsMargins(16, 0, 10, 0);
  fLblTitulo = new QLabel(QStringLiteral("TÍTULO"), fPnlTopo);
  fLblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  QFont fonteTitulo = fLblTitulo->font();
  fonteTitulo.setBold(true);
  fonteTitulo.setPointSize(13);
  fLblTitulo->setFont(fonteTitulo);
  fImgFechar = new QLabel(fPnlTopo);
  fImgFechar->setObjectName(QStringLiteral("imgFechar"));
  fImgFechar->setPixmap(TIconesPadrao::Fechar(22, Qt::white));
  fImgFechar->setCursor(Qt::PointingHandCursor);
  fImgFechar->setToolTip(QStringLiteral("Fechar (Esc)"));
  layoutTopo->addWidget(fLblTitulo, 1);
  layoutTopo->addWidget(fImgFechar);
  layout->addWidget(fPnlTopo);

  fPnlConteudo = new QWidget(this);
  fPnlConteudo->setObjectName(QStringLiteral("pnlConteudo"));
  fPnlConteudo->setAttribute(Qt::WA_StyledBackground);
  fGrade = new QGridLayout(fPnlConteudo);
  fGrade->setContentsMargins(20, 16, 20, 16);
  fGrade->setHorizontalSpacing(14);
  fGrade->setVerticalSpacing(4);
  layout->addWidget(fPnlConteudo, 1);

  fPnlRodape = new QWidget(this);
  fPnlRodape->setObjectName(QStringLiteral("pnlRodape"));
  fPnlRodape->setAttribute(Qt::WA_StyledBackground);
  fPnlRodape->setFixedHeight(60);
  auto *layoutRodape = new QHBoxLayout(fPnlRodape);
  layoutRodape->setContentsMargins(16, 8, 16, 8);
  layoutRodape->addStretch(1);
  fBtnGravar = new QPushButton(QStringLiteral("GRAVAR"), fPnlRodape);
  fBtnGravar->setObjectName(QStringLiteral("btnGravar"));
  fBtnGravar->setCursor(Qt::PointingHandCursor);
  fBtnGravar->setIcon(TIconesPadrao::Gravar(18, Qt::white));
  // A focused push button takes Enter as a click when it is auto-default, and doTrataTecla leaves
  // Enter to buttons.
  fBtnGravar->setAutoDefault(true);
  layoutRodape->addWidget(fBtnGravar);
  layout->addWidget(fPnlRodape);

  connect(fBtnGravar, &QPushButton::clicked, this, [this] { doGravar(); });
  for (QWidget *w :
       {fPnlTopo, static_cast<QWidget *>(fLblTitulo), static_cast<QWidget *>(fImgFechar)})
    w->installEventFilter(this);
}

TfrmPadraoCadastro::~TfrmPadraoCadastro() = default;

void TfrmPadraoCadastro::doDefineTitulo(const QString &aTitulo) {
  fLblTitulo->setText(aTitulo);
  setWindowTitle(aTitulo);
}

// Call before doVinculaRegistro, which uses the key column and rule to decide whether the key can
// be typed.
void TfrmPadraoCadastro::doDefineTabela(const QString &aTabela, const QString &aCampoChave,
                                        TRegraChave aRegra) {
  fTabela = aTabela;
  fCampoChave = aCampoChave;
  fRegra = aRegra;
}

void TfrmPadraoCadastro::doPosicionaCampo(QWidget *aEditor, const QString &aNome,
                                          const QString &aRotulo, const QString &aCampo, int aLinha,
                                          int aColuna, int aColunas) {
  // This name is also what showEvent compares with the bound editors to choose the first focus.
  aEditor->setObjectName(aNome);
  if (aEditor->parentWidget() != fPnlConteudo) aEditor->setParent(fPnlConteudo);
  if (!aRotulo.isEmpty()) {
    auto *rotulo = new QLabel(aRotulo, fPnlConteudo);
    // Swaps the first three letters of the editor's name for "lbl": "edtNome" gives "lblNome".
    rotulo->setObjectName(QStringLiteral("lbl") + aNome.mid(3));
    rotulo->setBuddy(aEditor);
    fGrade->addWidget(rotulo, aLinha * 2, aColuna, 1, aColunas);
  }
  aEditor->setMinimumHeight(30);
  // Each form row takes two grid rows, the label above and the editor below: aLinha 3 uses grid
  // rows 6 and 7. Code that adds to the grid directly has to count the same way.
  fGrade->addWidget(aEditor, aLinha * 2 + 1, aColuna, 1, aColunas);
  fGrade->setRowMinimumHeight(aLinha * 2 + 1, 34);
  if (!aCampo.isEmpty()) fVinculos.doVincula(aEditor, aCampo);
}

void TfrmPadraoCadastro::doVinculaRegistro(TTabelaMemoria *aCDS, TModoCadastro aModo) {
  // The window does not own the table; the caller must keep it alive while the window is in use.
  // With null, nothing is loaded, doAoCarregar is not called and doGravar ends in an error.
  fCDS = aCDS;
  fModo = aModo;
  if (!fCDS) return;
  fVinculos.doCarrega(fCDS);
  // The key of a saved row never changes here, and a drawn or database key is never typed.
  if (!fCampoChave.isEmpty()) {
    if (QWidget *editor = fVinculos.Editor(fCampoChave)) {
      // The key stays open just for rcDigitada outside Edicao, so a duplicated row can be given a
      // new typed key.
      const bool bloqueia = fRegra != TRegraChave::rcDigitada || aModo == TModoCadastro::Edicao;
      if (auto *texto = qobject_cast<QLineEdit *>(editor))
        texto->setReadOnly(bloqueia);
      else
        editor->setEnabled(!bloqueia);
      // The grey look depends on the readOnly property in the style sheet, and Qt does not
      // evaluate such a rule again by itself after the property changes.
      editor->style()->unpolish(editor);
      editor->style()->polish(editor);
    }
  }
  // Runs last, so an override finds the editors filled and the key already locked or open.
  doAoCarregar();
}

void TfrmPadraoCadastro::doGravarRegistro() {
  // Tested here and not in doGravar, so a window that overrides this method to save in another way
  // needs no table name.
  if (fTabela.isEmpty()) throw EVelarix(QStringLiteral("Janela de cadastro sem tabela definida !"));
  THelperRegistro::doGravar(fTabela, fCDS, fCampoChave, fRegra);
}

// The order matters: the editors go into the row first so that doValidar can check the row itself,
// and accept() comes after the save so that a failure leaves the window open. The catch also keeps
// exceptions from leaving the clicked slot, which Qt does not support.
bool TfrmPadraoCadastro::doGravar() {
  try {
    if (!fCDS) throw EVelarix(QStringLiteral("Nenhum registro para gravar !"));
    fVinculos.doGrava(fCDS);
    doValidar();
    doGravarRegistro();
    accept();
    return true;
  } catch (const std::exception &e) {
    // An exception that IsAbortSilencioso recognises cancels the save without an alert; the window
    // still stays open and the result is false.
    if (!IsAbortSilencioso(e))
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    return false;
  }
}

// Called at show time, when the fields added by the derived constructor exist. Children living in
// a window of their own, such as pop-ups, are left out. Repeating it on a later show is harmless,
// since Qt keeps one entry per filter.
void TfrmPadraoCadastro::doInstalaFiltros() {
  for (QWidget *w : findChildren<QWidget *>())
    if (w->window() == this) w->installEventFilter(this);
}

void TfrmPadraoCadastro::showEvent(QShowEvent *aEvento) {
  if (objectName() == QStringLiteral("frmPadraoCadastro")) {
    // A concrete window without a name of its own is named after its class (TfrmX → frmX).
    const QString classe = QString::fromLatin1(metaObject()->className());
    if (classe.startsWith('T') && classe != QStringLiteral("TfrmPadraoCadastro"))
      setObjectName(classe.mid(1));
  }
  doInstalaFiltros();
  QDialog::showEvent(aEvento);
  // Done on the first show only, so a window shown again keeps the place it was dragged to.
  // adjustSize comes first because the centring needs the final size: a 600x400 window on a free
  // area of 1920x1040 goes to (660, 320).
  if (!fCentralizado) {
    fCentralizado = true;
    adjustSize();
    if (QScreen *tela = screen() ? screen() : QGuiApplication::primaryScreen())
      move(tela->availableGeometry().center() - rect().center());
    // Start on the first field the operator can type in.
    for (QWidget *w : fPnlConteudo->findChildren<QWidget *>()) {
      // Passes over labels and the inner parts of composite editors, whose names are not among the
      // bound ones.
      if (!fVinculos.NomesEditores().contains(w->objectName())) continue;
      auto *texto = qobject_cast<QLineEdit *>(w);
      if (w->isEnabled() && w->focusPolicy() != Qt::NoFocus && !(texto && texto->isReadOnly())) {
        // With the Tab reason a QLineEdit also selects its text, so typing replaces it.
        w->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  if (gGancho)
    QTimer::singleShot(0, this, [this] {
      // Tested again because the hook may have been removed, or the window closed, before the
      // timer fired. The copy below keeps the function alive if the hook replaces itself while
      // running.
      if (gGancho && isVisible()) {
        TGanchoExibicao gancho = gGancho;
        gancho(*this);
      }
    });
}

// Returns true when the key was used up here, and false to let the widget handle it in its own
// way. aObjeto may be null when nothing has the focus; the casts then give null and Enter just
// moves on.
bool TfrmPadraoCadastro::doTrataTecla(QObject *aObjeto, QKeyEvent *aEvento) {
  switch (aEvento->key()) {
  case Qt::Key_Escape:
    // Escape in a field's own pop-up (a calendar, a list) closes that pop-up only.
    if (auto *w = qobject_cast<QWidget *>(aObjeto); w && w->window() != this) return false;
    reject();
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Check boxes and radio buttons are buttons to Qt as well, but Enter should move on from them
    // like from any field.
    if (qobject_cast<QAbstractButton *>(aObjeto) &&
        !qobject_cast<QAbstractButton *>(aObjeto)->inherits("QCheckBox") &&
        !aObjeto->inherits("QRadioButton"))
      return false; // a focused button takes Enter as a click
    if (IsTextoMultilinha(aObjeto) && !(aEvento->modifiers() & Qt::ControlModifier))
      return false; // new line
    focusNextChild();
    return true;
  default:
    return false;
  }
}

// Receives the keys that no child consumed, and tries the same rules on the focused widget before
// QDialog applies its own.
void TfrmPadraoCadastro::keyPressEvent(QKeyEvent *aEvento) {
  if (doTrataTecla(focusWidget(), aEvento)) return;
  QDialog::keyPressEvent(aEvento);
}

bool TfrmPadraoCadastro::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  if (aEvento->type() == QEvent::KeyPress) {
    auto *tecla = static_cast<QKeyEvent *>(aEvento);
    if (doTrataTecla(aObjeto, tecla)) return true;
  }
  if (aObjeto == fImgFechar && aEvento->type() == QEvent::MouseButtonRelease) {
    // Closes on release, and with the left button alone.
    if (static_cast<QMouseEvent *>(aEvento)->button() == Qt::LeftButton) {
      reject();
      return true;
    }
  }
  if (aObjeto == fPnlTopo || aObjeto == fLblTitulo) {
    auto *mouse = static_cast<QMouseEvent *>(aEvento);
    switch (aEvento->type()) {
    case QEvent::MouseButtonPress:
      if (mouse->button() == Qt::LeftButton) {
        fArrastando = true;
        // Stores where in the window the mouse took hold, so that each move keeps that point under
        // the pointer instead of jumping to the corner.
        fPontoArraste = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (fArrastando) {
        move(mouse->globalPosition().toPoint() - fPontoArraste);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      fArrastando = false;
      break;
    default:
      break;
    }
  }
  return QDialog::eventFilter(aObjeto, aEvento);
}
