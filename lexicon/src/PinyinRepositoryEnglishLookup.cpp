// The English lookups of PinyinRepository: exact word, the prebuilt prefix
// index, the secondary word list and phonetic (Phonex) fuzzy matches, each
// English word with at most one Chinese translation. Rows marked deleted are
// left out, as in the Chinese lookups: a deletion waiting for the cloud push
// must not keep offering the word.

#include <algorithm>
#include <unordered_map>

#include "PinyinRepositorySqlLists.h"
#include "PinyinRepositoryText.h"
#include "mivela/core/EditDistance.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"

namespace mivela {
namespace {

constexpr std::size_t kMaxFuzzyMatches = 5;
constexpr int kMaxFuzzyDistance = 2;
constexpr std::size_t kMinFuzzyCharacters = 3;

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

struct IdTranslation {
  Candidate candidate;
  std::optional<std::string> translation;
};

using CandidateWithList = std::pair<Candidate, std::vector<std::string>>;

std::vector<std::string> listOf(const std::optional<std::string>& translation) {
  if (!translation) return {};
  return {*translation};
}

void splitInto(std::vector<CandidateWithList>& pairs, std::vector<Candidate>& candidates, TranslationLists& lists) {
  candidates.reserve(pairs.size());
  lists.reserve(pairs.size());
  for (auto& [candidate, list] : pairs) {
    candidates.push_back(std::move(candidate));
    lists.push_back(std::move(list));
  }
}

}  // namespace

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

bool PinyinRepository::englishCandidateOrder(const Candidate& a, const Candidate& b, std::int64_t now) {
  // A time in the future is recent; the subtraction cannot overflow for any
  // stored second, but clamp it anyway.
  const auto isRecent = [now](const Candidate& c) {
    if (c.updatedAt <= 0) return false;
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now, c.updatedAt, &age)) return false;
    return age < kFiveDaysInSeconds;
  };
  const bool aRecent = isRecent(a);
  const bool bRecent = isRecent(b);
  if (aRecent != bRecent) return aRecent;
  if (aRecent) return a.updatedAt > b.updatedAt;
  if (a.frequency != b.frequency) return a.frequency > b.frequency;
  return repository_text::characterCount(a.text) > repository_text::characterCount(b.text);
}

EnglishLookupResult PinyinRepository::lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled,
                                                              bool prefixEnabled, bool secondaryEnabled) {
  return lookupEnglishCandidates(text, fuzzyEnabled, prefixEnabled, secondaryEnabled, true);
}

