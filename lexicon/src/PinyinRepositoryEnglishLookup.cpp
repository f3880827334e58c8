// The English lookups of PinyinRepository: exact word, the prebuilt prefix
// index, the secondary word list and phonetic (Phonex) fuzzy matches, each
// English word with at most one Chinese translation. Rows marked deleted are
// left out, as in the Chinese lookups: a deletion waiting for the cloud push
// must not keep offering the word.

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "PinyinRepositorySqlLists.h"
#include "PinyinRepositoryText.h"
#include "mivela/core/EditDistance.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"

namespace mivela {
namespace {

// Applied after sorting, so the cut drops the farthest and least frequent words.
constexpr std::size_t kMaxFuzzyMatches = 5;
// Serves twice in phoneticMatches: as the largest allowed difference in length and as the largest
// allowed edit distance.
constexpr int kMaxFuzzyDistance = 2;
// Shorter texts get no phonetic matches: with two edits allowed, a two-letter text could turn into
// any other two-letter word.
constexpr std::size_t kMinFuzzyCharacters = 3;

// Splits without copying: the pieces point into `text`, so its storage must outlive them.
// Separators in a row, or at either end, give no piece: ",M:12,,S:7" split at ',' gives "M:12" and
// "S:7".
std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The last piece ends at text.size(), which sets start to size + 1 and ends the loop. An empty
  // text takes one turn and adds nothing.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// A word and the first usable translation read for it. While `translation` is unset, mainWords
// goes on looking in the later rows of the same word.
struct IdTranslation {
  Candidate candidate;
  std::optional<std::string> translation;
};

using CandidateWithList = std::pair<Candidate, std::vector<std::string>>;

// Turns the optional into a list of no or one element, so that a candidate without a translation
// still takes its place in the parallel lists.
std::vector<std::string> listOf(const std::optional<std::string>& translation) {
  if (!translation) return {};
  return {*translation};
}

// Fills two parallel vectors: lists[i] belongs to candidates[i]. The elements of `pairs` are moved
// from, so the caller must not read them afterwards.
void splitInto(std::vector<CandidateWithList>& pairs, std::vector<Candidate>& candidates, TranslationLists& lists) {
  candidates.reserve(pairs.size());
  lists.reserve(pairs.size());
  for (auto& [candidate, list] : pairs) {
    candidates.push_back(std::move(candidate));
    lists.push_back(std::move(list));
  }
}

// What the lookup found before reading the words: the ids to show.
struct EnglishMatches {
  // Found first: it rules out the secondary exact word and is left out of the prefix and fuzzy
  // matches.
  std::optional<std::int64_t> exactId = {};
  std::vector<PrefixIndexEntry> prefixEntries = {};
  // True when the index has a row for the prefix, even if no entry of that row can be shown. It is
  // passed on to the caller in the result.
  bool prefixListed = false;
  // Looked up only when the secondary list is enabled and exactId is unset.
  std::optional<std::int64_t> secondaryExactId = {};
  std::vector<ScoredCandidate> fuzzy = {};
};

// The english_table id of the word itself, in lower case, capitalised or
// normalised.
std::optional<std::int64_t> exactWordId(DatabaseManager& db, const std::string& text, const std::string& normalized) {
  const auto rows = db.query(
      "SELECT id, word, frequency, updated_at FROM english_table "
      "WHERE (word IN (?, ?) OR word_normalized = ?) AND is_deleted = 0",
      {repository_text::lowercased(text), repository_text::capitalized(text), normalized});
  // No row means that the main table does not have the word, which lets the caller try the
  // secondary list.
  if (rows.empty()) return std::nullopt;
  return rows.front().integer("id");
}

// The ranked prefix list of the normalised text; only main words without
// the secondary list.
void readPrefixIndex(DatabaseManager& db, const std::string& normalized, bool secondaryEnabled,
                     EnglishMatches& matches) {
  const auto rows = db.query("SELECT top_ids FROM english_prefix_index WHERE prefix = ?", {normalized});
  // Set before the entries are parsed and filtered, so a listed prefix whose entries all drop out
  // still differs from a prefix that is not in the index.
  matches.prefixListed = !rows.empty();
  if (!rows.empty()) {
    // A NULL list leaves prefixEntries empty while prefixListed stays true.
    if (const auto topIds = rows.front().text("top_ids")) {
      matches.prefixEntries = PinyinRepository::parsePrefixIndex(*topIds);
    }
  }
  if (!secondaryEnabled) {
    // Dropping the other tags here also keeps their ids out of idsToFetch, so no secondary word is
    // read for the prefix list.
    std::erase_if(matches.prefixEntries, [](const PrefixIndexEntry& e) { return e.tag != "M"; });
  }
}

// Compares with the normalised text only, without the lower case and capitalised forms that
// exactWordId also tries.
std::optional<std::int64_t> secondaryWordId(DatabaseManager& db, const std::string& normalized) {
  const auto rows = db.query("SELECT id FROM sub_english_table WHERE word = ? LIMIT 1", {normalized});
  if (rows.empty()) return std::nullopt;
  return rows.front().integer("id");
}

// The words of the text's phonetic key within a small edit distance, other
// than the exact word: nearest first, then the most frequent, at most five.
std::vector<ScoredCandidate> phoneticMatches(DatabaseManager& db, const std::string& text, std::size_t length,
                                             std::optional<std::int64_t> exactId) {
  std::vector<ScoredCandidate> fuzzy;
  const std::string key = phonexKey(text);
  // Without a key there is nothing to compare; asking for an empty one would pair the text with
  // any rows whose stored key is empty too.
  if (key.empty()) return fuzzy;
  const auto rows =
      db.query("SELECT id, word, frequency, updated_at FROM english_table WHERE phonex = ? AND is_deleted = 0", {key});
  for (const auto& row : rows) {
    const auto id = row.integer("id");
    auto word = row.text("word");
    const auto frequency = row.integer("frequency");
    // Incomplete rows are skipped. When there is no exact word, exactId is unset and equals no
    // row's id, so the last test then leaves nothing out.
    if (!id || !word || !frequency || id == exactId) continue;
    const std::size_t wordLength = repository_text::characterCount(*word);
    // The lengths are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number.
    const std::size_t gap = wordLength > length ? wordLength - length : length - wordLength;
    // Each insertion or deletion changes the length by one, so the distance is at least the gap.
    // For a text of 5 characters a word of 8 has a gap of 3 and is dropped without the costlier
    // comparison.
    if (gap > static_cast<std::size_t>(kMaxFuzzyDistance)) continue;
    const int distance = boundedEditDistance(*word, kMaxFuzzyDistance, text);
    // The phonetic key alone is a loose match; this test keeps only words that are also spelled
    // much like the text.
    if (distance > kMaxFuzzyDistance) continue;
    fuzzy.push_back(ScoredCandidate{*id, std::move(*word), *frequency, distance});
  }
  // Distance decides before frequency: a word at distance 1 with frequency 10 comes before one at
  // distance 2 with frequency 9000. Rows equal in both keep the order of the query.
  std::stable_sort(fuzzy.begin(), fuzzy.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
    if (a.dist != b.dist) return a.dist < b.dist;
    return a.freq > b.freq;
  });
  // Must follow the sort, or the five kept would be the first ones read and not the best ones.
  if (fuzzy.size() > kMaxFuzzyMatches) fuzzy.resize(kMaxFuzzyMatches);
  return fuzzy;
}

// The distinct english_table and sub_english_table ids of the matches.
std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>> idsToFetch(const EnglishMatches& matches) {
  std::vector<std::int64_t> mainIds;
  std::vector<std::int64_t> secondaryIds;
  // The tag names the table of an id: "M" for english_table, "S" for sub_english_table. The same
  // number may occur in both, so the two id lists must stay apart.
  for (const auto& entry : matches.prefixEntries) {
    if (entry.tag == "M") mainIds.push_back(entry.id);
    if (entry.tag == "S") secondaryIds.push_back(entry.id);
  }
  if (matches.exactId) mainIds.push_back(*matches.exactId);
  for (const auto& match : matches.fuzzy) mainIds.push_back(match.id);
  if (matches.secondaryExactId) secondaryIds.push_back(*matches.secondaryExactId);
  // A word can be both a prefix match and a fuzzy match; without this its id would be asked for
  // twice.
  return {sql_lists::distinct(mainIds), sql_lists::distinct(secondaryIds)};
}

// The English words of `ids`, each with the Chinese word (in
// `translationColumn`; none without it) of its first mapping.
std::unordered_map<std::int64_t, IdTranslation> mainWords(DatabaseManager& db, const std::vector<std::int64_t>& ids,
                                                          std::optional<std::string_view> translationColumn) {
  std::unordered_map<std::int64_t, IdTranslation> main;
  // One row per word without the translation; with it, one per mapping.
  const std::string head =
      translationColumn ? "SELECT e.id, e.word as text, e.word as pinyin, e.frequency, e.updated_at, c." +
                              std::string(*translationColumn) +
                              " as translation FROM english_table e "
                              "LEFT JOIN cn_en_mapping m ON e.id = m.en_id AND m.is_deleted = 0 "
                              "LEFT JOIN chinese_table c ON m.cn_id = c.id AND c.is_deleted = 0 "
                              "WHERE e.is_deleted = 0 AND e.id IN ("
                        : "SELECT e.id, e.word as text, e.word as pinyin, e.frequency, e.updated_at "
                          "FROM english_table e WHERE e.is_deleted = 0 AND e.id IN (";
  // Folds the rows of one statement into the map and may run once per group of ids. The first row
  // of a word creates its entry, later ones can only add a missing translation: rows (7, "bank",
  // NULL), (7, "bank", "银行") and (7, "bank", "岸") leave one entry for 7 with "银行".
  const auto take = [&main](const std::vector<DatabaseRow>& rows) {
    for (const auto& row : rows) {
      const auto id = row.integer("id");
      if (!id) continue;
      auto found = main.find(*id);
      if (found == main.end()) {
        auto word = row.text("text");
        // Without its text a word cannot be shown, so the row creates no entry; a missing pinyin,
        // frequency or time only gets a default.
        if (!word) continue;
        found = main.emplace(*id, IdTranslation{Candidate{
                                                    .id = id,
                                                    .text = *word,
                                                    .pinyin = row.text("pinyin").value_or(*word),
                                                    .frequency = row.integer("frequency").value_or(0),
                                                    .updatedAt = row.integer("updated_at").value_or(0),
                                                    .matchedLength = 0,
                                                    .isEnglish = true,
                                                },
                                                std::nullopt})
                    .first;
      }
      auto translation = row.text("translation");
      // A mapping whose Chinese word is deleted or missing gives NULL through the LEFT JOIN. It is
      // passed over like an empty text, so the next mapping of the word can still supply the
      // translation.
      if (!found->second.translation && translation && !translation->empty()) {
        found->second.translation = std::move(translation);
      }
    }
  };
  if (!translationColumn) {
    // One row per word, so their order does not matter: one statement for
    // any number of ids, without the temporary index of an IN list.
    std::string list = "[";
    // The size test puts a comma before each id but the first: ids 3 and 8 give "[3,8" and the
    // bracket is closed when the parameter is passed.
    for (const auto id : ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    // SQLite does not reorder a CROSS JOIN, so it walks the short id list and looks up each word,
    // and does not scan english_table. The whole list is a single parameter, so the limit on
    // parameters per statement does not apply.
    take(db.query("SELECT e.id AS id, e.word AS text, e.word AS pinyin, e.frequency AS frequency, "
                  "e.updated_at AS updated_at FROM json_each(?) AS j CROSS JOIN english_table AS e "
                  "WHERE e.id = j.value AND e.is_deleted = 0",
                  {list + "]"}));
    return main;
  }
  // Here each id is a parameter of its own, so the ids go out in groups. The groups all feed the
  // same map through `take`.
  sql_lists::forEachGroup(ids, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    take(db.query(head + placeholders + ")", parameters));
  });
  return main;
}

// Reads words of the secondary list, which come without a translation. Only id and word are
// selected, so the word also serves as pinyin, and frequency and time keep the defaults of
// Candidate.
std::unordered_map<std::int64_t, Candidate> secondaryWords(DatabaseManager& db, const std::vector<std::int64_t>& ids) {
  std::unordered_map<std::int64_t, Candidate> secondary;
  if (ids.empty()) return secondary;
  sql_lists::forEachGroup(ids, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    for (const auto& row :
         db.query("SELECT id, word FROM sub_english_table WHERE id IN (" + placeholders + ")", parameters)) {
      const auto id = row.integer("id");
      auto word = row.text("word");
      if (!id || !word) continue;
      secondary.emplace(*id, Candidate{.id = id, .text = *word, .pinyin = *word, .isEnglish = true});
    }
  });
  return secondary;
}

