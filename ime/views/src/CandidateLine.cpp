/*
 * Draws one line of candidate text, with an optional number before it and an optional underline
 * capsule below, and turns mouse input into a select or a long-press callback. The style given at
 * construction drives both the size hints and the painting, so the two must reserve the same
 * padding, number column and underline space. Press, move, release and the timer share pressed_
 * and longPressFired_, which keep one press from reporting both a long press and a selection.
 */
#include "mivela/ime/views/CandidateLine.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "PanelColors.h"
#include "PanelWidgets.h"

namespace mivela {

CandidateLine::CandidateLine(CandidateLineStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
  setSizePolicy(style_.keepsFullWidth ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMilliseconds);
  QObject::connect(&longPress_, &QTimer::timeout, this, [this] {
    // Set before the callback, so that the release ending this press does not select as well.
    longPressFired_ = true;
    if (onLongPress) onLongPress(style_.text.toStdString());
  });
}

QFont CandidateLine::textFont() const {
  return panel_widgets::font(style_.pointSize, style_.semibold ? QFont::DemiBold : QFont::Normal);
}

int CandidateLine::textRowHeight() const {
  return std::max(style_.minTextHeight, static_cast<int>(std::ceil(QFontMetricsF(textFont()).height())));
}

int CandidateLine::textWidth() const {
  return static_cast<int>(std::ceil(QFontMetricsF(textFont()).horizontalAdvance(style_.text)));
}

QSize CandidateLine::sizeHint() const {
  const int width = 2 * kPadding + (style_.hasNumberColumn ? kNumberWidth : 0) + textWidth();
  // A fixed height ignores the font, so a larger or bolder text leaves the line as tall as before.
  const int row = style_.fixedTextHeight ? style_.minTextHeight : textRowHeight();
  const int height = row + (style_.hasUnderline ? kUnderlineGap + kUnderlineHeight : 0);
  return {width, height};
}

QSize CandidateLine::minimumSizeHint() const {
  // A minimum below the text width is what lets a layout squeeze the line; paintEvent then deals
  // with the text that no longer fits.
  return style_.keepsFullWidth ? sizeHint() : QSize(2 * kPadding + kNumberWidth, sizeHint().height());
}

void CandidateLine::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const int underlineSpace = style_.hasUnderline ? kUnderlineGap + kUnderlineHeight : 0;
  const QRectF row(kPadding, 0, width() - 2 * kPadding, height() - underlineSpace);
  double x = row.left();
  if (style_.hasNumberColumn) {
    if (style_.numberVisible && !style_.number.isEmpty()) {
      painter.setFont(panel_widgets::font(11, QFont::Bold));
      painter.setPen(style_.numberColor);
      painter.drawText(QRectF(x, row.top(), kNumberWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       style_.number);
    }
    // The column is skipped even when its number is not drawn, so the text starts at the same
    // place either way.
    x += kNumberWidth;
  }
  const QRectF textBox(x, row.top(), std::max(0.0, row.right() - x), row.height());
  QFont font = textFont();
  // A vertical line shrinks a text that does not fit, then cuts it.
  if (!style_.keepsFullWidth && style_.minimumScale < 1.0) {
    const double full = QFontMetricsF(font).horizontalAdvance(style_.text);
    if (full > textBox.width() && full > 0) {
      // With size 16, minimum scale 0.7 and a box 100 wide, a text 125 wide gets scale 0.8 and
      // size 12, while one 200 wide stops at 0.7 and size 11 and is elided below.
      const double scale = std::max(style_.minimumScale, textBox.width() / full);
      font.setPixelSize(std::max(1, static_cast<int>(std::floor(style_.pointSize * scale))));
    }
  }
  painter.setFont(font);
  painter.setPen(style_.textColor);
  const QString shown = QFontMetricsF(font).elidedText(style_.text, Qt::ElideRight, textBox.width() + 0.5);
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (style_.hasUnderline && style_.underlined) {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(kPadding, height() - kUnderlineHeight, width() - 2 * kPadding, kUnderlineHeight),
                           kUnderlineHeight / 2.0, kUnderlineHeight / 2.0);
    painter.fillPath(capsule, panel_colors::accent());
  }
}

void CandidateLine::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressAt_ = event->position();
  pressed_ = true;
  longPressFired_ = false;
  longPress_.start();
  event->accept();
}

void CandidateLine::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF moved = event->position() - pressAt_;
  // A drag past the slop gives up the press for good: moving back does not revive the long press
  // or the tap.
  if (std::hypot(moved.x(), moved.y()) > kLongPressSlop) {
    pressed_ = false;
    longPress_.stop();
  }
  event->accept();
}

void CandidateLine::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool tapped = pressed_ && !longPressFired_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  longPress_.stop();
  event->accept();
  // The action may replace the cells; this line is only deleted later.
  if (tapped && onSelect) onSelect(style_.layer);
}

}  // namespace mivela
