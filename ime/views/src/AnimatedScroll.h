#pragma once
// A scroll bar eased to a value over a fixed time (in-out quad), as the
// candidate views follow their highlight or page. It belongs to the view
// that owns the bar. Main thread.

#include <QObject>
#include <optional>

class QScrollBar;
class QVariantAnimation;

namespace mivela {

class AnimatedScroll final : public QObject {
 public:
  AnimatedScroll(QScrollBar* bar, int milliseconds, QObject* parent);

  // The value nearest `value` at which a view `visible` long shows the span
  // [start, start + length) whole: unchanged when it already does.
  static int revealing(int value, int start, int length, int visible);

  // Stops a move under way, then eases the bar to `value` (within its
  // range); nothing more when the bar is there already.
  void animateTo(int value);
  // Stops a move under way and sets the bar to `value` at once.
  void jumpTo(int value);
  void stop();
  // Where a move under way is heading; none while still.
  std::optional<int> target() const;

 private:
  QScrollBar* const bar_;
  QVariantAnimation* const animation_;
};

}  // namespace mivela