// The words the lookup read, by id.
struct EnglishWords {
  std::unordered_map<std::int64_t, IdTranslation> main;
  std::unordered_map<std::int64_t, Candidate> secondary;
};

// The exact word with its translation, else the secondary exact word.
void setExactMatch(const EnglishMatches& matches, const EnglishWords& words, EnglishLookupResult& result) {
  if (matches.exactId) {
    // The words are read by a later statement than the ids, so an id may have no entry here, for
    // instance when its row was deleted in between.
    if (auto found = words.main.find(*matches.exactId); found != words.main.end()) {
      result.exactMatch = found->second.candidate;
      result.exactTranslations = listOf(found->second.translation);
    }
  }
  if (!result.exactMatch && matches.secondaryExactId) {
    if (auto found = words.secondary.find(*matches.secondaryExactId); found != words.secondary.end()) {
      // exactTranslations is left untouched, since a secondary word has no translation.
      result.exactMatch = found->second;
    }
  }
}

// The prefix matches in index order, without the exact words.
std::vector<CandidateWithList> prefixMatches(const EnglishMatches& matches, const EnglishWords& words) {
  std::vector<CandidateWithList> prefix;
  for (const auto& entry : matches.prefixEntries) {
    if (entry.tag == "M") {
      // The exact word usually starts with itself and so can be in the prefix list; it is already
      // shown as the exact match.
      if (entry.id == matches.exactId) continue;
      // The index is prebuilt and can still hold the id of a word deleted since. mainWords did not
      // return such a word, so it drops out here.
      if (auto found = words.main.find(entry.id); found != words.main.end()) {
        // The candidate is copied, not moved, because the same word may also be among the fuzzy
        // matches.
        prefix.emplace_back(found->second.candidate, listOf(found->second.translation));
      }
    } else {
      if (entry.id == matches.secondaryExactId) continue;
      if (auto found = words.secondary.find(entry.id); found != words.secondary.end()) {
        prefix.emplace_back(found->second, std::vector<std::string>{});
      }
    }
  }
  return prefix;
}

