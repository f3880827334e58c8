/*
 * Lays candidates out in an eight-column grid that scrolls under a pinned section title, with a
 * sort switch and a collapse button below. setState() stores the state and calls rebuild(), which
 * asks sections() for rows in the chosen order and turns them into entries_, a list of headers and
 * rows with computed rectangles. The widgets come later: buildVisibleEntries() makes those near
 * the view as the scroll bar moves. Entries refer to sections_ by index and their widgets are
 * children of content_, so all three are replaced together. Clicks on a line reach the handler
 * through a weak pointer.
 */
#include "mivela/ime/views/ExpandedDualLayerView.h"

#include <QButtonGroup>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>

#include "mivela/ime/views/CandidateLine.h"
#include "AnimatedScroll.h"
#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/Localization.h"
#include "mivela/engine/CandidatePaging.h"
#include "mivela/engine/CandidateTextWidth.h"
#include "mivela/engine/TextMeasurer.h"
#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/ime/views/VisualEffectView.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

constexpr double kCellPadding = 42;  // 40 of the cell and 2 of slack
constexpr int kBottomBarPadding = 10;
constexpr int kSortControlWidth = 360;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with factor
// 0.45 ends at 0.225.
QColor withAlpha(QColor color, double factor) {
  color.setAlphaF(static_cast<float>(color.alphaF() * factor));
  return color;
}

// The title of a section on a translucent plate; pinned copies look alike.
class SectionHeaderView final : public QWidget {
 public:
  explicit SectionHeaderView(const QString& title, QWidget* parent) : QWidget(parent) {
    // Created before the label, so it lies beneath it. It is not in the layout, which is why
    // resizeEvent() has to size it.
    background_ = new VisualEffectView({.material = VisualEffectMaterial::popover,
                                        .blendingMode = VisualEffectBlendingMode::behindWindow,
                                        .state = VisualEffectState::active,
                                        .cornerRadius = 8},
                                       this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    label_ = panel_widgets::label(title, panel_widgets::font(13, QFont::Bold), panel_colors::secondaryLabel(), this);
    layout->addWidget(label_);
    layout->addStretch(1);
  }
  void setTitle(const QString& title) { label_->setText(title); }
  QString title() const { return label_->text(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    background_->setGeometry(rect());
  }
  // The plate and the label are child widgets that paint themselves; the header has nothing of its
  // own to draw.
  void paintEvent(QPaintEvent*) override {}

 private:
  VisualEffectView* background_ = nullptr;
  QLabel* label_ = nullptr;
};

}  // namespace

const char* sortModeTitleKey(SortMode mode) {
  switch (mode) {
    case SortMode::frequency: return "Sort_Frequency";
    case SortMode::pinyin: return "Sort_Pinyin";
    case SortMode::language: return "Sort_Language";
  }
  // Reached only by a value outside the enumerators; it falls back to the title of the frequency
  // order.
  return "Sort_Frequency";
}

// One row of the grid: its cells at their spans, tinted when it is the
// engine's current page.
class ExpandedDualLayerView::RowView final : public QWidget {
 public:
  // The widgets of one candidate. translation stays null outside the preview mode and for a
  // candidate without a translation; chinese is set for each cell of a row.
  struct Cell {
    QWidget* widget = nullptr;
    CandidateLine* chinese = nullptr;
    CandidateLine* translation = nullptr;
  };