EnglishLookupResult PinyinRepository::lookupEnglishCandidates(const std::string& text, bool fuzzyEnabled,
                                                              bool prefixEnabled, bool secondaryEnabled,
                                                              bool withTranslations) {
  const auto db = database();
  const std::string lower = repository_text::lowercased(text);
  const std::string capitalizedText = repository_text::capitalized(text);
  const std::string normalized = repository_text::normalizedEnglish(text);
  const std::size_t length = repository_text::characterCount(text);

  // 1. The exact word.
  std::optional<std::int64_t> exactId;
  {
    const auto rows = db->query(
        "SELECT id, word, frequency, updated_at FROM english_table "
        "WHERE (word IN (?, ?) OR word_normalized = ?) AND is_deleted = 0",
        {lower, capitalizedText, normalized});
    if (!rows.empty()) exactId = rows.front().integer("id");
  }

  // 2. The ranked prefix list.
  std::vector<PrefixIndexEntry> prefixEntries;
  bool prefixListed = false;
  if (prefixEnabled && length >= 1) {
    const auto rows = db->query("SELECT top_ids FROM english_prefix_index WHERE prefix = ?", {normalized});
    prefixListed = !rows.empty();
    if (!rows.empty()) {
      if (const auto topIds = rows.front().text("top_ids")) prefixEntries = parsePrefixIndex(*topIds);
    }
    if (!secondaryEnabled) std::erase_if(prefixEntries, [](const PrefixIndexEntry& e) { return e.tag != "M"; });
  }

  // 3. The secondary exact word (an empty text asks only for the exact one).
  std::optional<std::int64_t> secondaryExactId;
  if (secondaryEnabled && !exactId && length >= 1) {
    const auto rows = db->query("SELECT id FROM sub_english_table WHERE word = ? LIMIT 1", {normalized});
    if (!rows.empty()) secondaryExactId = rows.front().integer("id");
  }

  // 4. Phonetic matches within a small edit distance.
  std::vector<ScoredCandidate> fuzzy;
  if (fuzzyEnabled && length >= kMinFuzzyCharacters) {
    const std::string key = phonexKey(text);
    if (!key.empty()) {
      const auto rows = db->query(
          "SELECT id, word, frequency, updated_at FROM english_table WHERE phonex = ? AND is_deleted = 0", {key});
      for (const auto& row : rows) {
        const auto id = row.integer("id");
        auto word = row.text("word");
        const auto frequency = row.integer("frequency");
        if (!id || !word || !frequency || id == exactId) continue;
        const std::size_t wordLength = repository_text::characterCount(*word);
        const std::size_t gap = wordLength > length ? wordLength - length : length - wordLength;
        if (gap > static_cast<std::size_t>(kMaxFuzzyDistance)) continue;
        const int distance = boundedEditDistance(*word, kMaxFuzzyDistance, text);
        if (distance > kMaxFuzzyDistance) continue;
        fuzzy.push_back(ScoredCandidate{*id, std::move(*word), *frequency, distance});
      }
      std::stable_sort(fuzzy.begin(), fuzzy.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
        if (a.dist != b.dist) return a.dist < b.dist;
        return a.freq > b.freq;
      });
      if (fuzzy.size() > kMaxFuzzyMatches) fuzzy.resize(kMaxFuzzyMatches);
    }
  }

  // 5. The ids to fetch.
  std::vector<std::int64_t> mainIds;
  std::vector<std::int64_t> secondaryIds;
  for (const auto& entry : prefixEntries) {
    if (entry.tag == "M") mainIds.push_back(entry.id);
    if (entry.tag == "S") secondaryIds.push_back(entry.id);
  }
  if (exactId) mainIds.push_back(*exactId);
  for (const auto& match : fuzzy) mainIds.push_back(match.id);
  if (secondaryExactId) secondaryIds.push_back(*secondaryExactId);
  mainIds = sql_lists::distinct(mainIds);
  secondaryIds = sql_lists::distinct(secondaryIds);

  EnglishLookupResult result;
  result.prefixListed = prefixListed;
  if (mainIds.empty() && secondaryIds.empty()) return result;

  // 6. The English words with the Chinese word of their first mapping.
  std::unordered_map<std::int64_t, IdTranslation> main;
  if (!mainIds.empty()) {
    // One row per word without the translation; with it, one per mapping.
    const std::string head =
        withTranslations ? "SELECT e.id, e.word as text, e.word as pinyin, e.frequency, e.updated_at, c." +
                               std::string(chineseWordColumn(chineseOutputMode())) +
                               " as translation FROM english_table e "
                               "LEFT JOIN cn_en_mapping m ON e.id = m.en_id AND m.is_deleted = 0 "
                               "LEFT JOIN chinese_table c ON m.cn_id = c.id AND c.is_deleted = 0 "
                               "WHERE e.is_deleted = 0 AND e.id IN ("
                         : "SELECT e.id, e.word as text, e.word as pinyin, e.frequency, e.updated_at "
                           "FROM english_table e WHERE e.is_deleted = 0 AND e.id IN (";
    sql_lists::forEachGroup(mainIds, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
      for (const auto& row : db->query(head + placeholders + ")", parameters)) {
        const auto id = row.integer("id");
        if (!id) continue;
        auto found = main.find(*id);
        if (found == main.end()) {
          auto word = row.text("text");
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
        if (!found->second.translation && translation && !translation->empty()) {
          found->second.translation = std::move(translation);
        }
      }
    });
  }

  // 7. The secondary words.
  std::unordered_map<std::int64_t, Candidate> secondary;
  if (!secondaryIds.empty()) {
    sql_lists::forEachGroup(secondaryIds, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
      for (const auto& row :
           db->query("SELECT id, word FROM sub_english_table WHERE id IN (" + placeholders + ")", parameters)) {
        const auto id = row.integer("id");
        auto word = row.text("word");
        if (!id || !word) continue;
        secondary.emplace(*id, Candidate{.id = id, .text = *word, .pinyin = *word, .isEnglish = true});
      }
    });
  }

  // 8. The exact match.
  if (exactId) {
    if (auto found = main.find(*exactId); found != main.end()) {
      result.exactMatch = found->second.candidate;
      result.exactTranslations = listOf(found->second.translation);
    }
  }
  if (!result.exactMatch && secondaryExactId) {
    if (auto found = secondary.find(*secondaryExactId); found != secondary.end()) result.exactMatch = found->second;
  }

  const std::int64_t now = currentTimestamp();
  const auto order = [now](const CandidateWithList& a, const CandidateWithList& b) {
    return englishCandidateOrder(a.first, b.first, now);
  };

  // 9. Prefix matches, without the exact word.
  std::vector<CandidateWithList> prefix;
  for (const auto& entry : prefixEntries) {
    if (entry.tag == "M") {
      if (entry.id == exactId) continue;
      if (auto found = main.find(entry.id); found != main.end()) {
        prefix.emplace_back(found->second.candidate, listOf(found->second.translation));
      }
    } else {
      if (entry.id == secondaryExactId) continue;
      if (auto found = secondary.find(entry.id); found != secondary.end()) {
        prefix.emplace_back(found->second, std::vector<std::string>{});
      }
    }
  }
  std::stable_sort(prefix.begin(), prefix.end(), order);
  splitInto(prefix, result.prefixCandidates, result.prefixTranslations);

  // 10. Fuzzy matches.
  std::vector<CandidateWithList> fuzzyPairs;
  for (const auto& match : fuzzy) {
    if (auto found = main.find(match.id); found != main.end()) {
      fuzzyPairs.emplace_back(found->second.candidate, listOf(found->second.translation));
    }
  }
  std::stable_sort(fuzzyPairs.begin(), fuzzyPairs.end(), order);
  splitInto(fuzzyPairs, result.fuzzyCandidates, result.fuzzyTranslations);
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
      if (*frequency >= 0) map.emplace(std::move(*key), EnglishWordFrequency{std::move(*word), *frequency});
    } else if (*frequency > found->second.frequency) {
      found->second = EnglishWordFrequency{std::move(*word), *frequency};
    }
  }
}

}  // namespace