// Starts from the nearest-first order of phoneticMatches. The later sort by recency and frequency
// replaces that order, so the distance then decides only between words that tie. A word that is
// also a prefix match appears in both lists.
std::vector<CandidateWithList> fuzzyMatches(const EnglishMatches& matches, const EnglishWords& words) {
  std::vector<CandidateWithList> fuzzy;
  for (const auto& match : matches.fuzzy) {
    if (auto found = words.main.find(match.id); found != words.main.end()) {
      fuzzy.emplace_back(found->second.candidate, listOf(found->second.translation));
    }
  }
  return fuzzy;
}

// Sorts the pairs in English candidate order at `now` and splits them.
void sortInto(std::vector<CandidateWithList> pairs, std::int64_t now, std::vector<Candidate>& candidates,
              TranslationLists& lists) {
  // Sorting the pairs keeps each translation list with its candidate. The sort is stable, so ties
  // stay in the order they came in, which for prefix matches is the order of the index.
  std::stable_sort(pairs.begin(), pairs.end(), [now](const CandidateWithList& a, const CandidateWithList& b) {
    return PinyinRepository::englishCandidateOrder(a.first, b.first, now);
  });
  splitInto(pairs, candidates, lists);
}

}  // namespace

// Reads a comma separated list of tag:id entries and keeps their order, which is the ranking. A
// malformed entry is skipped without losing the rest: "M:12,x,S:7,M:1:2" gives M 12 and S 7,
// because "x" has one piece and "M:1:2" has three.
std::vector<PrefixIndexEntry> PinyinRepository::parsePrefixIndex(std::string_view topIds) {
  std::vector<PrefixIndexEntry> entries;
  for (const auto entry : nonEmptyPieces(topIds, ',')) {
    const auto pieces = nonEmptyPieces(entry, ':');
    if (pieces.size() != 2) continue;
    if (const auto id = repository_text::parseDecimalInteger(pieces[1]))
      entries.push_back({std::string(pieces[0]), *id});
  }
  return entries;
}

