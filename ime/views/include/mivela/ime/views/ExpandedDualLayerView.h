#pragma once
// The expanded candidate panel: a 700 x 400 window onto the whole
// candidate list on a grid of 8 columns, each cell spanning the columns its
// text needs. A segmented control switches among three orders held as the
// grid's own state: by page (one numbered row per page of the engine, the
// current one tinted, its highlighted cell marked), grouped by pinyin, or
// only the English candidates. In the bilingual mode each cell has the
// translation under the text and the active layer's line carries the marks.
// A button collapses the panel. Every action goes to the controller through
// the weak action handler. Main thread.

#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/platform/Cancellable.h"

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace mivela {

class AnimatedScroll;
class CandidateLine;
class KeyboardActionHandler;
class KeyboardSettingsStore;
class PanelIconButton;
class VisualEffectView;

enum class SortMode { frequency, pinyin, language };
// The localisation key of each mode's segment.
const char* sortModeTitleKey(SortMode mode);

struct ExpandedItem {
  std::int64_t id = 0;  // the candidate's index
  Candidate candidate = {};
  std::string translation = {};  // empty: none
  std::int64_t span = 1;    // 1 to 8 columns

  friend bool operator==(const ExpandedItem&, const ExpandedItem&) = default;
};

struct ExpandedRow {
  std::string id = {};
  // The page of a row of the by-page order; nothing otherwise.
  std::optional<std::int64_t> page = std::nullopt;
  std::vector<ExpandedItem> items = {};

  friend bool operator==(const ExpandedRow&, const ExpandedRow&) = default;
};

struct ExpandedSectionData {
  std::optional<std::string> title = std::nullopt;
  std::vector<ExpandedRow> rows = {};

  // The title, or "top".
  std::string id() const { return title.value_or("top"); }
  friend bool operator==(const ExpandedSectionData&, const ExpandedSectionData&) = default;
};

struct ExpandedDualLayerState {
  std::vector<Candidate> candidates = {};
  // Absent in the plain mode.
  std::optional<TranslationLists> translations = std::nullopt;
  std::weak_ptr<KeyboardActionHandler> handler = {};
  InputMode inputMode = InputMode::chinese;
  ActiveLayer activeLayer = ActiveLayer::chinese;
  std::int64_t highlightedIndex = 0;
  std::int64_t currentPage = 0;
  std::int64_t pageSize = 0;  // carried
  std::vector<std::int64_t> pageBreakpoints = {};
};

class ExpandedDualLayerView final : public QWidget {
 public:
  static constexpr int kWidth = 700;
  static constexpr int kHeight = 400;
  static constexpr int kMargin = 16;
  static constexpr double kColumnWidth = 83.5;
  static constexpr std::int64_t kColumns = 8;
  static constexpr int kPageScrollMilliseconds = 200;

  // `settings` gives the font size and must outlive the grid.
  ExpandedDualLayerView(KeyboardSettingsStore* settings, QWidget* parent = nullptr);
  ~ExpandedDualLayerView() override;

  void setState(ExpandedDualLayerState state);
  const ExpandedDualLayerState& state() const { return state_; }
  // Starts as frequency for every new grid.
  SortMode sortMode() const { return sortMode_; }
  void setSortMode(SortMode mode);

  // The item of candidate `index`: its translation in the bilingual mode
  // and its span, the ceiling of (w + 42) / 83.5 within 1 to 8, w being the
  // wider of the semibold text and translation.
  static ExpandedItem item(const std::vector<Candidate>& candidates, const std::optional<TranslationLists>& translations,
                           InputMode inputMode, CandidateFontSize fontSize, std::size_t index);
  // The sections of an order.
  static std::vector<ExpandedSectionData> sections(const ExpandedDualLayerState& state, SortMode mode,
                                                   CandidateFontSize fontSize);

  // ---- What is on show, for the panel and its tests ----
  const std::vector<ExpandedSectionData>& shownSections() const { return sections_; }
  // The row widget of a row id, built now when it was not yet; null when
  // the order has no such row.
  QWidget* row(const std::string& id);
  bool isRowTinted(const std::string& id);
  // The lines of the cell at position k of a row; null when absent.
  CandidateLine* chineseLine(const std::string& rowId, int position);
  CandidateLine* translationLine(const std::string& rowId, int position);
  QWidget* cell(const std::string& rowId, int position);
  // The header widget of a titled section; null otherwise.
  QWidget* sectionHeader(const std::string& sectionId);
  // How many rows have their widgets built.
  std::size_t builtRowCount() const;
  QAbstractButton* sortSegment(SortMode mode) const;
  PanelIconButton* collapseButton() const { return collapseButton_; }
  QScrollArea* scrollArea() const { return scrollArea_; }
  int scrollOffset() const;
  std::optional<int> scrollTarget() const;
  // The title shown pinned at the top of the scroll area; empty when none.
  QString pinnedTitle() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class RowView;

  // A header or row of the scroll part at its computed place; its widget
  // is built when it first comes near the visible part.
  struct Entry {
    std::string id;
    bool isHeader = false;
    std::size_t section = 0;
    std::size_t row = 0;
    QRect geometry;
    QWidget* widget = nullptr;
  };

  static int lineHeight(double points);
  void rebuild();
  QWidget* build(Entry& entry);
  void buildVisibleEntries();
  Entry* entry(const std::string& id, bool header);
  void syncScrollRange();
  void scrollToCurrentPage(bool animated);
  void updatePinnedHeader();

  KeyboardSettingsStore* const settings_;
  ExpandedDualLayerState state_;
  bool hasState_ = false;
  SortMode sortMode_ = SortMode::frequency;
  CandidateFontSize fontSize_ = CandidateFontSize::size16;
  Cancellable fontSizeSubscription_;
  std::vector<ExpandedSectionData> sections_;

  VisualEffectView* background_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* content_ = nullptr;
  std::vector<Entry> entries_;
  QWidget* pinnedHeader_ = nullptr;
  std::vector<QAbstractButton*> segments_;
  PanelIconButton* collapseButton_ = nullptr;
  AnimatedScroll* scroll_ = nullptr;
};

}  // namespace mivela
