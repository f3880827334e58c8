#pragma once
// The layout that lines up a sentence's run widgets: left to right, wrapping
// at the available width, with forced line breaks and spaces that take no
// room at the start of a line. One arrangement is kept for the last width
// asked, so asking the height and then placing measures each widget once.
// Main thread, like every QLayout; owned by the widget it lays out.

#include <QLayout>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QWidget;

namespace mivela {

class SentenceFlow : public QLayout {
 public:
  // What the arrangement needs of one item. A line-break item is never
  // measured; its size is ignored.
  struct ItemDescription {
    bool lineBreak = false;
    bool collapsible = false;
    QSizeF idealSize = {};
  };
  struct Arrangement {
    QSizeF size = {};
    // One frame per item, in item order, relative to the top-left corner.
    std::vector<QRectF> frames = {};
  };

  // The frames and the total size for `width` (infinite: unlimited). A
  // pure function.
  static Arrangement arrange(const std::vector<ItemDescription>& items, qreal width, qreal lineSpacing);

  // The flags a run widget carries, read when the layout measures it.
  static void setLineBreak(QWidget& widget, bool lineBreak);
  static void setCollapsible(QWidget& widget, bool collapsible);

  explicit SentenceFlow(qreal lineSpacing, QWidget* parent = nullptr);
  ~SentenceFlow() override;

  qreal lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(qreal lineSpacing);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  // The size for an unlimited width.
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  void invalidate() override;

 private:
  // The arrangement for a content width, from the cache when it was made for it.
  const Arrangement& arrangement(qreal width) const;

  qreal lineSpacing_;
  std::vector<QLayoutItem*> items_;
  mutable std::optional<qreal> cachedWidth_;
  mutable Arrangement cached_;
};

}  // namespace mivela