// Tells whether `a` comes before `b`. Recently updated words lead, newest first; the others go by
// frequency and then by length, longer first. A word updated yesterday with frequency 10 beats one
// updated ten days ago with frequency 9000. `now` is a parameter so that one sort can use one
// fixed time.
bool PinyinRepository::englishCandidateOrder(const Candidate& a, const Candidate& b, std::int64_t now) {
  // A time in the future is recent; the subtraction cannot overflow for any
  // stored second, but clamp it anyway.
  const auto isRecent = [now](const Candidate& c) {
    // Zero or less counts as no update time, so such a word is ranked by frequency.
    if (c.updatedAt <= 0) return false;
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now, c.updatedAt, &age)) return false;
    return age < kFiveDaysInSeconds;
  };
  const bool aRecent = isRecent(a);
  const bool bRecent = isRecent(b);
  // Recent words form a block before all others, so the two rules below compare only words of the
  // same kind. Mixing them could rank three words in a circle, which a sort cannot handle.
  if (aRecent != bRecent) return aRecent;
  // Frequency plays no part between recent words; with equal times they tie and the stable sort
  // keeps their order.
  if (aRecent) return a.updatedAt > b.updatedAt;
  if (a.frequency != b.frequency) return a.frequency > b.frequency;
  return repository_text::characterCount(a.text) > repository_text::characterCount(b.text);
}

