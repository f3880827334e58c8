/*
 * Looks up Cangjie and Sucheng codes in two database tables, a quick one and an optional rare one,
 * and raises the frequency of a given candidate. A lookup runs an exact and a prefix query, turns
 * the rows into entries, orders and deduplicates them, and converts them to candidates. Each
 * candidate carries its code and a table marker in its pinyin field; bumpShapeFrequency later
 * reads that marker to find the table to update. The marker format must therefore stay the same on
 * both sides.
 */
#include "ShapeLexicon.h"

#include <algorithm>
#include <unordered_set>

#include "mivela/platform/UnicodeText.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SqlPattern.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::string_view kQuickMarker = "quick";
constexpr std::string_view kRareMarker = "rare";

std::string_view codeColumn(ShapeCodeScheme scheme) {
  return scheme == ShapeCodeScheme::sucheng ? "sucheng" : "cangjie";
}

// Counts characters rather than bytes, so code lengths compare with the typed input character by
// character.
std::int64_t characterCount(std::string_view text) {
  return static_cast<std::int64_t>(unicode_text::characters(text).size());
}

// Rows without an integer id, a text or a code are skipped.
void appendRows(const std::vector<DatabaseRow>& rows, ShapeLexicon::Source source, std::vector<ShapeLexicon>& out) {
  for (const auto& row : rows) {
    const auto id = row.integer("id");
    auto text = row.text("text");
    auto code = row.text("code");
    if (!id || !text || !code) continue;
    ShapeLexicon entry;
    entry.id = *id;
    entry.text = std::move(*text);
    entry.complex = characterCount(*code);
    entry.input = std::move(*code);
    // A missing frequency counts as 1, the same base that the rare update in bumpShapeFrequency
    // starts from.
    entry.frequency = row.integer("frequency").value_or(1);
    // The rare query selects no translation column, so it is read for quick rows alone.
    if (source == ShapeLexicon::Source::quick) entry.translation = row.text("translation");
    entry.source = source;
    out.push_back(std::move(entry));
  }
}

