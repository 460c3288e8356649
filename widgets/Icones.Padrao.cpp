/*
 * Each public method hands doDesenha a size, a colour and a lambda with the strokes, and gets back
 * a finished transparent pixmap. doDesenha sets up the scale, the smoothing and the pen once, then
 * calls the lambda with the size as t. The strokes are mostly fractions of t, so one drawing
 * serves different sizes.
 */
#include "widgets/Icones.Padrao.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace {
QPixmap doDesenha(int aTamanho, const QColor &aCor,
                  const std::function<void(QPainter &, qreal)> &aArte) {
  const qreal escala = qApp ? qApp->devicePixelRatio() : 1.0;
  // The bitmap holds physical pixels while the painter keeps logical ones: size 16 at ratio 1.5
  // gives 24x24 pixels, still drawn as 0 to 16. The ratio must be set before the painter opens.
  QPixmap pix(QSize(aTamanho, aTamanho) * escala);
  pix.setDevicePixelRatio(escala);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  // A tenth of the size, but at least 1.6: size 24 gives 2.4, size 12 gives 1.6.
  QPen caneta(aCor, qMax(1.6, aTamanho / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(caneta);
  aArte(p, aTamanho);
  return pix;
}
} // namespace

QPixmap TIconesPadrao::Fechar(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    const qreal m = t * 0.25;
    p.drawLine(QPointF(m, m), QPointF(t - m, t - m));
    p.drawLine(QPointF(t - m, m), QPointF(m, t - m));
    QPen fina = p.pen();
    fina.setWidthF(fina.widthF() * 0.6);
    p.setPen(fina);
    p.drawEllipse(QRectF(1, 1, t - 2, t - 2));
  });
}

QPixmap TIconesPadrao::Pesquisar(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    p.drawEllipse(QRectF(t * 0.12, t * 0.12, t * 0.52, t * 0.52));
    // The ring's edge at 45 degrees lies near 0.56t, so the handle meets its stroke.
    p.drawLine(QPointF(t * 0.58, t * 0.58), QPointF(t * 0.88, t * 0.88));
  });
}

QPixmap TIconesPadrao::Incluir(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    p.drawLine(QPointF(t / 2, t * 0.18), QPointF(t / 2, t * 0.82));
    p.drawLine(QPointF(t * 0.18, t / 2), QPointF(t * 0.82, t / 2));
  });
}

QPixmap TIconesPadrao::Atualizar(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    const QRectF r(t * 0.18, t * 0.18, t * 0.64, t * 0.64);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: from 60 to
    // 340 degrees, leaving an 80-degree gap on the right.
    p.drawArc(r, 60 * 16, 280 * 16);
    QPainterPath seta;
    seta.moveTo(t * 0.62, t * 0.08);
    seta.lineTo(t * 0.78, t * 0.24);
    seta.lineTo(t * 0.56, t * 0.30);
    p.drawPath(seta);
  });
}

QPixmap TIconesPadrao::Gravar(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    QPainterPath v;
    v.moveTo(t * 0.18, t * 0.52);
    v.lineTo(t * 0.42, t * 0.76);
    v.lineTo(t * 0.84, t * 0.26);
    p.drawPath(v);
  });
}

QPixmap TIconesPadrao::Sair(int aTamanho, const QColor &aCor) {
  return doDesenha(aTamanho, aCor, [](QPainter &p, qreal t) {
    p.drawLine(QPointF(t * 0.3, t * 0.3), QPointF(t * 0.7, t * 0.7));
    p.drawLine(QPointF(t * 0.7, t * 0.3), QPointF(t * 0.3, t * 0.7));
  });
}