// The same lookup with translations switched on.
EnglishLookupResult PinyinRepository::lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled,
                                                              bool prefixEnabled, bool secondaryEnabled) {
  return lookupEnglishCandidates(text, fuzzyEnabled, prefixEnabled, secondaryEnabled, true);
}

// Works in two rounds: first it gathers ids from the enabled sources, then it reads the words of
// all those ids together, so a word found by several sources is read once. Exact, prefix and fuzzy
// matches are then built from the same maps.
EnglishLookupResult PinyinRepository::lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled,
                                                              bool prefixEnabled, bool secondaryEnabled,
                                                              bool withTranslations) {
  // Held in a local so that every step of this lookup uses the same database object.
  const auto db = database();
  const std::string normalized = repository_text::normalizedEnglish(text);
  const std::size_t length = repository_text::characterCount(text);

  // The ids of the exact word, the ranked prefix list, the secondary exact
  // word (an empty text asks only for the exact one) and the phonetic
  // matches.
  EnglishMatches matches;
  // Must come first: the secondary lookup depends on it being unset, and the phonetic matches
  // leave this id out.
  matches.exactId = exactWordId(*db, text, normalized);
  if (prefixEnabled && length >= 1) readPrefixIndex(*db, normalized, secondaryEnabled, matches);
  if (secondaryEnabled && !matches.exactId && length >= 1) matches.secondaryExactId = secondaryWordId(*db, normalized);
  // `length` counts characters, as in phoneticMatches, not bytes.
  if (fuzzyEnabled && length >= kMinFuzzyCharacters) {
    matches.fuzzy = phoneticMatches(*db, text, length, matches.exactId);
  }

  EnglishLookupResult result;
  // Set before the early return, so the caller learns that the prefix is listed even when there is
  // no word to show.
  result.prefixListed = matches.prefixListed;
  const auto [mainIds, secondaryIds] = idsToFetch(matches);
  if (mainIds.empty() && secondaryIds.empty()) return result;

  // The words themselves, then the exact match, the prefix and the fuzzy
  // matches.
  EnglishWords words;
  if (!mainIds.empty()) {
    // Without a column mainWords takes its shorter path, which joins neither the mapping nor the
    // Chinese table.
    const auto translationColumn =
        withTranslations ? std::optional<std::string_view>(chineseWordColumn(chineseOutputMode())) : std::nullopt;
    words.main = mainWords(*db, mainIds, translationColumn);
  }
  words.secondary = secondaryWords(*db, secondaryIds);
  setExactMatch(matches, words, result);
  // Read once for both lists. A clock that moved on during a sort could turn a recent word into an
  // old one between two comparisons and make the order contradict itself.
  const std::int64_t now = currentTimestamp();
  sortInto(prefixMatches(matches, words), now, result.prefixCandidates, result.prefixTranslations);
  sortInto(fuzzyMatches(matches, words), now, result.fuzzyCandidates, result.fuzzyTranslations);
  return result;
}