  // Fixes the look of the row for good: tint, highlight and fonts are read here once, and a new
  // state reaches the screen only because rebuild() discards the rows and makes new ones.
  RowView(const ExpandedRow& row, const ExpandedDualLayerState& state, CandidateFontSize fontSize, QWidget* parent)
      : QWidget(parent), handler_(state.handler) {
    setObjectName(QString::fromStdString(row.id));
    // Rows of the pinyin and language orders carry no page, so they are never current and get
    // neither tint nor numbers.
    isCurrent_ = row.page && *row.page == state.currentPage;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(0);
    const auto sizes = candidatePointSizes(fontSize);
    const bool dual = state.inputMode == InputMode::chinesePreview;
    std::int64_t column = 0;
    for (std::size_t k = 0; k < row.items.size(); ++k) {
      // Each edge is rounded from the running column count, not each width. Cells of span 1 thus
      // get edges 0, 84, 167, 251 and widths 84, 83, 84; rounding every width to 84 would drift by
      // half a pixel per column.
      const ExpandedItem& item = row.items[k];
      // Whole pixels that add up along the row: column edges at n x 83.5.
      const auto left = static_cast<int>(std::lround(static_cast<double>(column) * kColumnWidth));
      column += item.span;
      const auto right = static_cast<int>(std::lround(static_cast<double>(column) * kColumnWidth));
      auto* cellWidget = new QWidget(this);
      cellWidget->setObjectName(QString::number(item.id));
      cellWidget->setFixedWidth(right - left);
      auto* cellLayout = new QVBoxLayout(cellWidget);
      cellLayout->setContentsMargins(4, 0, 4, 0);
      cellLayout->setSpacing(0);
      // Numbers restart at 1 in each page row, since k counts within the row.
      const std::optional<int> number = row.page ? std::optional<int>(static_cast<int>(k) + 1) : std::nullopt;
      // highlightedIndex counts from the start of the current page, so it means something only in
      // that page's row.
      const bool highlighted = isCurrent_ && static_cast<std::int64_t>(k) == state.highlightedIndex;
      Cell cell{.widget = cellWidget};
      // Makes one line of the cell and adds it to the cell's layout. The Chinese text and the
      // translation share it and differ in layer, size and text colour.
      const auto lineOf = [&](const std::string& text, ActiveLayer layer, double points) {
        // With two layers only the line of the active layer shows its number and can be marked;
        // with a single layer that line is always the active one.
        const bool active = !dual || layer == state.activeLayer;
        const bool marked = active && highlighted;
        QColor numberColor = panel_colors::secondaryLabel();
        // Three cases: accent for the highlighted cell, plain secondary for its neighbours in the
        // current row, and a dimmed secondary for rows of other pages.
        if (highlighted) {
          numberColor = panel_colors::accent();
        } else if (!isCurrent_) {
          numberColor = withAlpha(numberColor, 0.45);
        }
        auto* line = new CandidateLine(
            {.text = QString::fromStdString(text),
             .pointSize = points,
             .layer = layer,
             .hasNumberColumn = true,
             .number = number ? QString::number(*number) + QStringLiteral(".") : QString(),
             .numberColor = numberColor,
             .numberVisible = active,
             .semibold = marked,
             .textColor = layer == ActiveLayer::chinese ? panel_colors::primaryLabel() : panel_colors::secondaryLabel(),
             .hasUnderline = true,
             .underlined = marked,
             .minTextHeight = 25,
             .keepsFullWidth = false},
            cellWidget);
        // The candidate is captured by value because item refers into sections_, which the next
        // rebuild() replaces while this row may still await deletion. The handler is locked for
        // the length of the call and, once it is gone, the click does nothing.
        line->onSelect = [this, candidate = item.candidate](ActiveLayer chosen) {
          if (auto handler = handler_.lock()) handler->selectCandidate(candidate, chosen);
        };
        line->onLongPress = [this, candidate = item.candidate](const std::string& lineText) {
          if (auto handler = handler_.lock()) handler->showWordDetail(candidate, lineText);
        };
        cellLayout->addWidget(line);
        return line;
      };
      cell.chinese = lineOf(item.candidate.text, ActiveLayer::chinese, sizes.candidate);
      if (dual) {
        if (item.translation.empty()) {
          // A blank of 30 keeps the place of the missing translation. rebuild() counts the same 30
          // when it computes the row's height, so the two numbers must change together.
          auto* clear = new QWidget(cellWidget);
          clear->setFixedHeight(30);
          cellLayout->addWidget(clear);
        } else {
          cell.translation = lineOf(item.translation, ActiveLayer::english, sizes.translation);
        }
      }
      // Takes up the spare height, so the lines stay at the top of the cell.
      cellLayout->addStretch(1);
      layout->addWidget(cellWidget, 0, Qt::AlignLeft | Qt::AlignTop);
      cells_.push_back(cell);
    }
    // Takes up the columns a short row leaves free, so its cells keep their widths and stay on the
    // left.
    layout->addStretch(1);
  }

