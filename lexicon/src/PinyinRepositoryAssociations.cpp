// What comes after a word: the shipped word-bigram and English association
// models (packed successor lists resolved through their vocabularies), the
// user's own bigram counts and most used words, and the purge of user
// n-grams left unused for 180 days.

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "PinyinRepositorySqlLists.h"
#include "PinyinRepositoryText.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {
namespace {

// Answers next-word questions from packed blobs: a first word selects one row, its pairs blob is
// decoded into id and weight records, the strongest are kept, and just those ids are resolved to
// words through a vocabulary table. englishAssociations and nextWordPredictions both follow that
// path, then add ids from a dictionary table. The user bigram reads go another way: they load
// counts from user_bigram and decay them to the present while reading, leaving the stored values
// alone. The lookups that take a list of words run their grouped queries inside one runExclusive
// call, and a word without a usable row is simply absent from their result.
constexpr std::size_t kPairRecordSize = 5;

// The strongest `limit` successors; equal weights keep their packed order.
std::vector<BigramPair> strongest(std::vector<BigramPair> pairs, std::int64_t limit) {
  // The stable sort is what keeps equal weights in packed order; a plain sort could change which
  // of them survive the cut below.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const BigramPair& a, const BigramPair& b) { return a.weight > b.weight; });
  // A negative limit counts as 0 here. Cast directly to size_t it would become a huge number and
  // keep everything.
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, limit));
  if (pairs.size() > keep) pairs.resize(keep);
  return pairs;
}

std::vector<std::int64_t> idsOf(const std::vector<BigramPair>& pairs) {
  std::vector<std::int64_t> ids;
  ids.reserve(pairs.size());
  for (const auto& pair : pairs) ids.push_back(pair.id);
  return sql_lists::distinct(ids);
}

// id -> word of a vocabulary table; `table` is one of our fixed names.
std::unordered_map<std::int64_t, std::string> vocabularyWords(DatabaseManager& db, const std::string& table,
                                                             const std::vector<std::int64_t>& ids) {
  // An id with no row, or with a null id or word, is left out of the map, so callers have to
  // expect a missing entry for any id they asked for.
  std::unordered_map<std::int64_t, std::string> words;
  sql_lists::forEachGroup(ids, [&](const std::string& placeholders, const DatabaseParameters& parameters) {
    for (const auto& row : db.query("SELECT id, word FROM " + table + " WHERE id IN (" + placeholders + ")",
                                    parameters)) {
      const auto id = row.integer("id");
      auto word = row.text("word");
      if (id && word) words.emplace(*id, std::move(*word));
    }
  });
  return words;
}

// Strips spaces and tabs at both ends, but not line breaks. For two spaces, "ab" and a tab, first
// is 2 and last is 3, so 2 characters are taken from position 2. Text of blanks alone gives an
// empty string.
std::string trimmedBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

// Gives nullopt both when the word has no row and when its total or pairs is null, so a returned
// bigram has both parts. The blob is still packed; decodeBigramPairs unpacks it.
std::optional<WordBigram> PinyinRepository::wordBigram(const std::string& firstWord) {
  const auto rows = database()->query("SELECT total, pairs FROM word_bigram_simplified WHERE w1 = ?", {firstWord});
  if (rows.empty()) return std::nullopt;
  const auto total = rows.front().integer("total");
  const auto* pairs = rows.front().blob("pairs");
  if (!total || pairs == nullptr) return std::nullopt;
  return WordBigram{*total, *pairs};
}

std::optional<std::int64_t> PinyinRepository::bigramVocabId(const std::string& word) {
  const auto rows = database()->query("SELECT id FROM word_bigram_vocab_simplified WHERE word = ?", {word});
  if (rows.empty()) return std::nullopt;
  return rows.front().integer("id");
}

// The batch form of wordBigram, with the same demand that total and pairs are present. Compare the
// result by key, not by position: it is unordered and can be smaller than the input.
std::unordered_map<std::string, WordBigram> PinyinRepository::wordBigrams(const std::vector<std::string>& firstWords) {
  std::unordered_map<std::string, WordBigram> rowsByWord;
  if (firstWords.empty()) return rowsByWord;
  const auto db = database();
  // One runExclusive call encloses all the groups, however many statements a long list is split
  // into.
  db->runExclusive([&] {
    sql_lists::forEachGroup(sql_lists::distinct(firstWords), [&](const std::string& placeholders,
                                                                 const DatabaseParameters& parameters) {
      for (const auto& row : db->query(
               "SELECT w1, total, pairs FROM word_bigram_simplified WHERE w1 IN (" + placeholders + ")", parameters)) {
        auto word = row.text("w1");
        const auto total = row.integer("total");
        const auto* pairs = row.blob("pairs");
        if (word && total && pairs != nullptr) rowsByWord.emplace(std::move(*word), WordBigram{*total, *pairs});
      }
    });
  });
  return rowsByWord;
}

