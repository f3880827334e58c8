/*
 * Gives the study views their fonts, colours, labels and small drawing helpers. A label holds a
 * function from palette to colour and runs it again on the parent's palette whenever that may have
 * changed, so theme changes reach it without help from the page. The remaining helpers are
 * independent of each other, apart from the capsule, which is a rounded plate with a computed
 * radius.
 */
#include "StudyStyle.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace mivela::study_style {

QFont systemFont(double points, QFont::Weight weight) {
  QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // Pixel sizes are whole numbers, so fractions are rounded to the nearest: 12.6 becomes 13.
  result.setPixelSize(static_cast<int>(std::lround(points)));
  result.setWeight(weight);
  return result;
}

QFont font(TextStyle style, QFont::Weight weight) {
  switch (style) {
    case TextStyle::body:
      return systemFont(13, weight);
    case TextStyle::subheadline:
      return systemFont(11, weight);
    case TextStyle::footnote:
    case TextStyle::caption:
      break;
  }
  return systemFont(10, weight);
}

QColor primaryText(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor withOpacity(QColor color, double opacity) {
  // Scales the existing alpha instead of replacing it: a colour at 0.5 with opacity 0.5 ends at
  // 0.25.
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

ShadedLabel::ShadedLabel(const QString& text, const QFont& font, Shade shade, QWidget* parent)
    : QLabel(parent), shade_(std::move(shade)) {
  setTextFormat(Qt::PlainText);
  // Inside a button the role would otherwise be the button's text colour.
  setForegroundRole(QPalette::WindowText);
  setText(text);
  setFont(font);
  // Clicks pass through to the widget beneath, such as a button that holds the label, until
  // setSelectable(true) makes the label take them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  applyShade();
}

void ShadedLabel::setSelectable(bool selectable) {
  setAttribute(Qt::WA_TransparentForMouseEvents, !selectable);
  setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
  if (selectable) setCursor(Qt::IBeamCursor);
}

void ShadedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyShade();
}

bool ShadedLabel::event(QEvent* event) {
  // Polishing comes before the label is first shown, so the shade is taken from the palette the
  // parent has by then.
  if (event->type() == QEvent::Polish) applyShade();
  return QLabel::event(event);
}

void ShadedLabel::applyShade() {
  // setPalette below sends a palette change at once, which leads back here through changeEvent;
  // applying_ stops that recursion. An empty shade leaves the palette alone.
  if (applying_ || !shade_) return;
  applying_ = true;
  // The colour comes from what the label inherits, not from its own role.
  const QPalette inherited = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
  // Starting from the label's own colour would compound a dimming: a shade of 0.5 would give 0.25
  // on the second run.
  QPalette own = palette();
  own.setColor(QPalette::WindowText, shade_(inherited));
  own.setColor(QPalette::Text, shade_(inherited));
  setPalette(own);
  applying_ = false;
}

ShadedLabel* label(const QString& text, TextStyle style, Shade shade, QWidget* parent, bool wrap) {
  auto* result = new ShadedLabel(text, font(style), std::move(shade), parent);
  result->setWordWrap(wrap);
  return result;
}

QVBoxLayout* column(QWidget* widget, int spacing) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// Nested layouts are emptied first and then deleted as items of their parent, while `layout`
// itself stays usable. Deleting an item does not delete its widget, hence the separate
// deleteLater.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      clearLayout(inner);
    }
    delete item;
  }
}

void fadeIn(QWidget& widget) {
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(0);
  widget.setGraphicsEffect(effect);
  // The effect owns the animation and the widget owns the effect, so a second fadeIn, by replacing
  // the effect, also discards the earlier animation.
  auto* animation = new QPropertyAnimation(effect, "opacity", effect);
  animation->setDuration(200);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  // The finished widget draws without the effect.
  QObject::connect(animation, &QPropertyAnimation::finished, &widget, [&widget] { widget.setGraphicsEffect(nullptr); });
  animation->start();
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill) {
  // Half the shorter side makes the ends full half circles: an 80x20 rectangle gets radius 10.
  const double radius = std::min(rect.width(), rect.height()) / 2;
  paintRoundedPlate(painter, rect, radius, fill);
}

void paintRoundedPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(rect, radius, radius);
  painter.restore();
}

}  // namespace mivela::study_style
