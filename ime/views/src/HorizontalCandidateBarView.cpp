/*
 * Shows one page of candidates as a row of cells that scrolls sideways, with buttons lying over
 * its right end. setState() stores the state, and rebuildCells() replaces the cells with those of
 * pageItems() for the current page. It then scrolls back to the first cell for new input or a new
 * page, or reveals the highlighted cell if only the highlight moved. The cells must be laid out
 * before that scrolling, which reads their positions. A cell tells click from long press itself
 * and reports through callbacks, which go on to the handler held weakly in the state.
 */
#include "mivela/ime/views/HorizontalCandidateBarView.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "AnimatedScroll.h"
#include "CandidateBarButtons.h"
#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/ime/views/VisualEffectView.h"

namespace mivela {
namespace {

constexpr int kCellPadding = 2;
constexpr int kContentPadding = 6;
constexpr int kNumberWidth = 14;
constexpr double kNumberPointSize = 11;
constexpr double kHighlightRadius = 16;
constexpr int kStripLeading = 4;
// The buttons cover the right end of the view; this room after the last cell lets it be scrolled
// further left.
constexpr int kStripTrailing = 48;

}  // namespace

// One candidate of the page: its number, its text, the highlight, and the
// click and long-press gestures.
class HorizontalCandidateBarView::Cell final : public QWidget {
 public:
  Cell(int offset, Candidate candidate, bool highlighted, double pointSize, QWidget* parent)
      : QWidget(parent),
        offset_(offset),
        candidate_(std::move(candidate)),
        text_(QString::fromStdString(candidate_.text)),
        number_(QString::number(offset + 1) + QStringLiteral(".")),
        highlighted_(highlighted),
        textFont_(candidateFont(pointSize, QFont::Normal)),
        numberFont_(candidateFont(kNumberPointSize, QFont::Bold)) {
    // Rounded up so the text is not cut. The fixed parts add 14 for the number, 12 for the content
    // padding and 4 for the cell padding: a text 40 wide makes a cell of 70.
    const double textWidth = std::ceil(QFontMetricsF(textFont_).horizontalAdvance(text_));
    setFixedSize(static_cast<int>(textWidth) + kNumberWidth + 2 * kContentPadding + 2 * kCellPadding, kHeight);
    longPress_.setSingleShot(true);
    longPress_.setInterval(kLongPressMilliseconds);
    QObject::connect(&longPress_, &QTimer::timeout, this, [this] {
      // Remembered until the next press, so that letting go after a long press does not count as a
      // click too.
      longPressFired_ = true;
      if (onLongPress) onLongPress(candidate_);
    });
  }

  std::function<void(const Candidate&)> onTap;
  std::function<void(const Candidate&)> onLongPress;

  const QString& text() const { return text_; }
  const QString& number() const { return number_; }
  bool isHighlighted() const { return highlighted_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(rect()).adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
    if (highlighted_) {
      QPainterPath pill;
      pill.addRoundedRect(box, kHighlightRadius, kHighlightRadius);
      painter.fillPath(pill, panel_colors::highlight());
    }
    const QRectF content = box.adjusted(kContentPadding, 0, -kContentPadding, 0);
    painter.setFont(numberFont_);
    painter.setPen(highlighted_ ? QColor(Qt::white) : panel_colors::secondaryLabel());
    painter.drawText(QRectF(content.left(), content.top(), kNumberWidth, content.height()), Qt::AlignCenter,
                     number_);
    painter.setFont(textFont_);
    painter.setPen(highlighted_ ? QColor(Qt::white) : panel_colors::primaryLabel());
    // Starts after the number's column, which has the same fixed width in each cell whatever the
    // number.
    painter.drawText(content.adjusted(kNumberWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text_);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressAt_ = event->position();
    pressed_ = true;
    // Cleared for each press, or one long press would block the clicks after it.
    longPressFired_ = false;
    longPress_.start();
    event->accept();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressed_) return;
    const QPointF moved = event->position() - pressAt_;
    // The straight distance from the press counts: 3 across and 4 down is 5. Once past the limit
    // the gesture is over, and moving back does not revive it.
    if (std::hypot(moved.x(), moved.y()) > kLongPressSlop) {
      // Too far for a press or a click.
      pressed_ = false;
      longPress_.stop();
    }
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    // Worked out before the flags are reset. A click needs a press that stayed within the slop,
    // did not become a long press, and ends inside the cell.
    const bool tapped = pressed_ && !longPressFired_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    longPress_.stop();
    event->accept();
    // The action may replace the bar's cells; this cell is only deleted later.
    if (tapped && onTap) onTap(candidate_);
  }

