/*
 * Draws a filled, outlined box in the widget's own palette colours.
 */
#include "RoundedBox.h"

#include <QPainter>

namespace mivela {

void paintRoundedBox(QWidget& widget) {
  constexpr qreal kRadius = 10;
  QPainter painter(&widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(widget.palette().color(QPalette::Mid), 0.5));
  painter.setBrush(widget.palette().color(QPalette::Base));
  // The half-pixel inset keeps the outline inside: 100 by 40 is drawn as 99 by 39.
  painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace mivela
