/*
 * Shows one page of candidates, each over its translation, as a sideways scrolling strip or as a
 * vertical list. Each setState, and once a state is present each real change of orientation or
 * font size, goes through rebuild, which discards the strip and makes new cells from state_,
 * isVertical_ and fontSize_. pageItems cuts the page out of the full list and cellValues finds
 * translations by global index, while highlight and scrolling use positions on the page. Clicks
 * and long presses leave through the weakly held handler.
 */
#include "mivela/ime/views/DualLayerCandidateBarView.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "mivela/ime/views/CandidateLine.h"
#include "AnimatedScroll.h"
#include "CandidateBarButtons.h"
#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/CandidatePaging.h"
#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/ime/views/VisualEffectView.h"

namespace mivela {
namespace {

constexpr int kTrailingRoom = 48;
constexpr int kButtonHeight = 60;

// A thin upright rule before the AI translation.
class Separator final : public QWidget {
 public:
  Separator(int height, QWidget* parent) : QWidget(parent) { setFixedSize(1, height); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QColor color = panel_colors::secondaryLabel();
    // Scales the alpha the colour already has instead of replacing it: 0.5 becomes 0.15.
    color.setAlphaF(color.alphaF() * 0.3f);
    QPainter(this).fillRect(rect(), color);
  }
};

}  // namespace

// One candidate: its text over its translation, and the AI translation.
class DualLayerCandidateBarView::Cell final : public QWidget {
 public:
  struct Values {
    CandidatePageItem item;
    DualCandidateCellValues text;
    CandidateFontSize fontSize;
    bool isHighlighted;
    ActiveLayer activeLayer;
    // Counted from 1, as it is the number drawn before the text.
    int indexInPage;
    bool isVertical;
  };

  Cell(const Values& values, std::weak_ptr<KeyboardActionHandler> handler, QWidget* parent)
      : QWidget(parent), candidate_(values.item.candidate), handler_(std::move(handler)) {
    setObjectName(QString::fromStdString(values.item.id()));
    const auto sizes = candidatePointSizes(values.fontSize);
    const bool vertical = values.isVertical;
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(4, vertical ? 2 : 4, 4, vertical ? 2 : 4);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    chinese_ = line(values, QString::fromStdString(candidate_.text), sizes.candidate, ActiveLayer::chinese);
    layout->addWidget(chinese_);
    // A blank widget of fixed height stands in for a missing translation, so the cell keeps a
    // second row. The AI translation is not looked at in this case; cellValues gives none without
    // an ordinary translation.
    if (values.text.translation.empty()) {
      placeholder_ = new QWidget(this);
      placeholder_->setFixedHeight(vertical ? 27 : 30);
      layout->addWidget(placeholder_);
    } else {
      auto* row = new QHBoxLayout;
      row->setSpacing(0);
      translation_ =
          line(values, QString::fromStdString(values.text.translation), sizes.translation, ActiveLayer::english);
      // In a vertical cell the translation and the AI text both have stretch 1 and divide the
      // row's width between them. In a horizontal cell each keeps its full text width, and the
      // stretch added at the end takes up any rest.
      row->addWidget(translation_, vertical ? 1 : 0, Qt::AlignVCenter);
      if (!values.text.aiTranslation.empty()) {
        row->addWidget(new Separator(static_cast<int>(sizes.translation), this), 0, Qt::AlignVCenter);
        ai_ = new CandidateLine({.text = QString::fromStdString(values.text.aiTranslation),
                                 .pointSize = sizes.translation,
                                 .layer = ActiveLayer::english,
                                 .hasNumberColumn = false,
                                 .textColor = panel_colors::secondaryLabel(),
                                 .hasUnderline = false,
                                 .minTextHeight = vertical ? 22 : 25,
                                 .fixedTextHeight = vertical,
                                 .keepsFullWidth = !vertical},
                                this);
        // The text is copied into the callback because values belongs to the caller and is gone by
        // the time of a click. Capturing this is sound, as the line is a child of the cell.
        ai_->onSelect = [this, text = values.text.aiTranslation](ActiveLayer) {
          if (auto handler = handler_.lock()) handler->selectAITranslation(candidate_, text);
        };
        ai_->onLongPress = [this](const std::string& text) { showDetail(text); };
        // Having no underline, this line is shorter than the translation beside it; aligning it to
        // the top brings the two texts level.
        row->addWidget(ai_, vertical ? 1 : 0, Qt::AlignTop);
      }
      if (!vertical) row->addStretch(1);
      layout->addLayout(row);
    }
    if (vertical) {
      // Vertical cells have one size whatever they contain, so long texts must shrink or be cut.
      // Horizontal cells take the size of their contents instead.
      setFixedSize(kVerticalWidth, kVerticalCellHeight);
    } else {
      layout->setSizeConstraint(QLayout::SetFixedSize);
    }
  }

