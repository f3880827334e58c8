/*
 * Lays items out left to right and starts a new row when the next one no longer fits.
 * computeRows() does the breaking for both measuring and placing, so the height reported for a
 * width matches the rows that setGeometry() then makes at that width. Sizes come from each item's
 * size hint, with empty items left out before any row is formed.
 */
#include "mivela/ime/views/WrappingHStack.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mivela {

// Rows are half-open index ranges, filled greedily. With 100 available, spacing 8 and widths 40,
// 50 and 30, the first two make 98; the third would make 136, so it opens a second row.
std::vector<WrappingHStack::Row> WrappingHStack::computeRows(double availableWidth, const std::vector<QSizeF>& sizes,
                                                             double horizontalSpacing) {
  std::vector<Row> rows;
  std::size_t rowStart = 0;
  double width = 0;
  double height = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const QSizeF size = sizes[i];
    const double candidateWidth = width + size.width() + (i == 0 ? 0 : horizontalSpacing);
    // An item wider than the whole row still gets a row of its own, and an exact fit stays.
    if (i > rowStart && availableWidth < candidateWidth) {
      rows.push_back({.begin = rowStart, .end = i, .width = width, .height = height});
      rowStart = i;
      width = size.width();
      height = size.height();
    } else {
      width = candidateWidth;
      height = std::max(height, size.height());
    }
  }
  if (rowStart < sizes.size()) rows.push_back({.begin = rowStart, .end = sizes.size(), .width = width, .height = height});
  return rows;
}

QSizeF WrappingHStack::sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes,
                                    double horizontalSpacing, double verticalSpacing) {
  const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
  const auto rows = computeRows(available, sizes, horizontalSpacing);
  // Without this return, rows.size() - 1 would wrap round when there are no rows.
  if (rows.empty()) return {0, 0};
  double height = verticalSpacing * static_cast<double>(rows.size() - 1);
  double widest = 0;
  for (const Row& row : rows) {
    height += row.height;
    widest = std::max(widest, row.width);
  }
  return {std::min(available, widest), height};
}

WrappingHStack::WrappingHStack(double horizontalSpacing, double verticalSpacing, QWidget* parent)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; deleting a widget's item leaves the widget alive.
WrappingHStack::~WrappingHStack() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingHStack::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* WrappingHStack::itemAt(int index) const {
  return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* WrappingHStack::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

// When given, shown receives the items in step with the sizes, so one index serves both.
std::vector<QSizeF> WrappingHStack::idealSizes(std::vector<QLayoutItem*>* shown) const {
  std::vector<QSizeF> sizes;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    sizes.emplace_back(item->sizeHint());
    if (shown) shown->push_back(item);
  }
  return sizes;
}

int WrappingHStack::heightForWidth(int width) const {
  const QSizeF size = sizeThatFits(width, idealSizes(), horizontalSpacing_, verticalSpacing_);
  return static_cast<int>(std::ceil(size.height()));
}

QSize WrappingHStack::sizeHint() const {
  // No proposed width means infinite room, hence the hint is the size of a single row.
  const QSizeF size = sizeThatFits(std::nullopt, idealSizes(), horizontalSpacing_, verticalSpacing_);
  return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

// Any width will do: items that do not fit overflow their row.
QSize WrappingHStack::minimumSize() const { return {0, 0}; }

void WrappingHStack::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  std::vector<QLayoutItem*> shown;
  const auto sizes = idealSizes(&shown);
  double y = rect.top();
  for (const Row& row : computeRows(rect.width(), sizes, horizontalSpacing_)) {
    double x = rect.left();
    for (std::size_t i = row.begin; i < row.end; ++i) {
      const QSizeF size = sizes[i];
      // x and y stay fractional and are rounded only here, so rounding errors do not add up along
      // a row; sizes round up so that nothing is cut.
      shown[i]->setGeometry(QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                                  static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))));
      x += size.width() + horizontalSpacing_;
    }
    y += row.height + verticalSpacing_;
  }
}

}  // namespace mivela
