#pragma once
// The program's own symbol set: small monochrome SVG icons named as the
// system symbols they stand in for ("xmark", "chevron.down"), bundled in
// this library's resources as ":/mivela/icons/<name>.svg" and drawn here for
// every window (the panels of the input method and the host's pages). Main
// thread, like all painting.

#include <QColor>
#include <QImage>
#include <QString>

namespace mivela {

class SymbolImage {
 public:
  // Whether the symbol's resource exists and reads as SVG.
  static bool exists(const QString& name);
  // The symbol `name`, `side` points square at `ratio` device pixels per
  // point; with `tint` its shape filled in `color`, else in its own colours.
  // An unknown name gives a transparent image.
  static QImage render(const QString& name, double side, const QColor& color, qreal ratio, bool tint = true);
};

}  // namespace mivela