  CandidateLine* chinese() const { return chinese_; }
  CandidateLine* translation() const { return translation_; }
  CandidateLine* ai() const { return ai_; }
  QWidget* placeholder() const { return placeholder_; }

 private:
  CandidateLine* line(const Values& values, const QString& text, double pointSize, ActiveLayer layer) {
    // The number needs only the active layer, while accent colour, weight and underline need the
    // highlight too. With the english layer active and the third cell highlighted, the second
    // cell's translation shows its number in the secondary colour and its chinese line shows none.
    const bool active = values.activeLayer == layer;
    const bool marked = values.isHighlighted && active;
    // The number column and underline space are reserved even when neither is drawn, so a moving
    // highlight does not push the texts about.
    auto* result = new CandidateLine(
        {.text = text,
         .pointSize = pointSize,
         .layer = layer,
         .hasNumberColumn = true,
         .number = QString::number(values.indexInPage) + QStringLiteral("."),
         .numberColor = marked ? panel_colors::accent() : panel_colors::secondaryLabel(),
         .numberVisible = active,
         .semibold = marked,
         .textColor = layer == ActiveLayer::chinese ? panel_colors::primaryLabel() : panel_colors::secondaryLabel(),
         .hasUnderline = true,
         .underlined = marked,
         .minTextHeight = values.isVertical ? 22 : 25,
         .fixedTextHeight = values.isVertical,
         .keepsFullWidth = !values.isVertical,
         .minimumScale = values.isVertical ? 0.7 : 1.0},
        this);
    // The line reports the layer it was made with, so a tap on the translation selects the
    // candidate as english, whichever layer is active. If the handler is gone, the tap does
    // nothing.
    result->onSelect = [this](ActiveLayer chosen) {
      if (auto handler = handler_.lock()) handler->selectCandidate(candidate_, chosen);
    };
    result->onLongPress = [this](const std::string& lineText) { showDetail(lineText); };
    return result;
  }

  void showDetail(const std::string& text) {
    if (auto handler = handler_.lock()) handler->showWordDetail(candidate_, text);
  }

