/*
 * Builds the shared parts of the panels: font, background, label, symbol and button. Labels and
 * symbols let mouse events through, so a click on one lands on the PlainButton around it. The
 * button runs onClick on release, not on press.
 */
#include "PanelWidgets.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/views/VisualEffectView.h"
#include "mivela/platform/SymbolImage.h"

namespace mivela::panel_widgets {

QFont font(double points, QFont::Weight weight) {
  QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // A pixel size, unlike a point size, doesn't vary with the screen's DPI. Fractions are rounded:
  // 13.5 becomes 14.
  result.setPixelSize(static_cast<int>(std::lround(points)));
  result.setWeight(weight);
  return withColorEmojiFallback(result);
}

VisualEffectView* popoverBackground(QWidget* panel, double cornerRadius) {
  panel->setAttribute(Qt::WA_TranslucentBackground);
  auto* background = new VisualEffectView({.material = VisualEffectMaterial::popover,
                                           .blendingMode = VisualEffectBlendingMode::behindWindow,
                                           .state = VisualEffectState::active,
                                           .cornerRadius = cornerRadius},
                                          panel);
  // Takes the panel's size as it is now, so a panel of fixed size should set it before this call.
  background->setGeometry(panel->rect());
  return background;
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap) {
  auto* result = new QLabel(text, parent);
  // Plain text keeps characters such as "<" in the content from being read as markup.
  result->setTextFormat(Qt::PlainText);
  result->setFont(font);
  QPalette palette = result->palette();
  palette.setColor(QPalette::WindowText, color);
  result->setPalette(palette);
  result->setWordWrap(wrap);
  result->setAttribute(Qt::WA_TransparentForMouseEvents);
  return result;
}

SymbolView::SymbolView(QString name, double side, QColor color, QSize box, QWidget* parent, bool tint)
    : QWidget(parent), name_(std::move(name)), side_(side), color_(color), box_(box), tint_(tint) {
  setFixedSize(box_);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(QString name, QColor color) {
  name_ = std::move(name);
  color_ = color;
  update();
}

void SymbolView::paintEvent(QPaintEvent*) {
  const QImage symbol = SymbolImage::render(name_, side_, color_, devicePixelRatioF(), tint_);
  QPainter painter(this);
  const double side = std::ceil(side_);
  painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

PlainButton::PlainButton(QWidget* parent) : QWidget(parent) { setCursor(Qt::ArrowCursor); }

void PlainButton::setPlate(QColor fill, double cornerRadius) {
  fill_ = fill;
  cornerRadius_ = cornerRadius;
  update();
}

void PlainButton::setPlateMargins(QMargins margins) {
  plateMargins_ = margins;
  update();
}

void PlainButton::paintEvent(QPaintEvent*) {
  // The default fill is transparent, so a button without a plate paints nothing but still takes
  // clicks.
  if (fill_.alpha() == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  // The margins shrink only the drawing: a 34 wide button with margins of 10 shows a 14 wide
  // plate, yet the whole 34 can be clicked.
  plate.addRoundedRect(QRectF(rect().marginsRemoved(plateMargins_)), cornerRadius_, cornerRadius_);
  painter.fillPath(plate, fill_);
}

// QWidget ignores a press by default, which would send it on to the parent, perhaps an outer
// button.
void PlainButton::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PlainButton::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Dragging out of the button before letting go cancels the click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The action may replace this button; it is deleted only later.
  if (onClick) onClick();
}

}  // namespace mivela::panel_widgets
