/*
 * Draws SVG symbols from the bundled resources into transparent images, found by name.
 */
#include "mivela/platform/SymbolImage.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

namespace mivela {
namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/mivela/icons/") + name + QStringLiteral(".svg"); }

}  // namespace

bool SymbolImage::exists(const QString& name) { return QSvgRenderer(resourcePath(name)).isValid(); }

QImage SymbolImage::render(const QString& name, double side, const QColor& color, qreal ratio, bool tint) {
  const int pixels = static_cast<int>(std::ceil(side));
  // A side of 15.2 becomes 16 points, and at ratio 2 the image has 32 by 32 pixels. With the ratio
  // set on the image, the painting below works in points.
  QImage symbol(QSize(pixels, pixels) * ratio, QImage::Format_ARGB32_Premultiplied);
  symbol.setDevicePixelRatio(ratio);
  symbol.fill(Qt::transparent);
  QSvgRenderer renderer(resourcePath(name));
  if (!renderer.isValid()) return symbol;
  QPainter painter(&symbol);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, pixels, pixels));
  if (tint) {
    // The icon's own colour is only its shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already drawn, so the background stays transparent
    // and the edges stay smooth.
    painter.fillRect(QRectF(0, 0, pixels, pixels), color);
  }
  return symbol;
}

}  // namespace mivela
