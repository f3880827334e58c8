/*
 * Reads the system's name and version from an os-release file and compares versions. The
 * constructor parses the file into a key and value map, picks the first usable name, and stores a
 * version only when the text starts with a number. A missing version is thus distinct from version
 * 0, and isOperatingSystemAtLeast() depends on that difference.
 */
#include "mivela/platform/SystemInfo.h"

#include <charconv>
#include <fstream>
#include <map>

namespace mivela {
namespace fs = std::filesystem;
namespace {

// One os-release value: unquoted, or in single or double quotes, where a
// backslash keeps the next character as it is.
std::string unquote(std::string_view value) {
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
    return std::string(value);
  }
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // Escapes count only in double quotes, and the bound keeps the closing quote from being taken
    // as an escaped character. Inside double quotes, a\"b becomes a"b.
    if (value[i] == '\\' && value.front() == '"' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

std::map<std::string, std::string> readOsRelease(const fs::path& file) {
  std::map<std::string, std::string> values;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first equals sign, so a value may contain more of them. A repeated key keeps
    // its last value.
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    values[line.substr(0, equals)] = unquote(std::string_view(line).substr(equals + 1));
  }
  return values;
}

// from_chars takes a minus but no plus, so one plus is removed by hand: "+5" gives 5, while "+-5",
// "5a", an empty piece and an overflowing number give nothing.
std::optional<std::int64_t> wholeInteger(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '-') return std::nullopt;
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return number;
}

}  // namespace

SystemInfo::SystemInfo(const fs::path& osReleaseFile) {
  const auto values = readOsRelease(osReleaseFile);
  for (const char* key : {"PRETTY_NAME", "NAME", "ID"}) {
    if (const auto found = values.find(key); found != values.end() && !found->second.empty()) {
      name_ = found->second;
      break;
    }
  }
  if (const auto found = values.find("VERSION_ID"); found != values.end()) {
    const std::string& text = found->second;
    const auto firstPiece = std::string_view(text).substr(0, text.find('.'));
    // "22.04" is stored as 22, 4, 0; a text such as "rolling" leaves the version unset.
    if (wholeInteger(firstPiece)) version_ = versionFromText(text);
  }
}

SystemInfo SystemInfo::current() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::error_code error;
    // The first file that exists is used alone; the two are not merged.
    if (fs::exists(file, error)) return SystemInfo(file);
  }
  return SystemInfo();
}

bool SystemInfo::isOperatingSystemAtLeast(const Version& required) const {
  // An unknown version passes any requirement.
  return !version_ || *version_ >= required;
}

std::vector<std::int64_t> SystemInfo::versionNumbers(std::string_view dotted) {
  std::vector<std::int64_t> numbers;
  while (true) {
    const auto dot = dotted.find('.');
    const auto piece = dotted.substr(0, dot);
    // Empty pieces vanish but unreadable ones count as 0: "1..2" gives 1, 2 and "1.x.3" gives 1,
    // 0, 3.
    if (!piece.empty()) numbers.push_back(wholeInteger(piece).value_or(0));
    if (dot == std::string_view::npos) break;
    dotted.remove_prefix(dot + 1);
  }
  return numbers;
}

SystemInfo::Version SystemInfo::versionFromText(std::string_view dotted) {
  const auto numbers = versionNumbers(dotted);
  const auto at = [&](std::size_t i) { return i < numbers.size() ? numbers[i] : 0; };
  return {.major = at(0), .minor = at(1), .patch = at(2)};
}

}  // namespace mivela
