// The Chinese candidate lookups of PinyinRepository. Each is one statement on
// chinese_table whose text depends only on the output mode (and the number of
// abbreviation variants), so the statement cache reuses it across keystrokes.
// Tombstoned rows (is_deleted = 1) never appear: a deletion waiting for the
// cloud push must not keep showing the word.

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

// Turns pinyin or its abbreviation into candidates by assembling a SELECT from shared pieces: a
// head for the output mode, a condition, and an order with a limit. The plain lookups run it
// directly, while those with translations add a correlated subquery and go through
// translatedLookup. Typed text is always bound as a parameter, so the order of the values must
// match the question marks in the assembled text. englishWordsForPinyin goes the other way and
// returns English words with the Chinese word as their translation.
constexpr std::size_t kMaxAbbreviationVariants = 8;

// The same order in two spellings: this one for the bare table, the next for statements where the
// rows are named c. Change them together, or the outer order of a limited lookup will no longer
// match the one that chose its rows.
constexpr std::string_view kRecentFirst = " ORDER BY updated_at DESC, frequency DESC";
constexpr std::string_view kRecentFirstC = " ORDER BY c.updated_at DESC, c.frequency DESC";

// The English word of the newest live mapping of chinese_table row c.
constexpr std::string_view kTranslationSubquery =
    "(SELECT e.word FROM cn_en_mapping m JOIN english_table e ON m.en_id = e.id "
    "WHERE m.cn_id = c.id AND m.is_deleted = 0 AND e.is_deleted = 0 "
    "ORDER BY m.updated_at DESC, e.frequency DESC LIMIT 1) AS translations";

// Ends in WHERE, so a condition must follow. The word column depends on the output mode, but its
// alias is text in each mode, so the code reading the rows need not know the mode.
std::string plainSelect(ChineseOutputMode mode) {
  return "SELECT id, " + std::string(chineseWordColumn(mode)) +
         " as text, pinyin, frequency, updated_at FROM chinese_table WHERE ";
}

// The alias c is required, because the translation subquery refers to c.id. Conditions appended
// here must use the c prefix.
std::string translatedSelect(ChineseOutputMode mode) {
  return "SELECT c.id, c." + std::string(chineseWordColumn(mode)) +
         " as text, c.pinyin, c.frequency, c.updated_at, " + std::string(kTranslationSubquery) +
         " FROM chinese_table c WHERE ";
}

// The rows of the plain select under `condition` (with its order and limit),
// each with its translation, ordered again by `order`: the order of a
// subquery does not carry over to the query around it.
std::string limitedTranslatedSelect(ChineseOutputMode mode, const std::string& condition, std::string_view order) {
  // The inner select applies the limit first, so the subquery runs for the surviving rows alone.
  // It must keep returning id under that name, since c.id now means its column.
  return "SELECT c.id, c.text, c.pinyin, c.frequency, c.updated_at, " + std::string(kTranslationSubquery) +
         " FROM (" + plainSelect(mode) + condition + ") c" + std::string(order);
}

// A count of 3 gives "?, ?, ?" and a count of 0 gives an empty string.
std::string placeholders(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

DatabaseParameters parametersOf(const std::vector<std::string>& values) {
  return DatabaseParameters(values.begin(), values.end());
}

// "% " followed by the syllables taken literally.
constexpr std::string_view kSuffixCondition = "pinyin LIKE '% ' || ? ESCAPE '\\' AND pinyin_abbr = ?";
// Matches longer words that start with whole syllables. '!' directly follows the space in ASCII,
// so for "ni" the range from "ni " up to but not including "ni!" contains "ni hao", but neither
// "ni" itself nor "nian". The syllables have to be bound twice.
constexpr std::string_view kPrefixRange = "pinyin >= ? || ' ' AND pinyin < ? || '!'";

}  // namespace

// Lets a bare z, c or s also stand for zh, ch or sh: "zs" gives zs, zsh, zhs and zhsh. The list
// starts with one empty string, so even an empty abbreviation yields one variant and the IN list
// built from it is never empty.
std::vector<std::string> PinyinRepository::expandAbbreviationVariants(std::string_view abbreviation) {
  std::vector<std::string> variants{std::string()};
  const auto isSibilant = [](char c) { return c == 'z' || c == 'c' || c == 's'; };
  for (std::size_t i = 0; i < abbreviation.size();) {
    const char letter = abbreviation[i];
    // An h already typed after the letter settles the matter: "zh" is taken as one unit and stays
    // the single variant.
    if (isSibilant(letter) && i + 1 < abbreviation.size() && abbreviation[i + 1] == 'h') {
      for (auto& variant : variants) variant.append({letter, 'h'});
      i += 2;
    } else if (isSibilant(letter)) {
      // Each bare sibilant doubles the list, once without and once with the h.
      std::vector<std::string> doubled;
      doubled.reserve(variants.size() * 2);
      for (const auto& variant : variants) {
        doubled.push_back(variant + letter);
        doubled.push_back(variant + letter + 'h');
      }
      variants = std::move(doubled);
      ++i;
    } else {
      for (auto& variant : variants) variant.push_back(letter);
      ++i;
    }
    // Three bare sibilants give 8 variants and are still allowed. A fourth would make 16, and then
    // the whole expansion is given up and the abbreviation is searched just as typed.
    if (variants.size() > kMaxAbbreviationVariants) return {std::string(abbreviation)};
  }
  return variants;
}

