#pragma once
// Building blocks of the vocabulary and history pages: borderless symbol
// buttons with a tooltip and an accessible name, the centred empty state of
// a list, labels in the secondary colour and a label that shows at most a
// number of lines. Main thread.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>

namespace mivela::page_widgets {

// The secondary label colour of the palette.
QColor secondaryColor(const QWidget& widget);

// A borderless button showing `symbol` at `points` in `color` (the text
// colour when invalid); `tooltip` is also its accessible name. The symbol's
// name is kept in the "symbol" property.
QToolButton* symbolButton(const QString& symbol, double points, const QString& tooltip, QWidget* parent,
                          QColor color = QColor());
// Changes the symbol and colour of a button made by symbolButton.
void setButtonSymbol(QToolButton* button, const QString& symbol, double points, QColor color);

// A label in the palette's secondary colour at `points` (0: the default
// size), plain text.
QLabel* secondaryLabel(const QString& text, double points, QWidget* parent);

// A label in caption size and the secondary colour.
QLabel* captionLabel(const QString& text, QWidget* parent);

// Takes every item out of `layout`; widgets are hidden and deleted later, so
// that a widget's own action may have started the change.
void clearLayout(QLayout* layout);

// The empty state of a list: the symbol at 34 points, half transparent,
// over the text, both in the secondary colour, centred in all free space.
QWidget* emptyState(const QString& symbol, const QString& text, QWidget* parent);

// A label that shows its text on at most `maxLines` lines of its width, the
// last one cut with an ellipsis.
class LineLimitedLabel final : public QLabel {
 public:
  LineLimitedLabel(QString text, int maxLines, QWidget* parent = nullptr);

  const QString& fullText() const { return fullText_; }
  int maxLines() const { return maxLines_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();

  const QString fullText_;
  const int maxLines_;
};

}  // namespace mivela::page_widgets