  // A copy of its own, because a click may lead to setState, which replaces the candidate list
  // while this cell is still running its callback.
  const Candidate candidate_;
  const std::weak_ptr<KeyboardActionHandler> handler_;
  CandidateLine* chinese_ = nullptr;
  CandidateLine* translation_ = nullptr;
  CandidateLine* ai_ = nullptr;
  QWidget* placeholder_ = nullptr;
};

DualLayerCandidateBarView::DualLayerCandidateBarView(KeyboardSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  background_ = panel_widgets::popoverBackground(this, 16);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea QWidget { background: transparent; }"));

  // The getter reads state_ at each call, so the buttons made once here follow every later change
  // of handler.
  const CandidateBarButtons buttons = makeCandidateBarButtons(this, kButtonHeight, [this] { return state_.handler.lock(); });
  buttons_ = buttons.row;
  closeButton_ = buttons.close;
  expandButton_ = buttons.expand;

  // The scroll bar belongs to the scroll area and outlives each strip, so one animator serves all
  // rebuilds.
  scroll_ = new AnimatedScroll(scrollArea_->horizontalScrollBar(), kHighlightScrollMilliseconds, this);

  if (settings_) {
    isVertical_ = settings_->candidateBarOrientation.get() == CandidateBarOrientation::vertical;
    fontSize_ = settings_->candidateFontSize.get();
    // Told before the store holds the new value: take it from the call.
    orientationSubscription_ = settings_->candidateBarOrientation.subscribe([this](const CandidateBarOrientation& o) {
      const bool vertical = o == CandidateBarOrientation::vertical;
      // An unchanged value returns early, since a rebuild would replace every cell for nothing.
      if (vertical == isVertical_) return;
      isVertical_ = vertical;
      settingsChanged();
    });
    fontSizeSubscription_ = settings_->candidateFontSize.subscribe([this](const CandidateFontSize& size) {
      if (size == fontSize_) return;
      fontSize_ = size;
      settingsChanged();
    });
  }
  // Builds an empty strip from the default state, so that strip_ and the overlay exist before the
  // first setState. hasState_ stays false.
  rebuild();
}

DualLayerCandidateBarView::~DualLayerCandidateBarView() = default;

// Each breakpoint is the global index at which a page starts; a page ends where the next one
// starts, and the last page ends with the list. Breakpoints 0, 5, 9 with 12 candidates give
// indexes 5 to 8 for page 1 and 9 to 11 for page 2. A page number out of range gives an empty
// page.
std::vector<CandidatePageItem> DualLayerCandidateBarView::pageItems(const std::vector<Candidate>& candidates,
                                                                    std::int64_t currentPage,
                                                                    const std::vector<std::int64_t>& pageBreakpoints) {
  const auto pages = static_cast<std::int64_t>(pageBreakpoints.size());
  const auto count = static_cast<std::int64_t>(candidates.size());
  if (currentPage < 0 || currentPage >= pages) return {};
  const std::int64_t start = pageBreakpoints[static_cast<std::size_t>(currentPage)];
  const std::int64_t end = currentPage + 1 < pages ? pageBreakpoints[static_cast<std::size_t>(currentPage + 1)] : count;
  std::vector<CandidatePageItem> items;
  // Clamped at both ends because breakpoints and candidates are separate fields that may disagree:
  // a breakpoint past the list must not cause a read beyond it.
  for (std::int64_t index = std::max<std::int64_t>(start, 0); index < end && index < count; ++index) {
    items.push_back({.candidate = candidates[static_cast<std::size_t>(index)], .globalIdx = index});
  }
  return items;
}

DualCandidateCellValues DualLayerCandidateBarView::cellValues(
    const CandidatePageItem& item, const std::optional<TranslationLists>& translations,
    const std::optional<TranslationResult>& lastAITranslation) {
  DualCandidateCellValues values;
  // The lists are indexed by global index, not by position on the page. If there are fewer lists
  // than candidates, the later cells simply get no translation, and of each list only the first
  // entry is used.
  if (translations && item.globalIdx >= 0 && item.globalIdx < static_cast<std::int64_t>(translations->size())) {
    const auto& list = (*translations)[static_cast<std::size_t>(item.globalIdx)];
    if (!list.empty()) values.translation = list.front();
  }
  // Only the first candidate of the whole list can carry the AI translation. Matching the original
  // text keeps out a result that was made for other text, and a result equal to the ordinary
  // translation is dropped so that the same words do not appear twice.
  if (item.globalIdx == 0 && lastAITranslation && lastAITranslation->originalText == item.candidate.text &&
      !values.translation.empty() && lastAITranslation->translatedText != values.translation) {
    values.aiTranslation = lastAITranslation->translatedText;
  }
  return values;
}

void DualLayerCandidateBarView::setState(DualLayerCandidateBarState state) {
  // Compared before state_ is overwritten. The first state does not count as a move, so the bar
  // does not start out with a scroll animation.
  const bool highlightMoved = hasState_ && state.highlightedIndex != state_.highlightedIndex;
  state_ = std::move(state);
  hasState_ = true;
  rebuild();
  // The view follows the highlight sideways; a vertical page shows whole.
  if (highlightMoved && !isVertical_) scrollToCellAnimated(static_cast<int>(state_.highlightedIndex));
}

void DualLayerCandidateBarView::settingsChanged() {
  // Without a state there is nothing to redraw; the new setting is already stored and the first
  // setState will use it.
  if (hasState_) rebuild();
}

void DualLayerCandidateBarView::rebuild() {
  const int width = isVertical_ ? kVerticalWidth : kHorizontalWidth;
  const int height = isVertical_ ? static_cast<int>(std::lround(state_.verticalPanelHeight)) : kHorizontalHeight;
  // A negative panel height is treated as zero, since a widget cannot have a negative size.
  setFixedSize(width, std::max(0, height));

  // The old strip may hold the cell whose click brought this state.
  const int keptOffset = scrollArea_->horizontalScrollBar()->value();
  // takeWidget hands over ownership of the old strip. Left in place, it would be deleted at once
  // by setWidget below, not after the click has returned.
  if (QWidget* old = scrollArea_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // These pointers refer to children of the old strip and must not outlast it.
  cells_.clear();
  strip_ = new QWidget;
  strip_->setAutoFillBackground(false);
  if (isVertical_) {
    stripLayout_ = new QVBoxLayout(strip_);
    stripLayout_->setContentsMargins(0, 4, 0, 4);
    stripLayout_->setSpacing(2);
    stripLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  } else {
    stripLayout_ = new QHBoxLayout(strip_);
    // The buttons float over the strip, so the right margin of 48 lets the last cell scroll clear
    // of the expand button, which is 40 wide.
    stripLayout_->setContentsMargins(0, 0, kTrailingRoom, 0);
    stripLayout_->setSpacing(kCellSpacing);
    stripLayout_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  }
  const auto items = pageItems(state_.candidates, state_.currentPage, state_.pageBreakpoints);
  for (std::size_t position = 0; position < items.size(); ++position) {
    // highlightedIndex counts within the page. On a page starting at global index 5, a highlight
    // of 2 marks candidate 7, which is numbered 3.
    const Cell::Values values{.item = items[position],
                              .text = cellValues(items[position], state_.translations, state_.lastAITranslation),
                              .fontSize = fontSize_,
                              .isHighlighted = static_cast<std::int64_t>(position) == state_.highlightedIndex,
                              .activeLayer = state_.activeLayer,
                              .indexInPage = static_cast<int>(position) + 1,
                              .isVertical = isVertical_};
    auto* cell = new Cell(values, state_.handler, strip_);
    stripLayout_->addWidget(cell, 0, isVertical_ ? Qt::AlignLeft : Qt::AlignVCenter);
    cells_.push_back(cell);
  }
  if (isVertical_) {
    stripLayout_->addStretch(1);
    // A vertical strip is stretched to the viewport, and the stretch item above collects the
    // height left below the cells. A horizontal strip takes the width of its cells instead, so it
    // can exceed the viewport and be scrolled.
    scrollArea_->setWidgetResizable(true);
  } else {
    scrollArea_->setWidgetResizable(false);
    stripLayout_->setSizeConstraint(QLayout::SetFixedSize);
  }
  scrollArea_->setWidget(strip_);
  if (!isVertical_) {
    // Runs the layout now and not on a later event, because the scrolling that may follow in
    // setState reads the cells' positions and the strip's width.
    stripLayout_->activate();
    strip_->setFixedHeight(kHorizontalHeight);
    // The scroll position survives updates of the same bar.
    scrollArea_->horizontalScrollBar()->setValue(keptOffset);
  }
  // A widget given to a scroll area that is already visible stays hidden until it is shown
  // explicitly.
  strip_->show();
  layoutOverlay();
}

void DualLayerCandidateBarView::layoutOverlay() {
  background_->setGeometry(rect());
  scrollArea_->setGeometry(rect());
  buttons_->setVisible(!isVertical_);
  closeButton_->setVisible(state_.input.empty());
  // Must follow the visibility changes, as hidden buttons take no room in the row: it is 72 wide
  // with both buttons and 40 with expand alone. In a bar 400 wide it then starts at 328 or 360.
  buttons_->adjustSize();
  buttons_->move(width() - buttons_->width(), (height() - buttons_->height()) / 2);
  // The scroll area covers the whole bar, so the row has to lie above it to be seen and to get the
  // clicks.
  buttons_->raise();
}

void DualLayerCandidateBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutOverlay();
}

void DualLayerCandidateBarView::scrollToCellAnimated(int position) {
  // The position comes from the state's highlight, which may point past the cells of a short or
  // empty page.
  if (position < 0 || position >= cellCount()) return;
  QScrollBar* bar = scrollArea_->horizontalScrollBar();
  const QWidget* target = cells_[static_cast<std::size_t>(position)];
  const int visible = scrollArea_->viewport()->width();
  const int value = AnimatedScroll::revealing(bar->value(), target->x(), target->width(), visible);
  // The range of a strip laid out just now may not have reached the bar.
  bar->setRange(0, std::max(0, strip_->width() - visible));
  // Comes after the range is set, because a scroll bar clamps its value: a strip 900 wide in a
  // viewport of 600 can scroll to 300 at most.
  scroll_->animateTo(value);
}

// Null for a position off the page. The line accessors below rely on this test before they index
// cells_.
QWidget* DualLayerCandidateBarView::cell(int position) const {
  return position >= 0 && position < cellCount() ? cells_[static_cast<std::size_t>(position)] : nullptr;
}

CandidateLine* DualLayerCandidateBarView::chineseLine(int position) const {
  return cell(position) ? cells_[static_cast<std::size_t>(position)]->chinese() : nullptr;
}

// Also null for a cell without a translation, which has the placeholder instead.
CandidateLine* DualLayerCandidateBarView::translationLine(int position) const {
  return cell(position) ? cells_[static_cast<std::size_t>(position)]->translation() : nullptr;
}

CandidateLine* DualLayerCandidateBarView::aiTranslationLine(int position) const {
  return cell(position) ? cells_[static_cast<std::size_t>(position)]->ai() : nullptr;
}

QWidget* DualLayerCandidateBarView::translationPlaceholder(int position) const {
  return cell(position) ? cells_[static_cast<std::size_t>(position)]->placeholder() : nullptr;
}

PanelIconButton* DualLayerCandidateBarView::closeButton() const {
  // isVisibleTo leaves the bar's own visibility out of account, so the answer is right before the
  // bar is shown. It does count the row, which is hidden in the vertical layout.
  return closeButton_->isVisibleTo(this) ? closeButton_ : nullptr;
}

PanelIconButton* DualLayerCandidateBarView::expandButton() const {
  return expandButton_->isVisibleTo(this) ? expandButton_ : nullptr;
}

int DualLayerCandidateBarView::scrollOffset() const { return scrollArea_->horizontalScrollBar()->value(); }

std::optional<int> DualLayerCandidateBarView::scrollTarget() const {
  return scroll_->target();
}

}  // namespace mivela