// Always asks for translations and unwraps the optional lists, so callers get a plain empty list
// in place of nullopt.
TranslatedCandidates PinyinRepository::translatedLookup(const std::string& sql, const DatabaseParameters& parameters) {
  auto [found, lists] = candidatesWithTranslations(database()->query(sql, parameters), true);
  return TranslatedCandidates{std::move(found), lists.value_or(TranslationLists{})};
}

// Has neither order nor limit: all live rows come back in whatever order SQLite finds them. A
// caller that needs a ranking has to sort, or use topWordsByPinyin.
std::vector<Candidate> PinyinRepository::lookupExact(const std::string& pinyin) {
  const std::string sql = plainSelect(chineseOutputMode()) + "pinyin = ? AND is_deleted = 0";
  return candidates(database()->query(sql, {pinyin}));
}

std::vector<Candidate> PinyinRepository::lookupAbbreviations(const std::string& abbreviation) {
  const auto variants = expandAbbreviationVariants(abbreviation);
  const std::string sql = plainSelect(chineseOutputMode()) + "pinyin_abbr IN (" + placeholders(variants.size()) +
                          ") AND is_deleted = 0" + std::string(kRecentFirst) + " LIMIT 30";
  return candidates(database()->query(sql, parametersOf(variants)));
}

// The abbreviation must match in full, which narrows the prefix range to words of the wanted
// shape. Without an ORDER BY, which 50 rows are returned is up to SQLite when more match.
std::vector<Candidate> PinyinRepository::lookupPrefix(const std::string& syllables, const std::string& abbreviation) {
  const std::string sql = plainSelect(chineseOutputMode()) + std::string(kPrefixRange) +
                          " AND pinyin_abbr = ? AND is_deleted = 0 LIMIT 50";
  return candidates(database()->query(sql, {syllables, syllables, abbreviation}));
}

std::vector<Candidate> PinyinRepository::lookupSuffix(const std::string& syllables, const std::string& abbreviation) {
  const std::string sql =
      plainSelect(chineseOutputMode()) + std::string(kSuffixCondition) + " AND is_deleted = 0 LIMIT 50";
  // Escaping makes a % or _ in the syllables match itself and not act as a wildcard. It relies on
  // the ESCAPE clause in kSuffixCondition. "hao" finds "ni hao" but not "hao", because a space
  // must come before it.
  return candidates(database()->query(sql, {SqlPattern::escapeLike(syllables), abbreviation}));
}

TranslatedCandidates PinyinRepository::lookupExactWithTranslation(const std::string& pinyin) {
  const std::string sql =
      translatedSelect(chineseOutputMode()) + "c.pinyin = ? AND c.is_deleted = 0" + std::string(kRecentFirstC);
  return translatedLookup(sql, {pinyin});
}

TranslatedCandidates PinyinRepository::lookupAbbreviationsWithTranslation(const std::string& abbreviation) {
  const auto variants = expandAbbreviationVariants(abbreviation);
  // The translation of only the 30 rows kept, not of every row sorted.
  const std::string sql = limitedTranslatedSelect(chineseOutputMode(), "pinyin_abbr IN (" +
                                                                           placeholders(variants.size()) +
                                                                           ") AND is_deleted = 0" +
                                                                           std::string(kRecentFirst) + " LIMIT 30",
                                              kRecentFirstC);
  return translatedLookup(sql, parametersOf(variants));
}

TranslatedCandidates PinyinRepository::lookupPrefixWithTranslation(const std::string& syllables,
                                                                   const std::string& abbreviation) {
  // Unlike lookupPrefix, this sorts before it cuts, so the 50 rows kept are the most recently
  // updated ones.
  const std::string sql = limitedTranslatedSelect(
      chineseOutputMode(), std::string(kPrefixRange) + " AND pinyin_abbr = ? AND is_deleted = 0" +
                               std::string(kRecentFirst) + " LIMIT 50",
      kRecentFirstC);
  return translatedLookup(sql, {syllables, syllables, abbreviation});
}

