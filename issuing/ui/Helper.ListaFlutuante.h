// A type-ahead result grid that floats over its window right under the field it serves,
// as wide as the field's row allows and at most aAltura high, instead of taking room in
// the layout: the window keeps its size and its place on the screen while the grid opens.
#pragma once

#include <QAbstractItemView>
#include <QWidget>

namespace ListaFlutuante {
inline void doPosiciona(QAbstractItemView *aLista, QWidget *aCampo, int aAltura) {
  QWidget *pai = aLista->parentWidget();
  if (!pai) return;
  const QPoint canto = pai->mapFromGlobal(aCampo->mapToGlobal(QPoint(0, aCampo->height() + 1)));
  const int largura = qMax(aCampo->width(), qMin(720, pai->width() - canto.x() - 8));
  const int altura = qMax(80, qMin(aAltura, pai->height() - canto.y() - 4));
  aLista->setGeometry(canto.x(), canto.y(), largura, altura);
  aLista->raise();
}
} // namespace ListaFlutuante
