// Enter in the invoice windows: the focus goes to the next field the operator can type in,
// in the window's tab order. Read-only and disabled fields, hidden ones and those of hidden
// groups are passed over (the totals, the number and series, tax values computed by the
// window).
#pragma once

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace CampoSeguinte {

inline bool IsSomenteLeitura(const QWidget *w) {
  if (auto *t = qobject_cast<const QLineEdit *>(w)) return t->isReadOnly();
  if (auto *s = qobject_cast<const QAbstractSpinBox *>(w)) return s->isReadOnly();
  if (auto *p = qobject_cast<const QPlainTextEdit *>(w)) return p->isReadOnly();
  if (auto *r = qobject_cast<const QTextEdit *>(w)) return r->isReadOnly();
  return false;
}

inline bool IsParada(const QWidget *w, const QWidget *aJanela) {
  // The scroll arrows of a page bar are not fields.
  if (w->parentWidget() && w->parentWidget()->inherits("QTabBar")) return false;
  return w->window() == aJanela && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
         w->isEnabled() && w->isVisibleTo(aJanela) && !IsSomenteLeitura(w);
}

// Moves the focus from aAtual to the next stop; false when there is none.
inline bool doAvanca(QWidget *aJanela, QWidget *aAtual) {
  if (!aAtual) return false;
  for (QWidget *w = aAtual->nextInFocusChain(); w && w != aAtual; w = w->nextInFocusChain()) {
    if (IsParada(w, aJanela)) {
      w->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

// The Enter of the window's event filter: true when it was taken (moved on). A focused push
// button keeps Enter as its click, a multi-line text as a new line (Ctrl+Enter moves on).
inline bool doTrataEnter(QWidget *aJanela, QObject *aObjeto, QEvent *aEvento) {
  if (aEvento->type() != QEvent::KeyPress || !aObjeto->isWidgetType()) return false;
  auto *tecla = static_cast<QKeyEvent *>(aEvento);
  if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) return false;
  auto *w = static_cast<QWidget *>(aObjeto);
  if (w->window() != aJanela) return false;
  if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->isCheckable()) return false;
  for (QObject *o = w; o && o != aJanela; o = o->parent())
    if ((qobject_cast<QPlainTextEdit *>(o) || qobject_cast<QTextEdit *>(o)) &&
        !(tecla->modifiers() & Qt::ControlModifier))
      return false;
  QWidget *atual = aJanela->focusWidget() ? aJanela->focusWidget() : w;
  doAvanca(aJanela, atual);
  return true;
}

} // namespace CampoSeguinte
