#include "mivela/ime/views/PanelIconButton.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "PanelColors.h"

namespace mivela {
namespace {

QString resourcePath(const QString& name) { return QStringLiteral(":/mivela/icons/") + name + QStringLiteral(".svg"); }

}  // namespace

PanelIconButton::PanelIconButton(const QString& symbolName, double symbolSize, QSize box, QWidget* parent)
    : QAbstractButton(parent), symbolName_(symbolName), symbolSize_(symbolSize), box_(box) {
  setFixedSize(box_);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
}

bool PanelIconButton::hasIcon() const { return QSvgRenderer(resourcePath(symbolName_)).isValid(); }

void PanelIconButton::paintEvent(QPaintEvent*) {
  QSvgRenderer renderer(resourcePath(symbolName_));
  if (!renderer.isValid()) return;
  const qreal ratio = devicePixelRatioF();
  const int side = static_cast<int>(std::ceil(symbolSize_));
  // Drawn in black, then tinted: the icon's own colour is only its shape.
  QImage symbol(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
  symbol.setDevicePixelRatio(ratio);
  symbol.fill(Qt::transparent);
  {
    QPainter iconPainter(&symbol);
    iconPainter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&iconPainter, QRectF(0, 0, side, side));
    iconPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    iconPainter.fillRect(QRectF(0, 0, side, side), panel_colors::secondaryLabel(isDown()));
  }
  QPainter painter(this);
  painter.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), symbol);
}

}  // namespace mivela
