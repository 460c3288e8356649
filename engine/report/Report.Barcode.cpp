/*
 * Encodes a text with libzint as Code 128 and converts the vector output into plain rectangles
 * whose top-left corner is the origin.
 */
#include "engine/report/Report.Barcode.h"

#include "engine/base/EOvraNFeException.h"

#include <memory>
#include <zint.h>

TCodigoBarras doCodigoBarras128(const QString &aConteudo) {
  std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> simbolo(ZBarcode_Create(),
                                                                   &ZBarcode_Delete);
  if (!simbolo) throw EOvraNFeException(QStringLiteral("Sem memória para o código de barras."));
  simbolo->symbology = BARCODE_CODE128;
  simbolo->show_hrt = 0;
  simbolo->whitespace_width = 0;
  simbolo->border_width = 0;
  const QByteArray dados = aConteudo.toLatin1();
  int rc = ZBarcode_Encode_and_Buffer_Vector(
      simbolo.get(), reinterpret_cast<const unsigned char *>(dados.constData()),
      static_cast<int>(dados.size()), 0);
  // Codes below ZINT_ERROR are warnings and the symbol is still used; without a vector there would
  // be nothing to draw.
  if (rc >= ZINT_ERROR || !simbolo->vector)
    throw EOvraNFeException(QStringLiteral("Código de barras inválido (%1): %2")
                                .arg(aConteudo, QString::fromLatin1(simbolo->errtxt)));
  TCodigoBarras r;
  // The limits start inverted so that the first rectangle replaces them.
  double minX = 1e9, maxX = 0, minY = 1e9, maxY = 0;
  for (auto *ret = simbolo->vector->rectangles; ret; ret = ret->next) {
    r.Barras.append(QRectF(ret->x, ret->y, ret->width, ret->height));
    minX = qMin<double>(minX, ret->x);
    maxX = qMax<double>(maxX, ret->x + ret->width);
    minY = qMin<double>(minY, ret->y);
    maxY = qMax<double>(maxY, ret->y + ret->height);
  }
  // Quiet zones and offsets are dropped here: bars spanning x 10 to 110 become 0 to 100, with
  // Largura 100.
  for (auto &b : r.Barras)
    b.translate(-minX, -minY);
  r.Largura = maxX - minX;
  r.Altura = maxY - minY;
  return r;
}
