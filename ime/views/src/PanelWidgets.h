#pragma once
// Small building blocks of the result panels: the system font at a point
// size, a label of a fixed style, a
// symbol view and a plain button that is any row of children on a rounded
// plate. Main thread.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

namespace mivela {
class VisualEffectView;
}

namespace mivela::panel_widgets {

// The system font at `points` (one point a logical pixel) and `weight`.
QFont font(double points, QFont::Weight weight = QFont::Normal);

// Makes `panel` see-through and lays the popover-material background, with
// corners of `cornerRadius`, over the whole of it; the panel keeps it sized.
VisualEffectView* popoverBackground(QWidget* panel, double cornerRadius);

// A one-line or wrapping label in a font and colour; hits pass through it.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false);

// A symbol drawn in the middle of a fixed box.
class SymbolView final : public QWidget {
 public:
  SymbolView(QString name, double side, QColor color, QSize box, QWidget* parent = nullptr, bool tint = true);
  void setSymbol(QString name, QColor color);
  const QString& symbolName() const { return name_; }
  QSize sizeHint() const override { return box_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  const double side_;
  QColor color_;
  const QSize box_;
  const bool tint_;
};

// A plain-style button: its children (laid out by the caller) on a rounded
// plate of `fill`; a click anywhere inside calls onClick.
class PlainButton final : public QWidget {
 public:
  explicit PlainButton(QWidget* parent = nullptr);

  void setPlate(QColor fill, double cornerRadius);
  // Where the plate is drawn, inside the widget's rectangle.
  void setPlateMargins(QMargins margins);
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor fill_ = Qt::transparent;
  double cornerRadius_ = 0;
  QMargins plateMargins_;
};

}  // namespace mivela::panel_widgets
