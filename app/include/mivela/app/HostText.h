#pragma once
// The text of a localisation key in the interface language, for widgets.

#include <QString>

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "mivela/core/Localization.h"

namespace mivela {

inline QString hostText(std::string_view key) { return QString::fromStdString(localizedString(key)); }

// One argument of a format text: a text or an integer.
using HostTextArgument = std::variant<QString, std::int64_t>;

// Fills a format's placeholders with `arguments`: "%@" and the integer forms
// ("%d", "%i", "%ld", "%lld", "%u", ...) take the next argument in order,
// "%2$@" or "%1$lld" the argument of that position (from 1); "%%" is a
// percent sign. A placeholder without an argument stays as written.
QString fillFormat(const QString& format, const std::vector<HostTextArgument>& arguments);

// A format key filled with its arguments by position.
inline QString hostText(std::string_view key, const std::vector<HostTextArgument>& arguments) {
  return fillFormat(hostText(key), arguments);
}

// A format key filled with one text argument.
inline QString hostText(std::string_view key, const QString& argument) {
  return hostText(key, std::vector<HostTextArgument>{argument});
}

}  // namespace mivela