// The pieces of a candidate's pinyin between "|", empty ones dropped.
std::vector<std::string_view> markerPieces(std::string_view pinyin) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // "ab|quick" gives "ab" and "quick". Without a further "|", `end` is the text's size, so `start`
  // moves one past it and the loop stops; an empty pinyin gives no pieces.
  while (start <= pinyin.size()) {
    const auto end = std::min(pinyin.find('|', start), pinyin.size());
    if (end > start) pieces.push_back(pinyin.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

ShapeLexiconStage::ShapeLexiconStage(PinyinRepository* repository, std::shared_ptr<UserDefaults> defaults)
    : repository_(repository), defaults_(std::move(defaults)) {}

bool ShapeLexiconStage::isRareEnabled() const {
  return defaults_ && defaults_->boolForKey(KeyboardSettingsKeys::isRareEnabled);
}

CandidateList ShapeLexiconStage::lookupCangjie(std::string_view code) {
  return lookupShapeCode(
      code, [this](std::string_view c) { return cangjieExactMatches(c); },
      [this](std::string_view c) { return cangjiePrefixMatches(c); });
}

CandidateList ShapeLexiconStage::lookupSucheng(std::string_view code) {
  return lookupShapeCode(
      code, [this](std::string_view c) { return suchengExactMatches(c); },
      [this](std::string_view c) { return suchengPrefixMatches(c); });
}

// Exact matches come first in query order, quick rows before rare ones whatever their frequency.
// Longer codes follow, shortest first and then by falling frequency, with both tables merged.
CandidateList ShapeLexiconStage::lookupShapeCode(std::string_view code, const MatchOperation& exact,
                                                 const MatchOperation& prefix) {
  auto entries = exact(code);
  // The prefix pattern also matches the code itself, so exact rows come back here a second time;
  // uniqueByText drops the repeats.
  auto longer = prefix(code);
  // Stable: rows that tie keep quick before rare, each in query order.
  std::stable_sort(longer.begin(), longer.end(), [](const ShapeLexicon& a, const ShapeLexicon& b) {
    if (a.complex != b.complex) return a.complex < b.complex;
    return a.frequency > b.frequency;
  });
  entries.insert(entries.end(), std::make_move_iterator(longer.begin()), std::make_move_iterator(longer.end()));
  return candidatesFromShapeLexicons(uniqueByText(entries));
}

std::vector<ShapeLexicon> ShapeLexiconStage::cangjieExactMatches(std::string_view code) {
  return exactMatches(ShapeCodeScheme::cangjie, code);
}
std::vector<ShapeLexicon> ShapeLexiconStage::cangjiePrefixMatches(std::string_view code) {
  return prefixMatches(ShapeCodeScheme::cangjie, code);
}
std::vector<ShapeLexicon> ShapeLexiconStage::suchengExactMatches(std::string_view code) {
  return exactMatches(ShapeCodeScheme::sucheng, code);
}
std::vector<ShapeLexicon> ShapeLexiconStage::suchengPrefixMatches(std::string_view code) {
  return prefixMatches(ShapeCodeScheme::sucheng, code);
}

std::vector<ShapeLexicon> ShapeLexiconStage::exactMatches(ShapeCodeScheme scheme, std::string_view code) {
  return matches(scheme, code, false);
}
std::vector<ShapeLexicon> ShapeLexiconStage::prefixMatches(ShapeCodeScheme scheme, std::string_view code) {
  return matches(scheme, code, true);
}

// Shared by all four match methods. Without a repository the result is empty, so a lookup then
// gives an empty list.
std::vector<ShapeLexicon> ShapeLexiconStage::matches(ShapeCodeScheme scheme, std::string_view code, bool prefix) {
  std::vector<ShapeLexicon> result;
  if (!repository_) return result;
  const std::string lowered = unicode_text::lowercased(code);
  // Column names cannot be bound as SQL parameters, so they are spliced in, chosen from fixed
  // literals.
  const std::string column(codeColumn(scheme));
  const std::string word(repository_->chineseOutputMode() == ChineseOutputMode::traditional ? "word_trad"
                                                                                            : "word_simp");
  // The typed code is a bound value; in a prefix pattern its own "%" and "_"
  // match only themselves.
  const std::string condition = prefix ? column + " LIKE ? ESCAPE '\\'" : column + " = ?";
  // The order matters together with the limit: it decides which rows survive when more than
  // kRowLimit match. Shorter codes are kept first, then frequent ones.
  const std::string order = prefix ? " ORDER BY LENGTH(" + column + ") ASC, frequency DESC LIMIT ?"
                                   : " ORDER BY frequency DESC LIMIT ?";
  const std::string lengthColumn = prefix ? ", LENGTH(" + column + ") AS code_length" : "";
  // The "%" is added after escaping, so it alone acts as the wildcard: "ab" is bound as "ab%".
  const DatabaseValue bound = prefix ? DatabaseValue(SqlPattern::escapeLike(lowered) + "%") : DatabaseValue(lowered);
  auto& database = *repository_->database();

  appendRows(database.query("SELECT id, " + word + " AS text, " + column + " AS code, frequency, translation" +
                                lengthColumn + " FROM quickcangjie WHERE " + condition + order,
                            {bound, kRowLimit}),
             ShapeLexicon::Source::quick, result);
  // The rare table has its own row limit, so with it enabled a single call can return up to twice
  // kRowLimit rows. Its one `word` column serves both output modes.
  if (isRareEnabled()) {
    appendRows(database.query("SELECT id, word AS text, " + column + " AS code, frequency" + lengthColumn +
                                  " FROM rare_chinese_table WHERE " + condition + order,
                              {bound, kRowLimit}),
               ShapeLexicon::Source::rare, result);
  }
  return result;
}

std::vector<ShapeLexicon> ShapeLexiconStage::uniqueByText(const std::vector<ShapeLexicon>& entries) {
  std::unordered_set<ShapeLexicon, ShapeLexiconHash> seen;
  std::vector<ShapeLexicon> result;
  for (const auto& entry : entries) {
    // The first of several equal entries wins, so callers must pass entries in their final order.
    if (seen.insert(entry).second) result.push_back(entry);
  }
  return result;
}

CandidateList ShapeLexiconStage::candidatesFromShapeLexicons(const std::vector<ShapeLexicon>& entries) {
  CandidateList list;
  for (const auto& entry : entries) {
    const auto marker = entry.source == ShapeLexicon::Source::rare ? kRareMarker : kQuickMarker;
    CandidateList::Translations translations;
    if (entry.translation && !entry.translation->empty()) translations.push_back(*entry.translation);
    // A quick row with code "ab" gets the pinyin "ab|quick" and a matched length of 2. The length
    // is that of the row's full code, so for a prefix match it can exceed what was typed.
    list.append(Candidate{.id = entry.id,
                          .text = entry.text,
                          .pinyin = entry.input + "|" + std::string(marker),
                          .frequency = entry.frequency,
                          .updatedAt = 0,
                          .matchedLength = characterCount(entry.input),
                          .isEnglish = false},
                std::move(translations));
  }
  return list;
}

void ShapeLexiconStage::bumpShapeFrequency(const Candidate& candidate) {
  if (!candidate.id || !repository_) return;
  const auto pieces = markerPieces(candidate.pinyin);
  // A pinyin without a second piece is treated as a quick entry; a marker that is neither of the
  // two updates nothing.
  const auto marker = pieces.size() < 2 ? kQuickMarker : pieces[1];
  auto& database = *repository_->database();
  if (marker == kQuickMarker) {
    // One use lifts the word above the whole table: with a highest frequency of 120 it becomes
    // 121. Either script may match, since the candidate's text depends on the output mode at
    // lookup. Checking the text beside the id leaves a row holding another word untouched.
    database.execute(
        "UPDATE quickcangjie SET frequency = (SELECT MAX(frequency) FROM quickcangjie) + 1 "
        "WHERE id = ? AND (word_simp = ? OR word_trad = ?)",
        {*candidate.id, candidate.text, candidate.text});
  } else if (marker == kRareMarker) {
    // Rare words rise by a fixed step from their own frequency instead of jumping to the top; a
    // NULL frequency starts at 1.
    database.execute(
        "UPDATE rare_chinese_table SET frequency = COALESCE(frequency, 1) + ? WHERE id = ? AND word = ?",
        {kRareFrequencyBoost, *candidate.id, candidate.text});
  }
}

}  // namespace mivela
