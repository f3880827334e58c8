#pragma once
// A layout that places its items left to right at their ideal sizes and
// starts a new row when the next item would not fit the width; an item is
// never split or shrunk, so one wider than the width gets a row of its own
// and overflows it. Items are top-aligned in their row and rows are
// left-aligned. The row computation is pure (computeRows) and runs afresh
// for every size query and placement. Main thread, like every Qt layout;
// owned by the widget it lays out.

#include <QLayout>
#include <QList>
#include <QSizeF>
#include <cstddef>
#include <optional>
#include <vector>

namespace mivela {

class WrappingHStack final : public QLayout {
 public:
  struct Row {
    // Half-open range of item indices.
    std::size_t begin = 0;
    std::size_t end = 0;
    // The items' widths plus the gaps between them.
    double width = 0;
    // The tallest item of the row.
    double height = 0;

    friend bool operator==(const Row&, const Row&) = default;
  };

  // The rows of items of the ideal `sizes` in `availableWidth`: an item
  // joins the current row unless the row holds one already and the width
  // would be exceeded (strictly). No items give no rows.
  static std::vector<Row> computeRows(double availableWidth, const std::vector<QSizeF>& sizes,
                                      double horizontalSpacing);
  // The size the items take for a proposed width (nothing: unlimited, one
  // row): the rows' heights plus the gaps, and the smaller of the width and
  // the widest row. 0 x 0 without items.
  static QSizeF sizeThatFits(std::optional<double> proposedWidth, const std::vector<QSizeF>& sizes,
                             double horizontalSpacing, double verticalSpacing);

  WrappingHStack(double horizontalSpacing, double verticalSpacing, QWidget* parent = nullptr);
  ~WrappingHStack() override;

  double horizontalSpacing() const { return horizontalSpacing_; }
  double verticalSpacing() const { return verticalSpacing_; }

  // ---- QLayout ----
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // The ideal sizes of the visible items, and which items they are.
  std::vector<QSizeF> idealSizes(std::vector<QLayoutItem*>* shown = nullptr) const;

  const double horizontalSpacing_;
  const double verticalSpacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace mivela