EnglishWordFrequencies PinyinRepository::fetchEnglishWordFrequencies(const std::vector<std::string>& words) {
  EnglishWordFrequencies map;
  if (words.empty()) return map;
  const auto db = database();
  // "+type" keeps the planner on the index of the normalised word: through
  // the type index it would read all ten thousand listed words every time.
  sql_lists::forEachGroup(sql_lists::distinct(words), [&](const std::string& placeholders,
                                                          const DatabaseParameters& parameters) {
    mergeFrequencies(db->query("SELECT word, word_normalized, frequency FROM english_table WHERE word_normalized IN (" +
                                   placeholders + ") AND +type IN ('top3000', 'top10000') AND is_deleted = 0",
                               parameters),
                     map);
  });
  return map;
}

EnglishWordFrequencies PinyinRepository::fetchKnownEnglishWords(const std::vector<std::string>& words,
                                                                bool includeSecondary) {
  EnglishWordFrequencies map;
  if (words.empty()) return map;
  const auto db = database();
  const auto unique = sql_lists::distinct(words);
  sql_lists::forEachGroup(unique, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    mergeFrequencies(db->query("SELECT word, word_normalized, frequency FROM english_table WHERE word_normalized IN (" +
                                   placeholders + ") AND is_deleted = 0",
                               parameters),
                     map);
  });
  if (!includeSecondary) return map;

  std::vector<std::string> missing;
  for (const auto& word : unique) {
    if (!map.contains(word)) missing.push_back(word);
  }
  sql_lists::forEachGroup(missing, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    for (const auto& row : db->query("SELECT word FROM sub_english_table WHERE word IN (" + placeholders + ")",
                                     parameters)) {
      if (auto word = row.text("word")) {
        map[repository_text::lowercased(*word)] = EnglishWordFrequency{*word, 0};
      }
    }
  });
  return map;
}

bool PinyinRepository::englishWordStartsWith(const std::string& prefix) {
  // Every text that starts with the prefix sorts (bytewise) from the prefix
  // up to, not including, the prefix with its last byte raised by one.
  std::string end = prefix;
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (end.empty()) return true;
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return !database()
              ->query("SELECT 1 AS found FROM english_table WHERE word_normalized >= ? AND word_normalized < ? LIMIT 1",
                      {prefix, end})
              .empty();
}

std::optional<PinyinRepository::WriteStamp> PinyinRepository::writeStamp() {
  const auto db = database();
  if (!db) return std::nullopt;
  // Any write of this connection moves total_changes(); one of another
  // connection moves data_version.
  const auto changes = db->query("SELECT total_changes() AS changes", {});
  const auto version = db->query("PRAGMA data_version", {});
  if (changes.empty() || version.empty()) return std::nullopt;
  return WriteStamp{.database = db.get(),
                    .changes = changes.front().integer("changes").value_or(-1),
                    .dataVersion = version.front().integer("data_version").value_or(-1)};
}

std::int64_t PinyinRepository::longestEnglishWordLength() {
  const auto stamp = writeStamp();
  {
    std::lock_guard lock(longestEnglishWordLock_);
    if (stamp && longestEnglishWord_ && longestEnglishWord_->stamp == *stamp) return longestEnglishWord_->length;
  }
  const auto rows = database()->query("SELECT max(length(word_normalized)) AS longest FROM english_table", {});
  const std::int64_t length = rows.empty() ? 0 : rows.front().integer("longest").value_or(0);
  std::lock_guard lock(longestEnglishWordLock_);
  if (stamp) {
    longestEnglishWord_ = LongestEnglishWord{.stamp = *stamp, .length = length};
  } else {
    longestEnglishWord_.reset();
  }
  return length;
}

}  // namespace mivela
