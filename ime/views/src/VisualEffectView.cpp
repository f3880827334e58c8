/*
 * Paints a translucent rounded plate with a thin border in a colour that depends on the current
 * style; a changed style only schedules a repaint, and the colour is worked out afresh during
 * painting.
 */
#include "mivela/ime/views/VisualEffectView.h"

#include <QPainter>
#include <QPainterPath>

namespace mivela {

VisualEffectView::VisualEffectView(Style style, QWidget* parent) : QWidget(parent), style_(style) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // With no background filled in by Qt, the area outside the rounded corners is left unpainted.
  setAttribute(Qt::WA_NoSystemBackground);
}

void VisualEffectView::setStyle(Style style) {
  if (style == style_) return;
  style_ = style;
  update();
}

QColor VisualEffectView::fillColor(const Style& style) {
  QColor color;
  switch (style.material) {
    case VisualEffectMaterial::popover: color = QColor(248, 248, 250, 232); break;
    case VisualEffectMaterial::menu: color = QColor(240, 240, 242, 235); break;
    case VisualEffectMaterial::hudWindow: color = QColor(40, 40, 44, 220); break;
    case VisualEffectMaterial::sidebar: color = QColor(232, 232, 236, 225); break;
  }
  // Blending within the window lies over the window's own content, which
  // shows through less.
  if (style.blendingMode == VisualEffectBlendingMode::withinWindow) color.setAlpha(std::min(255, color.alpha() + 15));
  if (style.state == VisualEffectState::inactive) color = color.darker(104);
  return color;
}

void VisualEffectView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  // The half-pixel inset keeps the one-pixel border, centred on the path, inside the widget: its
  // left edge covers x from 0 to 1.
  const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  plate.addRoundedRect(bounds, style_.cornerRadius, style_.cornerRadius);
  painter.fillPath(plate, fillColor(style_));
  painter.setPen(QPen(QColor(0, 0, 0, 38), 1));
  painter.drawPath(plate);
}

}  // namespace mivela