TranslatedCandidates PinyinRepository::lookupSuffixWithTranslation(const std::string& syllables,
                                                                   const std::string& abbreviation) {
  // Ranks by frequency alone, not by recency. The inner order decides which 50 rows are kept and
  // the outer one restores that order in the result, so the two must agree.
  const std::string sql = limitedTranslatedSelect(
      chineseOutputMode(), std::string(kSuffixCondition) + " AND is_deleted = 0 ORDER BY frequency DESC LIMIT 50",
      " ORDER BY c.frequency DESC");
  return translatedLookup(sql, {SqlPattern::escapeLike(syllables), abbreviation});
}

// Returns at most one candidate: among the longer words with a frequency above 10000, the one
// updated last, which need not be the most frequent. The range is kPrefixRange written out with
// the c prefix.
TranslatedCandidates PinyinRepository::lookupHighFrequencyPrefix(const std::string& syllables) {
  const std::string sql = translatedSelect(chineseOutputMode()) +
                          "c.pinyin >= ? || ' ' AND c.pinyin < ? || '!' AND c.frequency > 10000 "
                          "AND c.is_deleted = 0" +
                          std::string(kRecentFirstC) + " LIMIT 1";
  return translatedLookup(sql, {syllables, syllables});
}

// The limit is bound, not written into the text, so one statement serves any limit. SQLite treats
// a negative value as no limit.
std::vector<Candidate> PinyinRepository::topWordsByPinyin(const std::string& pinyin, std::int64_t limit) {
  const std::string sql =
      plainSelect(chineseOutputMode()) + "pinyin = ? AND is_deleted = 0" + std::string(kRecentFirst) + " LIMIT ?";
  return candidates(database()->query(sql, {pinyin, limit}));
}

// Compares the abbreviation as given, without the zh, ch and sh variants that lookupAbbreviations
// tries.
std::vector<Candidate> PinyinRepository::topWordsByAbbr(const std::string& abbreviation, std::int64_t limit) {
  const std::string sql = plainSelect(chineseOutputMode()) + "pinyin_abbr = ? AND is_deleted = 0" +
                          std::string(kRecentFirst) + " LIMIT ?";
  return candidates(database()->query(sql, {abbreviation, limit}));
}

std::vector<Candidate> PinyinRepository::topWordsByAbbr(const std::string& abbreviation, const std::string& glob,
                                                        std::int64_t limit) {
  // glob(pattern, pinyin) = 1 is "pinyin GLOB pattern" in a form SQLite does
  // not weigh for its prefix-range plan: with the operator and a bound
  // pattern, every new pattern compiles the statement again (the index on
  // pinyin_abbr serves either way).
  const std::string sql = plainSelect(chineseOutputMode()) + "pinyin_abbr = ? AND glob(?, pinyin) = 1 AND is_deleted = 0" +
                          std::string(kRecentFirst) + " LIMIT ?";
  // The binding order follows the statement: abbreviation, pattern, limit. Both texts are strings,
  // so swapping them would compile and silently match the wrong rows.
  return candidates(database()->query(sql, {abbreviation, glob, limit}));
}

std::vector<std::vector<Candidate>> PinyinRepository::topWords(const std::vector<TopWordsQuery>& queries,
                                                               std::int64_t limit) {
  // Sized up front so that results[i] always answers queries[i]; a query without matches leaves an
  // empty list in its place.
  std::vector<std::vector<Candidate>> results(queries.size());
  if (queries.empty()) return results;
  inOneTurn([&] {
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const auto& query = queries[i];
      // A non-empty pinyin wins and the other two fields are then ignored. The glob counts only
      // together with the abbreviation.
      if (!query.pinyin.empty()) {
        results[i] = topWordsByPinyin(query.pinyin, limit);
      } else if (query.glob.empty()) {
        results[i] = topWordsByAbbr(query.abbreviation, limit);
      } else {
        results[i] = topWordsByAbbr(query.abbreviation, query.glob, limit);
      }
    }
  });
  return results;
}

TranslatedCandidates PinyinRepository::englishWordsForPinyin(const std::string& pinyin) {
  // The roles are swapped here: text is the English word and translation the Chinese one. The
  // inner joins drop rows without a live mapping, and the limit of 10 counts joined rows, so an
  // English word mapped to two Chinese words of this pinyin uses up two of them.
  const std::string sql = "SELECT e.id, e.word as text, c.pinyin, e.frequency, e.updated_at, c." +
                          std::string(chineseWordColumn(chineseOutputMode())) +
                          " as translation FROM chinese_table c "
                          "INNER JOIN cn_en_mapping m ON c.id = m.cn_id "
                          "INNER JOIN english_table e ON m.en_id = e.id "
                          "WHERE c.pinyin = ? AND c.is_deleted = 0 AND m.is_deleted = 0 AND e.is_deleted = 0 "
                          "ORDER BY e.updated_at DESC, e.frequency DESC LIMIT 10";
  return mergedEnglishCandidates(database()->query(sql, {pinyin}));
}

}  // namespace mivela
