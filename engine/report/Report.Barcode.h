// Code 128 bars through libzint, as rectangles in the symbol's own units, so the painter
// scales them to any box without resampling.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

struct TCodigoBarras {
  QList<QRectF> Barras;
  double Largura = 0, Altura = 0; // extent of the bars in symbol units
};

// Fails with an engine exception when the content cannot be encoded.
TCodigoBarras doCodigoBarras128(const QString &aConteudo);
