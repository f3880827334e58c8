/*
 * Eases a scroll bar by copying each integer value of one reused QVariantAnimation into it; a new
 * move or a jump first stops the one under way.
 */
#include "AnimatedScroll.h"

#include <QEasingCurve>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>

namespace mivela {

AnimatedScroll::AnimatedScroll(QScrollBar* bar, int milliseconds, QObject* parent)
    : QObject(parent), bar_(bar), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(milliseconds);
  animation_->setEasingCurve(QEasingCurve::InOutQuad);
  QObject::connect(animation_, &QVariantAnimation::valueChanged, this,
                   [this](const QVariant& value) { bar_->setValue(value.toInt()); });
}

// With value 100 and visible 50, a span from 140 of length 20 ends at 160, past 150, so the result
// is 110.
int AnimatedScroll::revealing(int value, int start, int length, int visible) {
  if (start < value) return start;
  if (start + length > value + visible) return start + length - visible;
  return value;
}

void AnimatedScroll::animateTo(int value) {
  // Clamping first lets a target beyond the range count as reached when the bar already stands at
  // that end.
  value = std::clamp(value, bar_->minimum(), bar_->maximum());
  animation_->stop();
  if (value == bar_->value()) return;
  animation_->setStartValue(bar_->value());
  animation_->setEndValue(value);
  animation_->start();
}

void AnimatedScroll::jumpTo(int value) {
  animation_->stop();
  bar_->setValue(value);
}

void AnimatedScroll::stop() { animation_->stop(); }

std::optional<int> AnimatedScroll::target() const {
  // The end value outlasts the move, so only the running state tells whether it still applies.
  if (animation_->state() != QAbstractAnimation::Running) return std::nullopt;
  return animation_->endValue().toInt();
}

}  // namespace mivela
