// TIconesPadrao: the small images of the register windows (close, search, include, refresh,
// save, close-tab), drawn in code at the size and colour asked, so no image file ships.
#pragma once

#include <QColor>
#include <QPixmap>

class TIconesPadrao {
public:
  static QPixmap Fechar(int aTamanho, const QColor &aCor);
  static QPixmap Pesquisar(int aTamanho, const QColor &aCor);
  static QPixmap Incluir(int aTamanho, const QColor &aCor);
  static QPixmap Atualizar(int aTamanho, const QColor &aCor);
  static QPixmap Gravar(int aTamanho, const QColor &aCor);
  static QPixmap Sair(int aTamanho, const QColor &aCor);
};
