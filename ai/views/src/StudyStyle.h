#pragma once
// The look shared by the study views: the text styles as system fonts at
// their point sizes (one point a logical pixel), plain-text labels whose
// colour follows the palette (the primary text, the secondary and tertiary
// dimmings, or a tint), and the capsule and rounded plates the pages draw.
// Main thread.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QString>

#include <functional>

class QLayout;
class QPainter;
class QVBoxLayout;

namespace mivela::study_style {

enum class TextStyle { body, subheadline, footnote, caption };

QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

// The colour of a label, worked out from the palette it inherits.
using Shade = std::function<QColor(const QPalette&)>;
QColor primaryText(const QPalette& palette);
// `color` at `opacity` of its own alpha.
QColor withOpacity(QColor color, double opacity);

// A label that shows its text verbatim (never as HTML), wraps when asked,
// and takes its colour from `shade` whenever the inherited palette changes.
class ShadedLabel final : public QLabel {
 public:
  ShadedLabel(const QString& text, const QFont& font, Shade shade, QWidget* parent = nullptr);

  // The user can select and copy the text; clicks stop here.
  void setSelectable(bool selectable);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyShade();

  Shade shade_;
  bool applying_ = false;
};

ShadedLabel* label(const QString& text, TextStyle style, Shade shade, QWidget* parent, bool wrap = true);

// A column layout of `widget` without margins.
QVBoxLayout* column(QWidget* widget, int spacing);
// Removes every item of `layout`; its widgets are hidden and deleted later,
// since one of them may be the sender of the signal being handled.
void clearLayout(QLayout* layout);

// Fades `widget` in over about 0.2 s, the pages' short spring.
void fadeIn(QWidget& widget);

// Fills `rect` (in `painter`'s device) with a capsule or a rounded rectangle.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill);
void paintRoundedPlate(QPainter& painter, const QRectF& rect, double radius, const QColor& fill);

}  // namespace mivela::study_style
