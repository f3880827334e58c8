/*
 * Draws a named symbol in the middle of a fixed-size button, with a stronger colour while it is
 * held down. A name without a symbol leaves the button blank.
 */
#include "mivela/ime/views/PanelIconButton.h"

#include <QImage>
#include <QPainter>
#include <cmath>

#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/platform/SymbolImage.h"

namespace mivela {

PanelIconButton::PanelIconButton(const QString& symbolName, double symbolSize, QSize box, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName), symbolSize_(symbolSize), box_(box) {
  setFixedSize(box_);
  // A click must not take the keyboard focus away from where it is.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

bool PanelIconButton::hasIcon() const { return SymbolImage::exists(symbolName_); }

void PanelIconButton::paintEvent(QPaintEvent*) {
  if (!hasIcon()) return;
  // Rounded up before centring: a 14.5 point symbol counts as 15.
  const int side = static_cast<int>(std::ceil(symbolSize_));
  const QImage symbol = SymbolImage::render(symbolName_, symbolSize_, panel_colors::secondaryLabel(isDown()),
                                                    devicePixelRatioF());
  QPainter painter(this);
  painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

}  // namespace mivela
