/*
 * Expands printf-like templates with typed arguments. One left-to-right scan copies ordinary text
 * and swaps each recognised placeholder for a string or a decimal integer. The argument comes from
 * an explicit position or from a running counter.
 */
#include "mivela/app/HostText.h"

namespace mivela {

namespace {

// ASCII digits alone, because the caller subtracts '0' to get the value.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString argumentText(const HostTextArgument& argument) {
  if (const auto* text = std::get_if<QString>(&argument)) return *text;
  return QString::number(std::get<std::int64_t>(argument));
}

}  // namespace

QString fillFormat(const QString& format, const std::vector<HostTextArgument>& arguments) {
  QString out;
  std::size_t next = 0;
  qsizetype i = 0;
  while (i < format.size()) {
    if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
      out += format[i++];
      continue;
    }
    if (format[i + 1] == QLatin1Char('%')) {
      out += QLatin1Char('%');
      i += 2;
      continue;
    }
    // Optional position ("2$"), then length modifiers, then the conversion.
    qsizetype j = i + 1;
    // "%2$@" gives position 2 and so index 1. "%5d" has no '$', so the scan goes back to the '5',
    // finds no conversion there and keeps the text as written.
    std::size_t position = 0;
    while (j < format.size() && isDigit(format[j])) position = position * 10 + (format[j++].unicode() - '0');
    bool positional = false;
    if (position > 0 && j < format.size() && format[j] == QLatin1Char('$')) {
      positional = true;
      ++j;
    } else {
      j = i + 1;
    }
    while (j < format.size() && (format[j] == QLatin1Char('l') || format[j] == QLatin1Char('h') ||
                                 format[j] == QLatin1Char('q') || format[j] == QLatin1Char('z'))) {
      ++j;
    }
    const bool known = j < format.size() && QStringLiteral("@diu").contains(format[j]);
    if (!known) {
      out += format[i++];
      continue;
    }
    // Positional placeholders leave the counter alone: "%2$@ %@" with a, b gives "b a".
    const std::size_t index = positional ? position - 1 : next++;
    if (index < arguments.size()) {
      out += argumentText(arguments[index]);
    } else {
      // A placeholder without an argument stays visible in the result.
      out += format.mid(i, j + 1 - i);
    }
    i = j + 1;
  }
  return out;
}

}  // namespace mivela
