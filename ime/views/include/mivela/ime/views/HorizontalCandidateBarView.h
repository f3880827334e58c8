#pragma once
// The collapsed candidate bar of the plain composition mode: one row of
// 700 x 36 points with the candidates of the current page, numbered from 1,
// the highlighted one on the accent colour, and a close button (only while
// nothing is typed) and an expand button at its trailing end. A click
// chooses a candidate, a press of half a second opens its word detail; both
// go to the controller through the weak action handler. It keeps no state
// of its own: every update brings a new state, and only the scroll position
// lasts. Main thread.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/platform/Cancellable.h"

class QScrollArea;
class QHBoxLayout;

namespace mivela {

class AnimatedScroll;
class KeyboardActionHandler;
class KeyboardSettingsStore;
class PanelIconButton;
class VisualEffectView;

struct HorizontalCandidateBarState {
  // The whole list of the composition, all pages.
  std::vector<Candidate> candidates = {};
  // Empty while only predictions are shown.
  std::string input = {};
  std::weak_ptr<KeyboardActionHandler> handler = {};
  std::int64_t highlightedIndex = 0;  // within the current page
  std::int64_t currentPage = 0;
  std::int64_t pageSize = 0;  // carried; the page's range comes from the breakpoints
  std::vector<std::int64_t> pageBreakpoints = {};
};

class HorizontalCandidateBarView final : public QWidget {
 public:
  static constexpr int kWidth = 700;
  static constexpr int kHeight = 36;
  static constexpr int kCellSpacing = 30;
  static constexpr int kLongPressMilliseconds = 500;
  static constexpr double kLongPressSlop = 10;
  static constexpr int kHighlightScrollMilliseconds = 150;

  // `settings` gives the font size and must outlive the bar.
  HorizontalCandidateBarView(KeyboardSettingsStore* settings, QWidget* parent = nullptr);
  ~HorizontalCandidateBarView() override;

  void setState(HorizontalCandidateBarState state);
  const HorizontalCandidateBarState& state() const { return state_; }

  // The candidates of the current page: empty when the page is out of range
  // or ends before it starts; indices past the list are skipped.
  static std::vector<Candidate> pageItems(const std::vector<Candidate>& candidates, std::int64_t currentPage,
                                          const std::vector<std::int64_t>& pageBreakpoints);
  // The point size of the candidate text: small 16, medium 18, large 24,
  // size14 14, size16 20, and 20 for any other stored value.
  static double pointSize(CandidateFontSize size);
  static double pointSizeForRawValue(std::int64_t rawValue);
  // The system font at `pointSize` (one point a logical pixel, as the panels
  // are laid out in points) and weight.
  static QFont candidateFont(double pointSize, int weight);

  // ---- What is on show, for the panel and its tests ----
  int cellCount() const;
  QWidget* cell(int offset) const;
  QString cellText(int offset) const;
  QString cellNumber(int offset) const;
  bool isCellHighlighted(int offset) const;
  double textPointSize() const { return textPointSize_; }
  // Null while hidden.
  PanelIconButton* closeButton() const;
  PanelIconButton* expandButton() const { return expandButton_; }
  int scrollOffset() const;
  // The scroll offset an animation is heading for, when one runs.
  std::optional<int> scrollTarget() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Cell;

  void rebuildCells();
  void layoutButtons();
  void scrollToFirstCell();
  void scrollToCellAnimated(int offset);
  void choose(const Candidate& candidate);
  void showDetail(const Candidate& candidate);

  KeyboardSettingsStore* const settings_;
  HorizontalCandidateBarState state_;
  bool hasShownState_ = false;
  double textPointSize_ = 20;
  Cancellable fontSizeSubscription_;

  VisualEffectView* background_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* strip_ = nullptr;
  QHBoxLayout* stripLayout_ = nullptr;
  std::vector<Cell*> cells_;
  QWidget* buttons_ = nullptr;
  PanelIconButton* closeButton_ = nullptr;
  PanelIconButton* expandButton_ = nullptr;
  AnimatedScroll* scroll_ = nullptr;
};

}  // namespace mivela