std::unordered_map<std::string, std::int64_t> PinyinRepository::bigramVocabIds(const std::vector<std::string>& words) {
  std::unordered_map<std::string, std::int64_t> ids;
  if (words.empty()) return ids;
  const auto db = database();
  db->runExclusive([&] {
    sql_lists::forEachGroup(sql_lists::distinct(words), [&](const std::string& placeholders,
                                                            const DatabaseParameters& parameters) {
      for (const auto& row : db->query(
               "SELECT word, id FROM word_bigram_vocab_simplified WHERE word IN (" + placeholders + ")", parameters)) {
        auto word = row.text("word");
        const auto id = row.integer("id");
        if (word && id) ids.emplace(std::move(*word), *id);
      }
    });
  });
  return ids;
}

// Each record is 5 bytes: a 4-byte id, lowest byte first, then a 1-byte weight. The bytes 1, 2, 0,
// 0, 16 give id 1 + 2 * 256 = 513 with weight 16.
std::vector<BigramPair> PinyinRepository::decodeBigramPairs(const DatabaseBlob& bytes) {
  std::vector<BigramPair> pairs;
  pairs.reserve(bytes.size() / kPairRecordSize);
  // The condition asks for a whole record, so a cut-off tail is ignored and never read past the
  // end: a 12-byte blob yields 2 pairs and its last 2 bytes are dropped.
  for (std::size_t at = 0; at + kPairRecordSize <= bytes.size(); at += kPairRecordSize) {
    // Each byte is widened to unsigned 32 bits before the shift, so a top byte of 128 or more
    // cannot run into a sign bit. The id then stays positive when it is widened to 64 bits.
    const std::uint32_t id = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    pairs.push_back(BigramPair{static_cast<std::int64_t>(id), bytes[at + 4]});
  }
  return pairs;
}

// Weights are on a logarithmic scale where 8 steps double the frequency, and the fraction is cut
// off: 0 gives 1, 20 gives 5 (from about 5.66) and 80 gives 1024. The largest weight, 255, gives
// about 3.9 billion, which needs the 64-bit result.
std::int64_t PinyinRepository::bigramWeightFrequency(std::uint8_t weight) {
  return static_cast<std::int64_t>(std::exp2(static_cast<double>(weight) / 8.0));
}

// Works in three queries: the packed successors of the word, their spellings, and the dictionary
// ids of those spellings. The cut to the limit comes first, so a successor missing from the
// vocabulary shortens the result and no weaker one takes its place.
std::vector<Candidate> PinyinRepository::englishAssociations(const std::string& word, std::int64_t limit) {
  const auto db = database();
  // The lookup compares w1 with the trimmed, lowercased word, so " Hello" finds the row stored
  // under "hello".
  const std::string key = repository_text::lowercased(trimmedBlanks(word));
  const auto rows = db->query("SELECT pairs FROM english_assoc WHERE w1 = ?", {key});
  const auto* blob = rows.empty() ? nullptr : rows.front().blob("pairs");
  if (blob == nullptr) return {};

  const auto kept = strongest(decodeBigramPairs(*blob), limit);
  if (kept.empty()) return {};
  const auto vocabulary = vocabularyWords(*db, "english_assoc_vocab", idsOf(kept));

  // The dictionary id of each single word (phrases have none), the most
  // frequent live row per word.
  std::vector<std::string> singleWords;
  // A space marks a phrase. Phrases are kept out of the english_table query but still become
  // candidates below, without an id.
  for (const auto& pair : kept) {
    auto found = vocabulary.find(pair.id);
    if (found != vocabulary.end() && found->second.find(' ') == std::string::npos) {
      singleWords.push_back(found->second);
    }
  }
  // emplace keeps the first row for a spelling, and the query returns the most frequent first.
  // Dropping the ORDER BY, or assigning instead of emplacing, would change which id is chosen.
  std::unordered_map<std::string, std::int64_t> englishIds;
  sql_lists::forEachGroup(sql_lists::distinct(singleWords), [&](const std::string& placeholders,
                                                                const DatabaseParameters& parameters) {
    for (const auto& row : db->query("SELECT id, word FROM english_table WHERE word IN (" + placeholders +
                                         ") AND is_deleted = 0 ORDER BY frequency DESC",
                                     parameters)) {
      const auto id = row.integer("id");
      auto text = row.text("word");
      if (id && text) englishIds.emplace(std::move(*text), *id);
    }
  });

  std::vector<Candidate> result;
  // Walking kept, not the unordered maps, is what carries the order by weight into the result.
  for (const auto& pair : kept) {
    auto found = vocabulary.find(pair.id);
    if (found == vocabulary.end()) continue;
    std::optional<std::int64_t> id;
    if (auto english = englishIds.find(found->second); english != englishIds.end()) id = english->second;
    result.push_back(Candidate{
        .id = id,
        .text = found->second,
        .pinyin = found->second,
        .frequency = bigramWeightFrequency(pair.weight),
        .updatedAt = 0,
        .matchedLength = 0,
        .isEnglish = true,
    });
  }
  return result;
}

