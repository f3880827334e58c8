// Shape-code (Wubi) lookup: typed letters cut into codes of up to four
// letters, and the words of a code from wubi_table. A "z" in a code stands
// for any one letter; a short code (three letters or fewer) also completes
// to the longer codes that begin with it.

#include "PinyinRepositoryText.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

constexpr std::size_t kCodeLength = 4;
constexpr std::size_t kMaxCompletedCodeLength = 3;
constexpr std::string_view kWubiSelect = "SELECT id, word, wubi, frequency FROM wubi_table WHERE ";

}  // namespace

WubiInputSplit PinyinRepository::splitWubiInput(std::string_view typed) {
  // Codes are ASCII letters; anything else typed (digits, blanks) is dropped.
  std::string letters;
  for (const char c : typed) {
    if (c >= 'a' && c <= 'z') letters.push_back(c);
    if (c >= 'A' && c <= 'Z') letters.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  WubiInputSplit split;
  std::size_t start = 0;
  while (letters.size() - start > kCodeLength) {
    split.completeCodes.push_back(letters.substr(start, kCodeLength));
    start += kCodeLength;
  }
  split.lastCode = letters.substr(start);
  return split;
}

void PinyinRepository::runWubiQuery(const std::string& sql, const DatabaseParameters& parameters,
                                    std::unordered_set<std::string>& seen, std::vector<Candidate>& results) {
  for (const auto& row : database()->query(sql, parameters)) {
    const auto id = row.integer("id");
    auto word = row.text("word");
    auto wubi = row.text("wubi");
    if (!id || !word || !wubi || !seen.insert(*word).second) continue;
    const auto length = static_cast<std::int64_t>(repository_text::scalarCount(*wubi));
    results.push_back(Candidate{
        .id = id,
        .text = std::move(*word),
        .pinyin = std::move(*wubi),
        .frequency = row.integer("frequency").value_or(1),
        .updatedAt = 0,
        .matchedLength = length,
        .isEnglish = false,
    });
  }
}

std::vector<Candidate> PinyinRepository::lookupWubi(std::string_view code, std::int64_t limit) {
  const std::string lower = repository_text::lowercased(code);
  std::vector<Candidate> results;
  // SQLite reads a negative LIMIT as no limit at all.
  if (lower.empty() || limit <= 0) return results;
  std::unordered_set<std::string> seen;
  const bool isShort = repository_text::scalarCount(lower) <= kMaxCompletedCodeLength;

  if (lower.find('z') != std::string::npos) {
    // The rest of the code matches literally.
    std::string pattern = SqlPattern::escapeGlob(lower);
    for (char& c : pattern) {
      if (c == 'z') c = '?';
    }
    if (isShort) pattern += '*';
    runWubiQuery(std::string(kWubiSelect) + "wubi GLOB ? ORDER BY LENGTH(wubi) ASC, frequency DESC LIMIT ?",
                 {pattern, limit}, seen, results);
    return results;
  }

  runWubiQuery(std::string(kWubiSelect) + "wubi = ? ORDER BY frequency DESC LIMIT ?", {lower, limit}, seen, results);
  const auto found = static_cast<std::int64_t>(results.size());
  if (isShort && found < limit) {
    runWubiQuery(std::string(kWubiSelect) +
                     "wubi LIKE ? ESCAPE '\\' ORDER BY LENGTH(wubi) ASC, frequency DESC LIMIT ?",
                 {SqlPattern::escapeLike(lower) + "%", limit - found}, seen, results);
  }
  return results;
}

}  // namespace mivela
