/*
 * Makes a QIcon from a named symbol, rendered at scales 1 and 2 so that high-density screens have
 * a larger pixmap to use.
 */
#include "mivela/ime/views/SymbolIcon.h"

#include <QPixmap>

#include "PanelWidgets.h"

namespace mivela {

bool hasSymbolIcon(const QString& name) { return panel_widgets::hasSymbol(name); }

QIcon symbolIcon(const QString& name, double points, const QColor& color) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(QPixmap::fromImage(panel_widgets::renderSymbol(name, points, color, ratio)));
  }
  return icon;
}

}  // namespace mivela
