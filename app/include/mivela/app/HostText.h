#pragma once
// The text of a localisation key in the interface language, for widgets.

#include <QString>

#include <string_view>

#include "mivela/core/Localization.h"

namespace mivela {

inline QString hostText(std::string_view key) { return QString::fromStdString(localizedString(key)); }

// A format key filled with one text argument at its "%@".
inline QString hostText(std::string_view key, const QString& argument) {
  QString format = hostText(key);
  const auto slot = format.indexOf(QStringLiteral("%@"));
  if (slot >= 0) format.replace(slot, 2, argument);
  return format;
}

}  // namespace mivela
