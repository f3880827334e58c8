#pragma once
// The label colours of the panels' light appearance and the highlight of the
// chosen candidate. Main thread (QColor values).

#include <QColor>

#include "mivela/core/Color.h"

namespace mivela::panel_colors {

inline QColor primaryLabel() { return QColor(0, 0, 0, 217); }
inline QColor secondaryLabel(bool pressed = false) { return QColor(0, 0, 0, pressed ? 178 : 128); }

inline QColor qtColor(const Color& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

// The system's accent colour (the default blue), for numbers, underlines
// and links.
inline QColor accent() { return QColor(0, 122, 255); }

// "5288fc", built once.
inline const QColor& highlight() {
  static const QColor color = qtColor(Color::accentBlue());
  return color;
}

}  // namespace mivela::panel_colors
