#pragma once
// The symbol set as icons of standard widgets (buttons, labels): one symbol
// in one colour, drawn by SymbolImage for the screen ratios 1 and 2. Main
// thread.

#include <QColor>
#include <QIcon>
#include <QString>

namespace mivela {

// `points` square; an unknown name gives a transparent icon.
QIcon symbolIcon(const QString& name, double points, const QColor& color);

}  // namespace mivela