  bool isCurrent() const { return isCurrent_; }
  const std::vector<Cell>& cells() const { return cells_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!isCurrent_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(plate, withAlpha(panel_colors::accent(), 0.08));
  }

 private:
  // Weak, so that a row does not keep the handler alive.
  const std::weak_ptr<KeyboardActionHandler> handler_;
  bool isCurrent_ = false;
  std::vector<Cell> cells_;
};

ExpandedDualLayerView::ExpandedDualLayerView(KeyboardSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setFixedSize(kWidth, kHeight);
  background_ = panel_widgets::popoverBackground(this, 16);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar is hidden but still in use: its value is the scroll offset that the rest of the class
  // reads and sets.
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // rebuild() gives the content a fixed size computed from the rows; the area must not stretch it
  // to the viewport.
  scrollArea_->setWidgetResizable(false);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea QWidget { background: transparent; }"));
  root->addWidget(scrollArea_, 1);
  // Each change of the offset, by wheel, animation or code, builds the rows that come near and
  // picks the pinned title anew.
  QObject::connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    buildVisibleEntries();
    updatePinnedHeader();
  });
  // A child of the scroll area and not of the content, so it stays in place while the rows move.
  pinnedHeader_ = new SectionHeaderView(QString(), scrollArea_);
  pinnedHeader_->hide();

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 25); border: none;"));
  root->addWidget(divider);

  auto* bottom = new QWidget(this);
  bottom->setAutoFillBackground(true);
  QPalette palette = bottom->palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 0, 5));  // primary at 0.02
  bottom->setPalette(palette);
  auto* bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(kBottomBarPadding, kBottomBarPadding, kBottomBarPadding, kBottomBarPadding);
  bottomLayout->addStretch(1);
  auto* control = new QWidget(bottom);
  control->setFixedWidth(kSortControlWidth);
  auto* controlLayout = new QHBoxLayout(control);
  controlLayout->setContentsMargins(0, 0, 0, 0);
  controlLayout->setSpacing(0);
  auto* group = new QButtonGroup(control);
  group->setExclusive(true);
  // The order here has to match the numeric values of SortMode, because setSortMode() and
  // sortSegment() convert between a mode and an index into segments_.
  for (const SortMode mode : {SortMode::frequency, SortMode::pinyin, SortMode::language}) {
    auto* segment = new QPushButton(QString::fromStdString(localizedString(sortModeTitleKey(mode))), control);
    segment->setCheckable(true);
    segment->setChecked(mode == sortMode_);
    segment->setFocusPolicy(Qt::NoFocus);
    segment->setFont(panel_widgets::font(20));
    segment->setStyleSheet(QStringLiteral(
        "QPushButton { border: 1px solid rgba(0,0,0,30); background: rgba(255,255,255,120); padding: 2px; }"
        "QPushButton:checked { background: rgba(255,255,255,255); }"));
    group->addButton(segment);
    controlLayout->addWidget(segment, 1);
    // clicked is sent for the user's clicks but not for setChecked(), so the calls to setChecked()
    // in setSortMode() do not lead back here.
    QObject::connect(segment, &QAbstractButton::clicked, this, [this, mode] { setSortMode(mode); });
    segments_.push_back(segment);
  }
  bottomLayout->addWidget(control, 0, Qt::AlignVCenter);
  bottomLayout->addStretch(1);
  root->addWidget(bottom);

  // Left out of the bar's layout, so the sort control is centred without regard to it;
  // resizeEvent() puts it at the right edge.
  collapseButton_ = new PanelIconButton(QStringLiteral("chevron.up"), 14, QSize(40, 32), bottom);
  QObject::connect(collapseButton_, &QAbstractButton::clicked, this, [this] {
    // The handler is looked up in state_ at the time of the click, so the button follows whichever
    // handler the latest state brought.
    if (auto handler = state_.handler.lock()) handler->setCandidatesExpanded(false);
  });

  scroll_ = new AnimatedScroll(scrollArea_->verticalScrollBar(), kPageScrollMilliseconds, this);

  // Without a settings store the font size keeps its initial value.
  if (settings_) {
    fontSize_ = settings_->candidateFontSize.get();
    fontSizeSubscription_ = settings_->candidateFontSize.subscribe([this](const CandidateFontSize& size) {
      if (size == fontSize_) return;
      fontSize_ = size;
      // Before the first setState() there is nothing to lay out; the size is only remembered for
      // it.
      if (hasState_) rebuild();
    });
  }
}