// Builds the list in stages: model successors, then preferred words merged in front, then ids and
// translations for the final texts. The second part of the result is set exactly when
// withTranslations is true, and then holds one list per candidate at the same index.
std::pair<std::vector<Candidate>, std::optional<TranslationLists>> PinyinRepository::nextWordPredictions(
    const std::string& word, std::int64_t limit, bool withTranslations,
    const std::vector<std::string>& preferredWords) {
  const auto db = database();
  const ChineseOutputMode mode = chineseOutputMode();
  // The successor ids come from word_bigram_simplified in either mode and are resolved through the
  // table chosen here, so both vocabularies must give a word the same id. Any mode other than
  // traditional uses the simplified table.
  const std::string vocabularyTable =
      mode == ChineseOutputMode::traditional ? "word_bigram_vocab_traditional" : "word_bigram_vocab_simplified";
  const std::string column = mode == ChineseOutputMode::traditional ? "word_trad" : "word_simp";

  auto bigram = wordBigram(word);
  // Falls back to the word's last character when the whole word has no usable row. For a
  // one-character word this would repeat the query just made, hence the length test. A row that
  // exists but decodes to no pairs does not trigger the fallback.
  if (!bigram && repository_text::characterCount(word) >= 2) bigram = wordBigram(repository_text::lastCharacter(word));
  const auto kept = bigram ? strongest(decodeBigramPairs(bigram->pairs), limit) : std::vector<BigramPair>{};

  // Keeps the promise about the second part of the result on the early exits too: an empty list
  // when translations were asked for, nullopt otherwise.
  const auto noPredictions = [&]() -> std::pair<std::vector<Candidate>, std::optional<TranslationLists>> {
    if (withTranslations) return {{}, TranslationLists{}};
    return {{}, std::nullopt};
  };
  // Preferred words alone are enough to go on, even when the model knows nothing about the word.
  if (kept.empty() && preferredWords.empty()) return noPredictions();
  const auto vocabulary = kept.empty() ? std::unordered_map<std::int64_t, std::string>{}
                                       : vocabularyWords(*db, vocabularyTable, idsOf(kept));

  // The preferred words lead; the model's successors fill up to the limit.
  const auto cap = static_cast<std::size_t>(std::max<std::int64_t>(0, limit));
  std::vector<std::pair<std::string, std::int64_t>> words;
  // Preferred words keep the caller's order and get frequency 0, as they have no model weight.
  // With a limit of 3 and two preferred words, one place is left for the model.
  for (std::size_t i = 0; i < preferredWords.size() && i < cap; ++i) words.emplace_back(preferredWords[i], 0);
  const std::unordered_set<std::string> preferred(preferredWords.begin(), preferredWords.end());
  for (const auto& pair : kept) {
    // Cutting kept to the limit beforehand still leaves enough: with a limit of 5, two preferred
    // words and both of them among the 5 kept successors, the other 3 fill the list.
    if (words.size() >= cap) break;
    auto found = vocabulary.find(pair.id);
    if (found == vocabulary.end() || preferred.contains(found->second)) continue;
    words.emplace_back(found->second, bigramWeightFrequency(pair.weight));
  }
  if (words.empty()) return noPredictions();

  struct Details {
    std::int64_t id = 0;
    std::optional<std::string> translation;
  };
  // Keyed by the text in the current output mode. When quickcangjie has several rows for a text,
  // the first one returned is used.
  std::unordered_map<std::string, Details> details;
  std::vector<std::string> texts;
  for (const auto& entry : words) texts.push_back(entry.first);
  const std::string head = "SELECT id, " + column + " as w" + (withTranslations ? ", translation" : "") +
                           " FROM quickcangjie WHERE " + column + " IN (";
  sql_lists::forEachGroup(sql_lists::distinct(texts), [&](const std::string& placeholders,
                                                          const DatabaseParameters& parameters) {
    for (const auto& row : db->query(head + placeholders + ")", parameters)) {
      auto w = row.text("w");
      if (!w) continue;
      details.emplace(std::move(*w), Details{row.integer("id").value_or(0), row.text("translation")});
    }
  });

  std::vector<Candidate> candidates;
  TranslationLists lists;
  for (const auto& [text, frequency] : words) {
    auto found = details.find(text);
    // A word without a quickcangjie row is still offered, with id 0 and no translation.
    const Details detail = found != details.end() ? found->second : Details{};
    candidates.push_back(Candidate{
        .id = detail.id,
        .text = text,
        .pinyin = std::string(),
        .frequency = frequency,
        .updatedAt = 0,
        .matchedLength = 0,
        .isEnglish = false,
    });
    // An empty list is added for a missing or empty translation as well; skipping it would shift
    // the later translations onto the wrong candidates.
    if (withTranslations) {
      if (detail.translation && !detail.translation->empty()) {
        lists.push_back({*detail.translation});
      } else {
        lists.emplace_back();
      }
    }
  }
  if (!withTranslations) return {std::move(candidates), std::nullopt};
  return {std::move(candidates), std::move(lists)};
}

