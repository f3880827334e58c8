#pragma once
// Our symbol icons (SymbolImage, the set every window draws)
// for the standard widgets of the pages: an icon of a symbol in one colour.
// Main thread.

#include <QColor>
#include <QIcon>
#include <QString>

namespace mivela {

// Whether the symbol's resource exists and reads as SVG.
bool hasSymbolIcon(const QString& name);
// The symbol's shape filled in `color`, `points` square, drawn for the
// screen ratios 1 and 2. An unknown name gives a transparent icon.
QIcon symbolIcon(const QString& name, double points, const QColor& color);

}  // namespace mivela