namespace {

// Keeps the most frequent row per normalised word; on equal frequency the
// first one stays.
void mergeFrequencies(const std::vector<DatabaseRow>& rows, EnglishWordFrequencies& map) {
  for (const auto& row : rows) {
    auto word = row.text("word");
    auto key = row.text("word_normalized");
    const auto frequency = row.integer("frequency");
    if (!word || !key || !frequency) continue;
    auto found = map.find(*key);
    if (found == map.end()) {
      // A negative frequency never creates an entry, so a word that has only such rows stays out
      // of the map.
      if (*frequency >= 0) map.emplace(std::move(*key), EnglishWordFrequency{std::move(*word), *frequency});
    } else if (*frequency > found->second.frequency) {
      found->second = EnglishWordFrequency{std::move(*word), *frequency};
    }
  }
}

}  // namespace

// Frequencies of those given words that belong to the two ranked word types. The words are
// compared with word_normalized, so they must be passed in normalised form; that form is also the
// key of the result. Words not found have no entry.
EnglishWordFrequencies PinyinRepository::fetchEnglishWordFrequencies(const std::vector<std::string>& words) {
  EnglishWordFrequencies map;
  if (words.empty()) return map;
  const auto db = database();
  // "+type" keeps the planner on the index of the normalised word: through
  // the type index it would read all ten thousand listed words every time.
  const auto unique = sql_lists::distinct(words);
  // One statement for any number of words when they can be written as a JSON array; otherwise the
  // grouped IN lists below apply the same filters.
  if (const auto list = sql_lists::jsonTextArray(unique)) {
    mergeFrequencies(db->query("SELECT e.word AS word, e.word_normalized AS word_normalized, e.frequency AS frequency "
                               "FROM json_each(?) AS j CROSS JOIN english_table AS e "
                               "WHERE e.word_normalized = j.value AND +e.type IN ('top3000', 'top10000') "
                               "AND e.is_deleted = 0",
                               {*list}),
                     map);
    return map;
  }
  sql_lists::forEachGroup(unique, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    mergeFrequencies(db->query("SELECT word, word_normalized, frequency FROM english_table WHERE word_normalized IN (" +
                                   placeholders + ") AND +type IN ('top3000', 'top10000') AND is_deleted = 0",
                               parameters),
                     map);
  });
  return map;
}

