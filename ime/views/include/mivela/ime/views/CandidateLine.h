#pragma once
// One line of a two-line candidate cell (the dual-layer bar and the grid):
// a number column, the text and an underline under both, padded 6 points
// at the sides. A click chooses the line's layer, a press of half a second
// moving at most 10 points opens the word detail of its text. Without a
// number column and underline it is the bar's AI translation. Main thread.

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "mivela/engine/ActiveLayer.h"

namespace mivela {

struct CandidateLineStyle {
  QString text = {};
  double pointSize = 20;
  ActiveLayer layer = ActiveLayer::chinese;
  // Nothing: no number column at all (the AI translation).
  bool hasNumberColumn = true;
  QString number = {};
  QColor numberColor = {};
  bool numberVisible = false;
  bool semibold = false;
  QColor textColor = {};
  // Without it the line ends under its text (the AI translation).
  bool hasUnderline = true;
  bool underlined = false;
  // The least height of the number and text row.
  int minTextHeight = 25;
  // Exactly that height, whatever the font (the vertical bar's fixed cells).
  bool fixedTextHeight = false;
  // Horizontal layouts keep the text's full width; vertical ones fill the
  // width they get and may shrink the text down to this scale first.
  bool keepsFullWidth = true;
  double minimumScale = 1.0;
};

class CandidateLine final : public QWidget {
 public:
  static constexpr int kLongPressMilliseconds = 500;
  static constexpr double kLongPressSlop = 10;
  static constexpr int kPadding = 6;
  static constexpr int kNumberWidth = 20;
  static constexpr int kUnderlineGap = 3;
  static constexpr int kUnderlineHeight = 2;

  CandidateLine(CandidateLineStyle style, QWidget* parent = nullptr);

  const CandidateLineStyle& style() const { return style_; }
  // The font the text is drawn in (before any shrinking).
  QFont textFont() const;

  std::function<void(ActiveLayer)> onSelect;
  std::function<void(const std::string&)> onLongPress;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int textRowHeight() const;
  int textWidth() const;

  const CandidateLineStyle style_;
  QTimer longPress_;
  QPointF pressAt_;
  bool pressed_ = false;
  bool longPressFired_ = false;
};

}  // namespace mivela
