/*
 * Builds the SQL that creates the lexicon database at its latest schema version, and derives
 * abbreviations from pinyin strings. latestStatements gathers the fixed statements and those built
 * for a named bigram model; createLatest runs them in one transaction. The builders keep no state
 * and return an empty string when the model name is not acceptable. The abbreviation code reads
 * UTF-8 through ICU, so a letter followed by combining marks still counts as one letter.
 */
#include "mivela/lexicon/LexiconSchema.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "mivela/lexicon/DatabaseManager.h"

namespace mivela {
namespace {

// The name becomes part of an SQL identifier, which cannot be bound as a parameter, so only a to z
// and underscore pass: "simplified" does, "Simplified" and the empty name do not.
bool isModelName(std::string_view variant) {
  return !variant.empty() && std::all_of(variant.begin(), variant.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
  });
}

// Appends the lower-cased code point at `i` of `text` and advances `i`.
void appendLowerCodePoint(std::string_view text, std::size_t& i, std::string& out) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte));
    ++i;
    return;
  }
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  auto index = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, index, length, c);
  // U8_NEXT gives a negative value for ill-formed bytes but still moves the index, so bad input
  // becomes U+FFFD and the caller's loop keeps advancing.
  if (c < 0) c = 0xFFFD;
  c = u_tolower(c);
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t written = 0;
  U8_APPEND_UNSAFE(buffer, written, c);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
  i = static_cast<std::size_t>(index);
}

// The first `letters` user-perceived letters of a syllable, lower-cased. A
// letter keeps the combining marks that follow it.
std::string leadingLetters(std::string_view syllable, int letters) {
  std::string out;
  std::size_t i = 0;
  for (int taken = 0; taken < letters && i < syllable.size(); ++taken) {
    appendLowerCodePoint(syllable, i, out);
    while (i < syllable.size()) {
      const auto* s = reinterpret_cast<const std::uint8_t*>(syllable.data());
      // Decodes on a copy of the index: `i` moves only once the code point proves to be a mark, so
      // a base letter or an ill-formed byte is left for the next round.
      auto index = static_cast<std::int32_t>(i);
      UChar32 c = 0;
      U8_NEXT(s, index, static_cast<std::int32_t>(syllable.size()), c);
      if (c < 0 || (U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) break;
      out.append(syllable.substr(i, static_cast<std::size_t>(index) - i));
      i = static_cast<std::size_t>(index);
    }
  }
  return out;
}

}  // namespace

std::string LexiconSchema::wordBigramModelTable(std::string_view variant) {
  if (!isModelName(variant)) return {};
  const std::string name = "word_bigram_" + std::string(variant);
  return "CREATE TABLE IF NOT EXISTS " + name +
         " (w1 TEXT PRIMARY KEY, total INTEGER NOT NULL, pairs BLOB NOT NULL) WITHOUT ROWID";
}

std::string LexiconSchema::wordBigramVocabTable(std::string_view variant) {
  if (!isModelName(variant)) return {};
  const std::string name = "word_bigram_vocab_" + std::string(variant);
  return "CREATE TABLE IF NOT EXISTS " + name + " (word TEXT PRIMARY KEY, id INTEGER NOT NULL) WITHOUT ROWID";
}

std::string LexiconSchema::wordBigramVocabIdIndex(std::string_view variant) {
  if (!isModelName(variant)) return {};
  const std::string table = "word_bigram_vocab_" + std::string(variant);
  return "CREATE INDEX IF NOT EXISTS idx_" + table + "_id ON " + table + " (id)";
}

// An index needs its table to exist, so a new index must come after its table here. The version
// statement stays last.
std::vector<std::string> LexiconSchema::latestStatements() {
  std::vector<std::string> statements;
  for (std::string_view statement : {
           kChineseTable, kEnglishTable, kCnEnMappingTable, kLearningTable,
           kChineseSyncAnchorIndex, kChineseWordIndex, kChineseWordTradIndex, kChineseUpdatedAtIndex,
           kStrokePartialIndex, kPinyinUpdateFreqIndex, kAbbrCoveringIndex, kCnEnMappingLiveIndex, kLearningLatestIndex,
           kSubEnglishTable, kSubEnglishSentenceTable, kEnglishPrefixIndexTable, kRareChineseTable,
           kQuickCangjieTable, kWubiTable, kWubiCodeIndex, kWubiWordIndex,
           kEnglishAssocTable, kEnglishAssocVocabTable, kEnglishAssocVocabIdIndex,
           kHanziToneTable, kRareToneTable,
           kWordCategoryMappingTable, kWordCategoryEnIdIndex, kWordCategoryTypeIndex, kWordCategoryTypeNumIndex,
           kUserUnigramTable, kUserBigramTable, kDailyProgressTable}) {
    statements.emplace_back(statement);
  }
  statements.push_back(wordBigramModelTable("simplified"));
  statements.push_back(wordBigramVocabTable("simplified"));
  statements.push_back(wordBigramVocabIdIndex("simplified"));
  for (std::string_view statement : kSupportingIndexes) statements.emplace_back(statement);
  statements.push_back("PRAGMA user_version = " + std::to_string(kLatestVersion));
  return statements;
}

// Stops at the first statement that fails and returns false to the transaction, so the version
// statement is not reached after a failure.
bool LexiconSchema::createLatest(DatabaseManager& database) {
  const auto statements = latestStatements();
  return database.transaction([&] {
    for (const auto& statement : statements) {
      if (!database.execute(statement)) return false;
    }
    return true;
  });
}

// Splits at spaces only. For example, "zhong guo" gives "zhg": the first syllable starts with
// "zh", which is kept whole, and the second adds just "g".
std::string LexiconSchema::pinyinAbbreviation(std::string_view pinyin) {
  std::string abbreviation;
  std::size_t start = 0;
  while (start < pinyin.size()) {
    std::size_t end = pinyin.find(' ', start);
    if (end == std::string_view::npos) end = pinyin.size();
    const auto syllable = pinyin.substr(start, end - start);
    start = end + 1;
    // Leading or repeated spaces give empty syllables, which add nothing.
    if (syllable.empty()) continue;
    const std::string head = leadingLetters(syllable, 2);
    const bool retroflex = head == "zh" || head == "ch" || head == "sh";
    abbreviation += retroflex ? head : leadingLetters(syllable, 1);
  }
  return abbreviation;
}

}  // namespace mivela
