/*
 * Builds an icon from two renderings of one symbol, so that Qt can pick the pixmap that suits the
 * screen's pixel ratio.
 */
#include "mivela/platform/SymbolIcon.h"

#include <QPixmap>

#include "mivela/platform/SymbolImage.h"

namespace mivela {

bool hasSymbolIcon(const QString& name) { return SymbolImage::exists(name); }

QIcon symbolIcon(const QString& name, double points, const QColor& color) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(QPixmap::fromImage(SymbolImage::render(name, points, color, ratio)));
  }
  return icon;
}

}  // namespace mivela