 private:
  const int offset_;
  // Has to stay above text_, which is initialised from it: members are initialised in the order of
  // their declaration.
  const Candidate candidate_;
  const QString text_;
  const QString number_;
  const bool highlighted_;
  const QFont textFont_;
  const QFont numberFont_;
  QTimer longPress_;
  QPointF pressAt_;
  bool pressed_ = false;
  bool longPressFired_ = false;
};

HorizontalCandidateBarView::HorizontalCandidateBarView(KeyboardSettingsStore* settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  setFixedSize(kWidth, kHeight);
  background_ = panel_widgets::popoverBackground(this, 18);

  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setWidgetResizable(false);
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  scrollArea_->setAutoFillBackground(false);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget { background: transparent; }"));
  scrollArea_->setGeometry(rect());

  // Created without a parent; setWidget() below hands it to the scroll area.
  strip_ = new QWidget;
  strip_->setAutoFillBackground(false);
  stripLayout_ = new QHBoxLayout(strip_);
  stripLayout_->setContentsMargins(kStripLeading, 0, kStripTrailing, 0);
  stripLayout_->setSpacing(kCellSpacing);
  stripLayout_->setSizeConstraint(QLayout::SetFixedSize);
  stripLayout_->setAlignment(Qt::AlignVCenter);
  scrollArea_->setWidget(strip_);

  // The buttons get a function and not a handler, so each use looks up the handler of the state
  // then current.
  const CandidateBarButtons buttons = makeCandidateBarButtons(this, kHeight, [this] { return state_.handler.lock(); });
  buttons_ = buttons.row;
  closeButton_ = buttons.close;
  expandButton_ = buttons.expand;

  scroll_ = new AnimatedScroll(scrollArea_->horizontalScrollBar(), kHighlightScrollMilliseconds, this);

  if (settings_) {
    fontSizeSubscription_ = settings_->candidateFontSize.subscribe([this](const CandidateFontSize& size) {
      const double points = pointSize(size);
      if (points == textPointSize_) return;
      textPointSize_ = points;
      // Before the first setState() there are no cells, and the new size just waits for them.
      if (hasShownState_) rebuildCells();
    });
  }
  layoutButtons();
}

HorizontalCandidateBarView::~HorizontalCandidateBarView() = default;

std::vector<Candidate> HorizontalCandidateBarView::pageItems(const std::vector<Candidate>& candidates,
                                                             std::int64_t currentPage,
                                                             const std::vector<std::int64_t>& pageBreakpoints) {
  // With breakpoints 0, 5, 9 and 12 candidates, page 1 gives items 5 to 8, and page 2, the last,
  // runs to the end with 9 to 11. A page outside the breakpoints gives none.
  const auto pages = static_cast<std::int64_t>(pageBreakpoints.size());
  if (currentPage < 0 || currentPage >= pages) return {};
  const std::int64_t start = pageBreakpoints[static_cast<std::size_t>(currentPage)];
  const std::int64_t end = currentPage + 1 < pages ? pageBreakpoints[static_cast<std::size_t>(currentPage + 1)]
                                                   : static_cast<std::int64_t>(candidates.size());
  if (end <= start) return {};
  std::vector<Candidate> items;
  // Bounds that reach outside the list are cut to it, so a page can come out shorter than its
  // breakpoints say.
  for (std::int64_t index = std::max<std::int64_t>(start, 0); index < end; ++index) {
    if (index >= static_cast<std::int64_t>(candidates.size())) break;
    items.push_back(candidates[static_cast<std::size_t>(index)]);
  }
  return items;
}

double HorizontalCandidateBarView::pointSize(CandidateFontSize size) {
  // The names are not the sizes: size16 gives 20, while 16 belongs to small.
  switch (size) {
    case CandidateFontSize::small: return 16;
    case CandidateFontSize::medium: return 18;
    case CandidateFontSize::large: return 24;
    case CandidateFontSize::size14: return 14;
    case CandidateFontSize::size16: return 20;
  }
  return 20;
}

double HorizontalCandidateBarView::pointSizeForRawValue(std::int64_t rawValue) {
  const auto size = candidateFontSizeFromRawValue(rawValue);
  // An unknown stored value gets 20, the same as size16.
  return size ? pointSize(*size) : 20;
}

QFont HorizontalCandidateBarView::candidateFont(double pointSize, int weight) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // The size is set in pixels, rounded to a whole number, so the text does not grow with the
  // screen's point-to-pixel ratio.
  font.setPixelSize(static_cast<int>(std::lround(pointSize)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return withColorEmojiFallback(font);
}

void HorizontalCandidateBarView::setState(HorizontalCandidateBarState state) {
  const bool first = !hasShownState_;
  // The comparisons need the old state and so come before the move.
  const bool inputChanged = !first && state.input != state_.input;
  const bool pageChanged = !first && state.currentPage != state_.currentPage;
  const bool highlightChanged = !first && state.highlightedIndex != state_.highlightedIndex;
  state_ = std::move(state);
  hasShownState_ = true;
  rebuildCells();
  layoutButtons();
  // A new page or new typing starts at the first cell; a moved highlight
  // scrolls just enough to show its cell.
  if (first || inputChanged || pageChanged) {
    scrollToFirstCell();
  } else if (highlightChanged) {
    // Reached only when input and page stayed the same; a highlight that moves along with a new
    // page is not scrolled to.
    scrollToCellAnimated(static_cast<int>(state_.highlightedIndex));
  }
}

void HorizontalCandidateBarView::rebuildCells() {
  for (Cell* cell : cells_) {
    stripLayout_->removeWidget(cell);
    // Hidden at once, as the deletion waits for the event loop and the old cell would show beside
    // the new ones until then.
    cell->hide();
    // A cell may be inside its own click handler now.
    cell->deleteLater();
  }
  cells_.clear();
  const auto items = pageItems(state_.candidates, state_.currentPage, state_.pageBreakpoints);
  for (std::size_t offset = 0; offset < items.size(); ++offset) {
    // highlightedIndex counts within the page, as offset does; a value outside the page highlights
    // nothing.
    const bool highlighted = static_cast<std::int64_t>(offset) == state_.highlightedIndex;
    auto* cell = new Cell(static_cast<int>(offset), items[offset], highlighted, textPointSize_, strip_);
    cell->onTap = [this](const Candidate& candidate) { choose(candidate); };
    cell->onLongPress = [this](const Candidate& candidate) { showDetail(candidate); };
    stripLayout_->addWidget(cell, 0, Qt::AlignVCenter);
    // At once: the layout would show it only on the next turn of the loop.
    cell->show();
    cells_.push_back(cell);
  }
  // Laid out now, so that scrolling finds the cells where they will be.
  stripLayout_->activate();
  strip_->adjustSize();
  // Set after adjustSize(), so the strip has the bar's full height even when the page has no
  // cells.
  strip_->setFixedHeight(kHeight);
}

void HorizontalCandidateBarView::layoutButtons() {
  // The close button shows only while there is no input. This changes the width of the row, so the
  // row is resized before it is moved to the right edge.
  closeButton_->setVisible(state_.input.empty());
  buttons_->adjustSize();
  buttons_->move(width() - buttons_->width(), 0);
  // Keeps the buttons above the scroll area, which fills the whole bar beneath them.
  buttons_->raise();
}

void HorizontalCandidateBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  background_->setGeometry(rect());
  scrollArea_->setGeometry(rect());
  layoutButtons();
}

void HorizontalCandidateBarView::scrollToFirstCell() {
  // When all cells fit, the maximum is 0 and the strip stays at 0 even though its first cell
  // starts after the leading margin.
  const QScrollBar* bar = scrollArea_->horizontalScrollBar();
  // The first cell's leading edge at the leading edge of the strip's view.
  scroll_->jumpTo(cells_.empty() ? 0 : std::min(cells_.front()->x(), bar->maximum()));
}

void HorizontalCandidateBarView::scrollToCellAnimated(int offset) {
  // Covers a highlight outside the page, for which there is no cell to show.
  if (offset < 0 || offset >= static_cast<int>(cells_.size())) return;
  const QWidget* target = cells_[static_cast<std::size_t>(offset)];
  scroll_->animateTo(AnimatedScroll::revealing(scrollOffset(), target->x(), target->width(),
                                               scrollArea_->viewport()->width()));
}

void HorizontalCandidateBarView::choose(const Candidate& candidate) {
  // The bar shows one text per candidate, so a choice is always reported for the Chinese layer. If
  // the handler is gone, nothing happens.
  if (auto handler = state_.handler.lock()) handler->selectCandidate(candidate, ActiveLayer::chinese);
}

void HorizontalCandidateBarView::showDetail(const Candidate& candidate) {
  if (auto handler = state_.handler.lock()) handler->showWordDetail(candidate, candidate.text);
}

int HorizontalCandidateBarView::cellCount() const { return static_cast<int>(cells_.size()); }

QWidget* HorizontalCandidateBarView::cell(int offset) const {
  // Null outside the page. The three lookups below use this as their range check before they index
  // cells_.
  return offset >= 0 && offset < cellCount() ? cells_[static_cast<std::size_t>(offset)] : nullptr;
}

QString HorizontalCandidateBarView::cellText(int offset) const {
  return cell(offset) ? cells_[static_cast<std::size_t>(offset)]->text() : QString();
}

QString HorizontalCandidateBarView::cellNumber(int offset) const {
  return cell(offset) ? cells_[static_cast<std::size_t>(offset)]->number() : QString();
}

bool HorizontalCandidateBarView::isCellHighlighted(int offset) const {
  return cell(offset) && cells_[static_cast<std::size_t>(offset)]->isHighlighted();
}

PanelIconButton* HorizontalCandidateBarView::closeButton() const {
  // Null while the button is hidden by layoutButtons(). isVisibleTo() leaves out whether the bar
  // itself is on screen.
  return closeButton_->isVisibleTo(this) ? closeButton_ : nullptr;
}

int HorizontalCandidateBarView::scrollOffset() const { return scrollArea_->horizontalScrollBar()->value(); }

std::optional<int> HorizontalCandidateBarView::scrollTarget() const {
  return scroll_->target();
}

}  // namespace mivela