// Like fetchEnglishWordFrequencies but for words of any type, so an entry means that the word is
// known and not that it is a common one. The secondary list is asked only about words the main
// table did not have.
EnglishWordFrequencies PinyinRepository::fetchKnownEnglishWords(const std::vector<std::string>& words,
                                                                bool includeSecondary) {
  EnglishWordFrequencies map;
  if (words.empty()) return map;
  const auto db = database();
  const auto unique = sql_lists::distinct(words);
  if (const auto list = sql_lists::jsonTextArray(unique)) {
    // Each word's rows come in the order of the index, as from an IN list.
    mergeFrequencies(db->query("SELECT e.word AS word, e.word_normalized AS word_normalized, e.frequency AS frequency "
                               "FROM json_each(?) AS j CROSS JOIN english_table AS e "
                               "WHERE e.word_normalized = j.value AND e.is_deleted = 0",
                               {*list}),
                     map);
  } else {
    sql_lists::forEachGroup(unique, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
      mergeFrequencies(
          db->query("SELECT word, word_normalized, frequency FROM english_table WHERE word_normalized IN (" +
                        placeholders + ") AND is_deleted = 0",
                    parameters),
          map);
    });
  }
  if (!includeSecondary) return map;

  std::vector<std::string> missing;
  for (const auto& word : unique) {
    // Has to wait until all groups have been merged. Words already found keep their real frequency
    // and are not asked for again.
    if (!map.contains(word)) missing.push_back(word);
  }
  sql_lists::forEachGroup(missing, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    for (const auto& row : db->query("SELECT word FROM sub_english_table WHERE word IN (" + placeholders + ")",
                                     parameters)) {
      if (auto word = row.text("word")) {
        // The secondary query selects no frequency, so its words get 0. The key is in lower case
        // while the value keeps the stored spelling.
        map[repository_text::lowercased(*word)] = EnglishWordFrequency{*word, 0};
      }
    }
  });
  return map;
}

// Tests a range instead of using LIKE, so "%" and "_" in the prefix need no escaping and an index
// on word_normalized can serve it. For "ab" the range runs from "ab" up to but not including "ac".
bool PinyinRepository::englishWordStartsWith(const std::string& prefix) {
  // Every text that starts with the prefix sorts (bytewise) from the prefix
  // up to, not including, the prefix with its last byte raised by one.
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  // Nothing is left to raise when the prefix is empty or consists of 0xFF bytes. The answer is
  // then true without asking the database.
  if (end.empty()) return true;
  // Goes through unsigned char because plain char may be signed, where raising 0x7F would leave
  // its range.
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return !database()
              ->query("SELECT 1 AS found FROM english_table WHERE word_normalized >= ? AND word_normalized < ? LIMIT 1",
                      {prefix, end})
              .empty();
}

// Identifies the state of the database, for caches that must notice writes. Two equal stamps mean
// the same database object with both counters unmoved; no stamp means that the state could not be
// read and nothing may be reused.
std::optional<PinyinRepository::WriteStamp> PinyinRepository::writeStamp() {
  const auto db = database();
  if (!db) return std::nullopt;
  // Any write of this connection moves total_changes(); one of another
  // connection moves data_version.
  const auto changes = db->query("SELECT total_changes() AS changes", {});
  const auto version = db->query("PRAGMA data_version", {});
  if (changes.empty() || version.empty()) return std::nullopt;
  // Both counters belong to one connection, so they can be compared only together with the object
  // they were read from. A counter that cannot be read is stored as -1.
  return WriteStamp{.database = db.get(),
                    .changes = changes.front().integer("changes").value_or(-1),
                    .dataVersion = version.front().integer("data_version").value_or(-1)};
}

// Keeps the result until the write stamp changes, because the maximum needs a look at all the
// words.
std::int64_t PinyinRepository::longestEnglishWordLength() {
  // Taken before the length is read. If a write falls in between, the new length is stored under
  // the old stamp, the next call sees a different stamp and reads again; the other order could
  // keep an outdated length.
  const auto stamp = writeStamp();
  {
    // The lock covers only the cached value and not the queries, so a slow read does not block
    // other callers. Two threads may then both compute the length, which costs time but does no
    // harm.
    std::lock_guard lock(longestEnglishWordLock_);
    if (stamp && longestEnglishWord_ && longestEnglishWord_->stamp == *stamp) return longestEnglishWord_->length;
  }
  const auto rows = database()->query("SELECT max(length(word_normalized)) AS longest FROM english_table", {});
  // max() over an empty table gives one row with NULL, which becomes 0 here.
  const std::int64_t length = rows.empty() ? 0 : rows.front().integer("longest").value_or(0);
  std::lock_guard lock(longestEnglishWordLock_);
  if (stamp) {
    longestEnglishWord_ = LongestEnglishWord{.stamp = *stamp, .length = length};
  } else {
    // Without a stamp there is no way to tell later whether the length still holds, so nothing
    // stays cached.
    longestEnglishWord_.reset();
  }
  return length;
}

}  // namespace mivela
