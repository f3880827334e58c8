/*
 * Splits an entry at slashes, drops whole glosses by how they start, then strips notes and splits
 * the rest at semicolons. The single-word list is a filter over that cleaned result, so both
 * follow the same rules.
 */
#include "CedictGlosses.h"

#include <algorithm>
#include <array>

#include "TextUtil.h"

namespace mivela::data {
namespace {

// Compared with lower-cased text, so entries must be lower case. The blank in "see " keeps glosses
// such as "seed".
constexpr std::array<std::string_view, 12> kSkippedStarts = {
    "cl:", "variant of", "old variant of", "see ", "used in", "surname", "abbr.", "abbr ",
    "also written", "erhua variant", "japanese variant", "(onom.)"};
constexpr std::array<std::string_view, 4> kDroppedStarts = {"to ", "a ", "an ", "the "};

std::string removeNotes(std::string_view gloss) {
  std::string out;
  int depth = 0;
  for (const char c : gloss) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && depth > 0) {
      // One depth serves both bracket kinds. A closing bracket with nothing open is kept as text,
      // and an opening one never closed drops the rest.
      --depth;
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool isWord(std::string_view text) {
  if (text.empty()) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(text.front()) || !letter(text.back())) return false;
  return std::all_of(text.begin(), text.end(), [&](char c) { return letter(c) || c == '\'' || c == '-'; });
}

}  // namespace

std::vector<std::string> cleanGlosses(std::string_view glosses) {
  std::vector<std::string> out;
  for (const std::string_view part : split(glosses, '/')) {
    const std::string lowered = asciiLower(trim(part));
    // Tested before the notes are removed, since "(onom.)" would otherwise be gone already.
    if (std::any_of(kSkippedStarts.begin(), kSkippedStarts.end(),
                    [&](std::string_view s) { return startsWith(lowered, s); })) {
      continue;
    }
    const std::string withoutNotes = removeNotes(part);
    for (const std::string_view piece : split(withoutNotes, ';')) {
      std::string_view gloss = trim(piece);
      for (const std::string_view drop : kDroppedStarts) {
        if (startsWith(asciiLower(gloss.substr(0, drop.size())), drop)) {
          gloss = trim(gloss.substr(drop.size()));
          // At most one start is dropped: "to the point" becomes "the point".
          break;
        }
      }
      if (!gloss.empty()) out.emplace_back(gloss);
    }
  }
  return out;
}

std::vector<std::string> singleWordGlosses(std::string_view glosses) {
  std::vector<std::string> out;
  for (std::string& gloss : cleanGlosses(glosses)) {
    // The comparison is case-sensitive, so "China" and "china" both stay.
    if (isWord(gloss) && std::find(out.begin(), out.end(), gloss) == out.end()) out.push_back(std::move(gloss));
  }
  return out;
}

}  // namespace mivela::data