std::unordered_map<std::string, double> PinyinRepository::userBigrams(const std::string& previousWord) {
  // The time is read once, so all the counts are decayed to the same moment and stay comparable.
  const std::int64_t now = clockSeconds();
  std::unordered_map<std::string, double> counts;
  for (const auto& row :
       database()->query("SELECT word, count, updated_at FROM user_bigram WHERE prev = ?", {previousWord})) {
    auto word = row.text("word");
    auto count = row.real("count");
    // The count column is tried as a real number first and as an integer second, so whole-number
    // counts are accepted too. A row that yields neither is skipped below.
    if (!count) {
      if (auto whole = row.integer("count")) count = static_cast<double>(*whole);
    }
    const auto updatedAt = row.integer("updated_at");
    if (!word || !count || !updatedAt) continue;
    counts[std::move(*word)] = decayedCount(*count, *updatedAt, now);
  }
  return counts;
}

// The batch form of the lookup above, with the same decay and the same skipping of incomplete
// rows. The outer key is the previous word; one without any usable row has no entry, not an empty
// map.
std::unordered_map<std::string, std::unordered_map<std::string, double>> PinyinRepository::userBigrams(
    const std::vector<std::string>& previousWords) {
  std::unordered_map<std::string, std::unordered_map<std::string, double>> countsByPrevious;
  if (previousWords.empty()) return countsByPrevious;
  const std::int64_t now = clockSeconds();
  const auto db = database();
  db->runExclusive([&] {
    sql_lists::forEachGroup(sql_lists::distinct(previousWords), [&](const std::string& placeholders,
                                                                    const DatabaseParameters& parameters) {
      for (const auto& row : db->query(
               "SELECT prev, word, count, updated_at FROM user_bigram WHERE prev IN (" + placeholders + ")",
               parameters)) {
        auto previous = row.text("prev");
        auto word = row.text("word");
        auto count = row.real("count");
        if (!count) {
          if (auto whole = row.integer("count")) count = static_cast<double>(*whole);
        }
        const auto updatedAt = row.integer("updated_at");
        if (!previous || !word || !count || !updatedAt) continue;
        countsByPrevious[std::move(*previous)][std::move(*word)] = decayedCount(*count, *updatedAt, now);
      }
    });
  });
  return countsByPrevious;
}

// Ranks by the stored count without decay, unlike userBigrams. SQLite's length counts characters,
// not bytes, so single-character words are left out. SQLite reads a negative LIMIT as no limit.
std::vector<std::string> PinyinRepository::topUserUnigrams(std::int64_t limit) {
  std::vector<std::string> words;
  for (const auto& row : database()->query(
           "SELECT word FROM user_unigram WHERE length(word) >= 2 ORDER BY count DESC LIMIT ?", {limit})) {
    if (auto word = row.text("word")) words.push_back(std::move(*word));
  }
  return words;
}

void PinyinRepository::warmUpAndPurge() {
  const auto db = database();
  // Bring the main tables' pages into the cache before the first keystroke.
  db->query("SELECT count(*) FROM chinese_table WHERE pinyin = 'a' LIMIT 1");
  db->query("SELECT count(*) FROM english_table WHERE word = 'a' LIMIT 1");
  // The comparison is strict, so a row exactly at the retention age stays. These rows are removed
  // outright, without a deletion mark.
  db->execute("DELETE FROM user_bigram WHERE updated_at < ?", {clockSeconds() - kUserNgramRetentionSeconds});
  db->execute("DELETE FROM user_unigram WHERE updated_at < ?", {clockSeconds() - kUserNgramRetentionSeconds});
}

}  // namespace mivela
