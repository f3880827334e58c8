/*
 * Places items one after another along a line, like the words of a paragraph, and wraps when the
 * next one no longer fits. The geometry comes from arrange, which works on plain descriptions;
 * arrangement gathers those from the live items and remembers the result for one width. Height
 * queries, the size hint and the final placement all go through that cache. Breaks and spaces are
 * marked by dynamic properties on the widgets themselves.
 */
#include "mivela/ai/views/SentenceFlow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mivela {
namespace {

constexpr const char* kLineBreakProperty = "SentenceFlowLineBreak";
constexpr const char* kCollapsibleProperty = "SentenceFlowCollapsible";

bool flag(const QLayoutItem* item, const char* name) {
  // An item without a widget, such as a spacer or a nested layout, can carry no mark; a property
  // that was not set reads as false.
  const QWidget* widget = item->widget();
  return widget != nullptr && widget->property(name).toBool();
}

// Rounds up so that a fractional size is not cut short: 20.2 becomes 21.
int ceiling(qreal value) { return static_cast<int>(std::ceil(value)); }

}  // namespace

// With width 100 and spacing 4, items of 60x20, a collapsible 5x20 and 50x20 land at x 0, x 60
// and, since 65 + 50 exceeds 100, at x 0, y 24; the size is 60x44. Every item yields exactly one
// frame, in order, because setGeometry pairs them by index.
SentenceFlow::Arrangement SentenceFlow::arrange(const std::vector<ItemDescription>& items, qreal width,
                                                qreal lineSpacing) {
  Arrangement result;
  result.frames.reserve(items.size());
  qreal x = 0;
  qreal y = 0;
  qreal lineHeight = 0;
  qreal used = 0;
  for (const auto& item : items) {
    if (item.lineBreak) {
      // The break takes an empty frame to keep the indexes in step. On a line without items the
      // height is 0, so a second break in a row moves down by the spacing alone.
      result.frames.emplace_back(x, y, 0, 0);
      y += lineSpacing + lineHeight;
      x = 0;
      lineHeight = 0;
      continue;
    }
    const qreal itemWidth = item.idealSize.width();
    const qreal itemHeight = item.idealSize.height();
    if (item.collapsible) {
      // A space never wraps the line and never widens the reported size.
      if (x == 0) {
        result.frames.emplace_back(0, y, 0, 0);
      } else {
        result.frames.emplace_back(x, y, itemWidth, itemHeight);
        x += itemWidth;
        lineHeight = std::max(lineHeight, itemHeight);
      }
      continue;
    }
    // Without the x > 0 test, an item wider than the line would move down even from the line's
    // start and leave a gap above it.
    if (x > 0 && x + itemWidth > width) {
      y += lineSpacing + lineHeight;
      x = 0;
      lineHeight = 0;
    }
    result.frames.emplace_back(x, y, itemWidth, itemHeight);
    x += itemWidth;
    lineHeight = std::max(lineHeight, itemHeight);
    used = std::max(used, std::min(width, x));
  }
  result.size = QSizeF(used, y + lineHeight);
  return result;
}

void SentenceFlow::setLineBreak(QWidget& widget, bool lineBreak) { widget.setProperty(kLineBreakProperty, lineBreak); }

void SentenceFlow::setCollapsible(QWidget& widget, bool collapsible) {
  widget.setProperty(kCollapsibleProperty, collapsible);
}

SentenceFlow::SentenceFlow(qreal lineSpacing, QWidget* parent) : QLayout(parent), lineSpacing_(lineSpacing) {}

void SentenceFlow::setLineSpacing(qreal lineSpacing) {
  if (lineSpacing == lineSpacing_) return;
  lineSpacing_ = lineSpacing;
  invalidate();
}

SentenceFlow::~SentenceFlow() {
  for (QLayoutItem* item : items_) delete item;
}

// The layout owns the item from here on, and the destructor deletes it unless takeAt has handed it
// back to a caller.
void SentenceFlow::addItem(QLayoutItem* item) {
  items_.push_back(item);
  cachedWidth_.reset();
  invalidate();
}

int SentenceFlow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* SentenceFlow::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* SentenceFlow::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  cachedWidth_.reset();
  invalidate();
  return item;
}

Qt::Orientations SentenceFlow::expandingDirections() const { return {}; }

bool SentenceFlow::hasHeightForWidth() const { return true; }

int SentenceFlow::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const qreal content = std::max(0, width - margins.left() - margins.right());
  return ceiling(arrangement(content).size.height()) + margins.top() + margins.bottom();
}

QSize SentenceFlow::sizeHint() const {
  const QMargins margins = contentsMargins();
  // At infinite width only the marked breaks start a new line, so the hint is as wide as the
  // longest unwrapped line.
  const QSizeF size = arrangement(std::numeric_limits<qreal>::infinity()).size;
  return {ceiling(size.width()) + margins.left() + margins.right(),
          ceiling(size.height()) + margins.top() + margins.bottom()};
}

// Only the margins are required, so a parent may make the layout narrower than its longest item.
QSize SentenceFlow::minimumSize() const {
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

void SentenceFlow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect content = rect.marginsRemoved(contentsMargins());
  // The reference points into the cache, which a call for another width overwrites.
  const Arrangement& arranged = arrangement(content.width());
  for (std::size_t k = 0; k < items_.size() && k < arranged.frames.size(); ++k) {
    const QRectF& frame = arranged.frames[k];
    const QRect placed(content.topLeft() + QPoint(qRound(frame.x()), qRound(frame.y())),
                       QSize(ceiling(frame.width()), ceiling(frame.height())));
    // A widget gets its frame as it is: the item's own placement would
    // measure it again to bound it by its size policy.
    if (QWidget* widget = items_[k]->widget()) {
      widget->setGeometry(placed);
    } else {
      items_[k]->setGeometry(placed);
    }
  }
}

void SentenceFlow::invalidate() {
  // A widget's size hint may have changed.
  cachedWidth_.reset();
  QLayout::invalidate();
}

const SentenceFlow::Arrangement& SentenceFlow::arrangement(qreal width) const {
  // An empty cachedWidth_ equals no width, so resetting it is enough to force a new calculation.
  if (cachedWidth_ == width) return cached_;
  std::vector<ItemDescription> descriptions;
  descriptions.reserve(items_.size());
  for (const QLayoutItem* item : items_) {
    ItemDescription description{.lineBreak = flag(item, kLineBreakProperty),
                                .collapsible = flag(item, kCollapsibleProperty)};
    const QWidget* widget = item->widget();
    // The test is isHidden, not isVisible: children of a window that is not shown yet are
    // invisible but must still be measured.
    if (!description.lineBreak && !(widget != nullptr && widget->isHidden())) {
      description.idealSize = widget != nullptr ? widget->sizeHint() : item->sizeHint();
    }
    descriptions.push_back(description);
  }
  cached_ = arrange(descriptions, width, lineSpacing_);
  cachedWidth_ = width;
  return cached_;
}

}  // namespace mivela