ExpandedDualLayerView::~ExpandedDualLayerView() = default;

// Builds the grid item of one candidate: its first translation, if the preview mode has one, and
// the number of columns it needs. index must be within candidates, since only the index into the
// translations is checked.
ExpandedItem ExpandedDualLayerView::item(const std::vector<Candidate>& candidates,
                                         const std::optional<TranslationLists>& translations, InputMode inputMode,
                                         CandidateFontSize fontSize, std::size_t index) {
  ExpandedItem result{.id = static_cast<std::int64_t>(index), .candidate = candidates[index]};
  if (inputMode == InputMode::chinesePreview && translations && index < translations->size() &&
      !(*translations)[index].empty()) {
    result.translation = (*translations)[index].front();
  }
  const auto sizes = candidatePointSizes(fontSize);
  // Both texts are measured semibold, the weight a marked line gets, so moving the highlight does
  // not change the spans. The wider of the two decides.
  double width = measureCandidateTextWidth(result.candidate.text, sizes.candidate, kCandidateFontWeightSemibold);
  if (!result.translation.empty()) {
    width = std::max(width,
                     measureCandidateTextWidth(result.translation, sizes.translation, kCandidateFontWeightSemibold));
  }
  // Rounded up to whole columns of 83.5: a text 41.5 wide gives 83.5 / 83.5 = 1 column, one 42
  // wide already takes 2, and one 200 wide takes 3.
  const auto span = static_cast<std::int64_t>(std::ceil((width + kCellPadding) / kColumnWidth));
  // Text wider than the grid is held to a full row: 700 wide would need 9 columns and gets 8.
  result.span = std::clamp<std::int64_t>(span, 1, kColumns);
  return result;
}

