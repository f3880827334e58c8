#pragma once
// The collapsed candidate panel of the bilingual mode: the current page as
// two-line cells, the candidate's text over its translation. The line of
// the active layer carries the number and, in the highlighted cell, the
// underline and the semibold text. Beside the first candidate's translation
// it can show the process's AI translation of that candidate. Horizontal
// (700 x 70, scrolling sideways, close and expand buttons at the end) or
// vertical (240 wide, one 240 x 58 cell under the other, no buttons), as
// the settings say. Every action goes to the controller through the weak
// action handler. It keeps no state of its own. Main thread.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/engine/TranslationResult.h"
#include "mivela/platform/Cancellable.h"

class QScrollArea;
class QBoxLayout;

namespace mivela {

class AnimatedScroll;
class CandidateLine;
class KeyboardActionHandler;
class KeyboardSettingsStore;
class PanelIconButton;
class VisualEffectView;

struct DualLayerCandidateBarState {
  std::vector<Candidate> candidates = {};
  // Per candidate index; the first entry is the one shown.
  std::optional<TranslationLists> translations = std::nullopt;
  // Empty while nothing is being composed.
  std::string input = {};
  std::weak_ptr<KeyboardActionHandler> handler = {};
  ActiveLayer activeLayer = ActiveLayer::chinese;
  std::int64_t highlightedIndex = 0;
  std::int64_t currentPage = 0;
  std::int64_t pageSize = 0;  // carried
  std::vector<std::int64_t> pageBreakpoints = {};
  double verticalPanelHeight = 306;
  // The process's AI translation (TranslationIntegrationService).
  std::optional<TranslationResult> lastAITranslation = std::nullopt;
};

// One entry of the current page.
struct CandidatePageItem {
  Candidate candidate = {};
  std::int64_t globalIdx = 0;

  // "<globalIdx>-<text>".
  std::string id() const { return std::to_string(globalIdx) + "-" + candidate.text; }
};

// What one cell shows beyond its candidate.
struct DualCandidateCellValues {
  std::string translation = {};    // empty: none
  std::string aiTranslation = {};  // empty: none
};

class DualLayerCandidateBarView final : public QWidget {
 public:
  static constexpr int kHorizontalWidth = 700;
  static constexpr int kHorizontalHeight = 70;
  static constexpr int kVerticalWidth = 240;
  static constexpr int kVerticalCellHeight = 58;
  static constexpr int kCellSpacing = 30;
  static constexpr int kHighlightScrollMilliseconds = 150;

  // `settings` gives the orientation and the font size and must outlive
  // the bar.
  DualLayerCandidateBarView(KeyboardSettingsStore* settings, QWidget* parent = nullptr);
  ~DualLayerCandidateBarView() override;

  void setState(DualLayerCandidateBarState state);
  const DualLayerCandidateBarState& state() const { return state_; }

  // The entries of the current page: none when the page is past the last
  // breakpoint (or negative) or ends before it starts; indices past the
  // list are skipped.
  static std::vector<CandidatePageItem> pageItems(const std::vector<Candidate>& candidates, std::int64_t currentPage,
                                                  const std::vector<std::int64_t>& pageBreakpoints);
  // The translation of an entry, and the AI translation, which only the
  // list's first candidate shows: when the AI result's source is its text,
  // it has a translation, and the AI text differs from it.
  static DualCandidateCellValues cellValues(const CandidatePageItem& item,
                                            const std::optional<TranslationLists>& translations,
                                            const std::optional<TranslationResult>& lastAITranslation);

  // ---- What is on show, for the panel and its tests ----
  bool isVertical() const { return isVertical_; }
  CandidateFontSize fontSize() const { return fontSize_; }
  int cellCount() const { return static_cast<int>(cells_.size()); }
  // The cell at a page position; null out of range.
  QWidget* cell(int position) const;
  // The lines of a cell; null when absent.
  CandidateLine* chineseLine(int position) const;
  CandidateLine* translationLine(int position) const;
  CandidateLine* aiTranslationLine(int position) const;
  // The clear space under a Chinese line without translation; null when
  // the cell has a translation.
  QWidget* translationPlaceholder(int position) const;
  // Null while hidden.
  PanelIconButton* closeButton() const;
  PanelIconButton* expandButton() const;
  int scrollOffset() const;
  std::optional<int> scrollTarget() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Cell;

  void settingsChanged();
  void rebuild();
  void layoutOverlay();
  void scrollToCellAnimated(int position);

  KeyboardSettingsStore* const settings_;
  DualLayerCandidateBarState state_;
  bool hasState_ = false;
  bool isVertical_ = false;
  CandidateFontSize fontSize_ = CandidateFontSize::size16;
  Cancellable orientationSubscription_;
  Cancellable fontSizeSubscription_;

  VisualEffectView* background_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* strip_ = nullptr;
  QBoxLayout* stripLayout_ = nullptr;
  std::vector<Cell*> cells_;
  QWidget* buttons_ = nullptr;
  PanelIconButton* closeButton_ = nullptr;
  PanelIconButton* expandButton_ = nullptr;
  AnimatedScroll* scroll_ = nullptr;
};

}  // namespace mivela