// Turns the state into sections for one sort order without touching the view's members. Items keep
// their index into state.candidates as id in each order, so a candidate can be identified wherever
// it lands.
std::vector<ExpandedSectionData> ExpandedDualLayerView::sections(const ExpandedDualLayerState& state, SortMode mode,
                                                                 CandidateFontSize fontSize) {
  const auto& candidates = state.candidates;
  const auto count = static_cast<std::int64_t>(candidates.size());
  const auto itemAt = [&](std::int64_t index) {
    return item(candidates, state.translations, state.inputMode, fontSize, static_cast<std::size_t>(index));
  };
  // Rows of 8 columns over the items of `indices`.
  const auto packed = [&](const std::string& title, const std::vector<std::int64_t>& indices) {
    ExpandedSectionData section{.title = title, .rows = {}};
    std::vector<ExpandedItem> items;
    std::vector<std::int64_t> spans;
    for (const std::int64_t index : indices) {
      items.push_back(itemAt(index));
      spans.push_back(items.back().span);
    }
    // Gives the index of the first item of each row. A row ends where the next one starts and the
    // last at the end of the items: starts 0 and 5 over 9 items make rows 0-4 and 5-8.
    const auto starts = packCandidateGridRows(spans);
    for (std::size_t n = 0; n < starts.size(); ++n) {
      const auto begin = static_cast<std::size_t>(starts[n]);
      const std::size_t end = n + 1 < starts.size() ? static_cast<std::size_t>(starts[n + 1]) : items.size();
      // Skips a row without items; the others keep their n, so row ids may have gaps but do not
      // shift.
      if (begin >= end) continue;
      section.rows.push_back({.id = title + "-" + std::to_string(n),
                              .page = std::nullopt,
                              .items = std::vector<ExpandedItem>(items.begin() + static_cast<std::ptrdiff_t>(begin),
                                                                 items.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return section;
  };

  switch (mode) {
    case SortMode::frequency: {
      // The title stays unset, so rebuild() makes no header and nothing gets pinned in this order.
      ExpandedSectionData section;
      const auto& breakpoints = state.pageBreakpoints;
      for (std::size_t page = 0; page < breakpoints.size(); ++page) {
        const std::int64_t start = breakpoints[page];
        // A page runs up to the next breakpoint, the last one to the end of the list: breakpoints
        // 0, 5, 9 over 12 candidates give 0-4, 5-8 and 9-11.
        const std::int64_t end = page + 1 < breakpoints.size() ? breakpoints[page + 1] : count;
        // A page with impossible bounds is left out whole. The id holds the page number and not
        // the row's position, so scrollToCurrentPage() still finds the right row after a gap.
        if (start < 0 || start >= end || end > count) continue;
        ExpandedRow row{.id = "page-" + std::to_string(page), .page = static_cast<std::int64_t>(page), .items = {}};
        for (std::int64_t index = start; index < end; ++index) row.items.push_back(itemAt(index));
        // Pages are not packed by span as the other orders are: one page is one row, whatever its
        // spans add up to.
        section.rows.push_back(std::move(row));
      }
      return {section};
    }
    case SortMode::pinyin: {
      // Keys in code-point order, which is the byte order of UTF-8.
      std::map<std::string, std::vector<std::int64_t>> groups;
      for (std::int64_t index = 0; index < count; ++index) {
        groups[unicode_text::lowercased(candidates[static_cast<std::size_t>(index)].pinyin)].push_back(index);
      }
      std::vector<ExpandedSectionData> result;
      for (auto& [key, indices] : groups) {
        // Shorter texts come first, and the stable sort keeps the engine's order among equals:
        // character counts 2, 1, 2 at indices 0, 1, 2 give the order 1, 0, 2.
        std::stable_sort(indices.begin(), indices.end(), [&](std::int64_t a, std::int64_t b) {
          return unicode_text::characterCount(candidates[static_cast<std::size_t>(a)].text) <
                 unicode_text::characterCount(candidates[static_cast<std::size_t>(b)].text);
        });
        result.push_back(packed(key, indices));
      }
      return result;
    }
    case SortMode::language: {
      std::vector<std::int64_t> english;
      for (std::int64_t index = 0; index < count; ++index) {
        // This order is a filter as well: candidates not flagged as English do not appear in it.
        if (candidates[static_cast<std::size_t>(index)].isEnglish) english.push_back(index);
      }
      // No section at all, so that no header stands over an empty grid.
      if (english.empty()) return {};
      return {packed(localizedString("Group_English"), english)};
    }
  }
  return {};
}

void ExpandedDualLayerView::setState(ExpandedDualLayerState state) {
  const bool first = !hasState_;
  // Compared before state_ is overwritten by the move below.
  const bool pageMoved = !first && state.currentPage != state_.currentPage;
  state_ = std::move(state);
  hasState_ = true;
  rebuild();
  if (first) {
    // The first state jumps to its page at once, a later page change is animated, and any other
    // update leaves the offset as rebuild() kept it.
    scrollToCurrentPage(false);
  } else if (pageMoved) {
    scrollToCurrentPage(true);
  }
}

void ExpandedDualLayerView::setSortMode(SortMode mode) {
  // Runs before the early return, so the buttons agree with the mode in any case. The group is
  // exclusive: unchecking its checked button is ignored, and checking another one clears it, so
  // the order of the loop does not matter.
  for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(static_cast<SortMode>(i) == mode);
  if (mode == sortMode_) return;
  sortMode_ = mode;
  // The scroll offset is kept, limited to the new height; a change of order does not seek the
  // current page.
  if (hasState_) rebuild();
}

// The height of a line of a cell at a point size, whatever its weight.
int ExpandedDualLayerView::lineHeight(double points) {
  // The larger of the two weights counts, so a row keeps its height when the highlight makes a
  // line semibold. The floor of 25 is the minTextHeight that RowView gives its lines.
  const double regular = QFontMetricsF(panel_widgets::font(points)).height();
  const double semibold = QFontMetricsF(panel_widgets::font(points, QFont::DemiBold)).height();
  return std::max(25, static_cast<int>(std::ceil(std::max(regular, semibold)))) + CandidateLine::kUnderlineGap +
         CandidateLine::kUnderlineHeight;
}

// Rows and headers are placed by their computed heights, and a row's
// widgets are built only once it comes near the visible part.
void ExpandedDualLayerView::rebuild() {
  // Entries hold indices into sections_, so entries_ has to be refilled in this same call.
  sections_ = sections(state_, sortMode_, fontSize_);
  // Saved first, because setWidget() below sets the scroll bars back to 0.
  const int keptOffset = scrollArea_->verticalScrollBar()->value();
  // The old rows may hold the line whose click brought this state.
  if (QWidget* old = scrollArea_->takeWidget()) {
    // takeWidget() hands over ownership, so the old content is ours to delete. Left in place, it
    // would be deleted at once by setWidget().
    old->hide();
    old->deleteLater();
  }
  // The old entries point to widgets of the content just given up.
  entries_.clear();
  content_ = new QWidget;
  content_->setAutoFillBackground(false);

  const auto sizes = candidatePointSizes(fontSize_);
  const bool dual = state_.inputMode == InputMode::chinesePreview;
  const int chineseHeight = lineHeight(sizes.candidate);
  const int translationHeight = dual ? lineHeight(sizes.translation) : 0;
  // The 8 are the top and bottom margins of 4 in SectionHeaderView.
  const int headerHeight =
      static_cast<int>(std::ceil(QFontMetricsF(panel_widgets::font(13, QFont::Bold)).height())) + 8;
  const int width = kWidth - 2 * kMargin;
  // y is the top of the next entry: 8 above the first and 2 between neighbours. Two rows of 66 lie
  // at 8 and 76, y ends at 144, and the content is 144 - 2 + 8 = 150 high.
  int y = 8;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const ExpandedSectionData& section = sections_[s];
    if (section.title) {
      entries_.push_back({.id = section.id(), .isHeader = true, .section = s, .row = 0,
                          .geometry = QRect(kMargin, y, width, headerHeight)});
      y += headerHeight + 2;
    }
    for (std::size_t r = 0; r < section.rows.size(); ++r) {
      // The tallest cell sets the row's height, plus the row's margins of 3 above and below. With
      // lines of 30 and 28, a translated cell takes 58 and one with the blank 60, so the row is 66
      // high.
      int tallest = 0;
      for (const ExpandedItem& item : section.rows[r].items) {
        const int second = !dual ? 0 : item.translation.empty() ? 30 : translationHeight;
        tallest = std::max(tallest, chineseHeight + second);
      }
      const int height = tallest + 6;
      entries_.push_back({.id = section.rows[r].id, .isHeader = false, .section = s, .row = r,
                          .geometry = QRect(kMargin, y, width, height)});
      y += height + 2;
    }
  }
  const int contentHeight = (entries_.empty() ? y : y - 2) + 8;
  content_->setFixedSize(kWidth, contentHeight);
  // From here on the scroll bar may report changes, which run buildVisibleEntries(); entries_ and
  // content_ must be complete by now.
  scrollArea_->setWidget(content_);
  content_->show();
  // The range must fit the new content before the offset is restored, since setValue() limits the
  // value to the range.
  syncScrollRange();
  scrollArea_->verticalScrollBar()->setValue(keptOffset);
  // Called outright, because the bar sends valueChanged only when its value really changes, and an
  // offset that stays at 0 would leave the grid empty.
  buildVisibleEntries();
  updatePinnedHeader();
}

QWidget* ExpandedDualLayerView::build(Entry& entry) {
  // Built at most once per rebuild(), so callers may ask for the same entry again and get the same
  // widget.
  if (entry.widget) return entry.widget;
  const ExpandedSectionData& section = sections_[entry.section];
  if (entry.isHeader) {
    entry.widget = new SectionHeaderView(QString::fromStdString(section.title.value_or("")), content_);
  } else {
    entry.widget = new RowView(section.rows[entry.row], state_, fontSize_, content_);
  }
  entry.widget->setGeometry(entry.geometry);
  // A child added to a parent that is already visible stays hidden until it is shown.
  entry.widget->show();
  return entry.widget;
}

// What is on screen, with a screen's height of room on either side.
void ExpandedDualLayerView::buildVisibleEntries() {
  // With a visible height of 300 and an offset of 500, entries that touch 200 to 1100 are built.
  // Widgets that scroll out of this band are kept until the next rebuild().
  const int visible = scrollArea_->maximumViewportSize().height();
  const int top = scrollArea_->verticalScrollBar()->value() - visible;
  const int bottom = scrollArea_->verticalScrollBar()->value() + 2 * visible;
  for (Entry& entry : entries_) {
    if (entry.geometry.bottom() >= top && entry.geometry.top() <= bottom) build(entry);
  }
}

ExpandedDualLayerView::Entry* ExpandedDualLayerView::entry(const std::string& id, bool header) {
  // The kind is compared along with the id, so a section and a row with equal ids are not mixed
  // up. The pointer returned is good until the next rebuild().
  for (Entry& candidate : entries_) {
    if (candidate.isHeader == header && candidate.id == id) return &candidate;
  }
  return nullptr;
}

// The scroll area learns the content's height only when it is next laid
// out and shown; scrolling at once needs the range now.
void ExpandedDualLayerView::syncScrollRange() {
  // Settles the size of the scroll area first, as the visible height is read from it. Content of
  // 900 in 300 visible gives the range 0 to 600; shorter content gives 0 to 0.
  if (layout()) layout()->activate();
  const int visible = scrollArea_->maximumViewportSize().height();
  scrollArea_->verticalScrollBar()->setRange(0, std::max(0, content_->height() - visible));
}

void ExpandedDualLayerView::scrollToCurrentPage(bool animated) {
  // Stopped before the returns below, so an earlier animation does not run on towards a row of the
  // old layout.
  scroll_->stop();
  // Only the by-page order has page rows (a pinyin section may be titled
  // "page" all the same).
  if (sortMode_ != SortMode::frequency) return;
  const Entry* found = entry("page-" + std::to_string(state_.currentPage), false);
  // A page left out by sections() has no row, and the offset stays as it is.
  if (!found) return;
  const QRect target = found->geometry;
  syncScrollRange();
  const QScrollBar* bar = scrollArea_->verticalScrollBar();
  const int visible = scrollArea_->maximumViewportSize().height();
  // A row at 400 with height 66 in 300 visible goes to 400 + 33 - 150 = 283; near either end of
  // the content the limits of the bar win.
  if (!animated) {
    // Into the middle.
    scroll_->jumpTo(std::clamp(target.y() + target.height() / 2 - visible / 2, bar->minimum(), bar->maximum()));
    return;
  }
  scroll_->animateTo(AnimatedScroll::revealing(bar->value(), target.y(), target.height(), visible));
}

// The header of the section whose own header has scrolled above the top
// stays pinned there while its rows scroll under it.
void ExpandedDualLayerView::updatePinnedHeader() {
  const int offset = scrollArea_->verticalScrollBar()->value();
  const Entry* pinned = nullptr;
  // Entries run from top to bottom, so the last match is the nearest header above the edge. With
  // headers at 8, 90 and 300 and an offset of 100, the one at 90 is pinned; a header exactly at
  // the edge still shows itself.
  for (const Entry& candidate : entries_) {
    if (candidate.isHeader && candidate.geometry.y() < offset) pinned = &candidate;
  }
  auto* pinnedView = static_cast<SectionHeaderView*>(pinnedHeader_);
  if (!pinned) {
    pinnedView->hide();
    return;
  }
  pinnedView->setTitle(QString::fromStdString(sections_[pinned->section].title.value_or("")));
  // Takes the x and size of the real header, so the copy covers the same strip at the top of the
  // scroll area.
  pinnedView->setGeometry(kMargin, 0, pinned->geometry.width(), pinned->geometry.height());
  pinnedView->show();
  pinnedView->raise();
}

void ExpandedDualLayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The background and the collapse button lie outside the layouts and are placed by hand.
  background_->setGeometry(rect());
  if (QWidget* bar = collapseButton_->parentWidget()) {
    collapseButton_->move(bar->width() - collapseButton_->width(), (bar->height() - collapseButton_->height()) / 2);
    collapseButton_->raise();
  }
}

// Builds the row if scrolling has not done so yet; an unknown id gives null.
QWidget* ExpandedDualLayerView::row(const std::string& id) {
  Entry* found = entry(id, false);
  return found ? build(*found) : nullptr;
}

bool ExpandedDualLayerView::isRowTinted(const std::string& id) {
  // The cast holds because row() yields only entries that are not headers, and build() makes a
  // RowView for these. Null passes through it.
  const auto* view = static_cast<const RowView*>(row(id));
  return view && view->isCurrent();
}

// position counts the cells of the row, not its columns; outside the row the answer is null, as
// for the two line lookups below.
QWidget* ExpandedDualLayerView::cell(const std::string& rowId, int position) {
  const auto* view = static_cast<const RowView*>(row(rowId));
  if (!view || position < 0 || position >= static_cast<int>(view->cells().size())) return nullptr;
  return view->cells()[static_cast<std::size_t>(position)].widget;
}

CandidateLine* ExpandedDualLayerView::chineseLine(const std::string& rowId, int position) {
  const auto* view = static_cast<const RowView*>(row(rowId));
  if (!view || position < 0 || position >= static_cast<int>(view->cells().size())) return nullptr;
  return view->cells()[static_cast<std::size_t>(position)].chinese;
}

CandidateLine* ExpandedDualLayerView::translationLine(const std::string& rowId, int position) {
  const auto* view = static_cast<const RowView*>(row(rowId));
  if (!view || position < 0 || position >= static_cast<int>(view->cells().size())) return nullptr;
  return view->cells()[static_cast<std::size_t>(position)].translation;
}

QWidget* ExpandedDualLayerView::sectionHeader(const std::string& sectionId) {
  Entry* found = entry(sectionId, true);
  return found ? build(*found) : nullptr;
}

std::size_t ExpandedDualLayerView::builtRowCount() const {
  // Counts rows that have a widget; entries still waiting to come near the view are left out.
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const Entry& e) { return !e.isHeader && e.widget; }));
}

QAbstractButton* ExpandedDualLayerView::sortSegment(SortMode mode) const {
  const auto index = static_cast<std::size_t>(mode);
  return index < segments_.size() ? segments_[index] : nullptr;
}

int ExpandedDualLayerView::scrollOffset() const { return scrollArea_->verticalScrollBar()->value(); }

std::optional<int> ExpandedDualLayerView::scrollTarget() const {
  return scroll_->target();
}

QString ExpandedDualLayerView::pinnedTitle() const {
  // isVisibleTo() asks whether the header would show along with this view, so the title is right
  // even while the panel is not on screen.
  return pinnedHeader_->isVisibleTo(this) ? static_cast<SectionHeaderView*>(pinnedHeader_)->title() : QString();
}

}  // namespace mivela
