// Every change the system makes to the lexicon: the user's unigram and
// bigram counts, English boosts, new words and translation pairs, learning
// rows and their fields, phrases, and the bulk import of parsed word lists.
// A row a user action creates or changes is stamped with the clock's current
// second (not the cached one of the lookups), which also queues it for the
// next cloud push; imported rows carry 0.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "PinyinRepositoryText.h"
#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

// An absent id is bound as NULL, never as 0, which is what the NULL tests in the learning_table
// queries rely on.
DatabaseValue optionalId(std::optional<std::int64_t> id) {
  return id ? DatabaseValue(*id) : DatabaseValue(DatabaseNull{});
}

// REAL columns hand whole numbers back as reals; accept an integer too.
std::optional<double> countOf(const DatabaseRow& row) {
  // Nothing comes back for a missing or NULL count; the callers then go on from 0.
  if (auto count = row.real("count")) return count;
  if (auto whole = row.integer("count")) return static_cast<double>(*whole);
  return std::nullopt;
}

// rank is stored as text.
DatabaseValue asText(const DatabaseValue& value) {
  if (const auto integer = value.integer()) return std::to_string(*integer);
  if (const auto real = value.real()) {
    char buffer[32];
    // 17 significant digits are enough to read the same double back: 2.0 becomes "2" and 0.1
    // becomes "0.10000000000000001". The longest such text, with sign and exponent, fits the
    // buffer.
    std::snprintf(buffer, sizeof buffer, "%.17g", *real);
    return std::string(buffer);
  }
  return value;
}

// The list of learning_table columns setLearningField may write. Its names are pasted into SQL, so
// add only literal column names here.
bool isSettableLearningColumn(std::string_view column) {
  return column == "rank" || column == "favorite" || column == "remind_data" || column == "mark" ||
         column == "photo_identifier";
}

// Shared by insertChineseWord and upsertChinesePhrase, which must bind seven values in this column
// order; the deletion mark is fixed at 0. The import has its own statement because its rows carry
// no time.
constexpr std::string_view kChineseInsert =
    "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, 0)";

}  // namespace

std::int64_t PinyinRepository::clockSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
}

// The current day as text for last_used_date. A formatter given in the options takes precedence;
// otherwise it is the device's local calendar day, so it changes at local midnight while the
// updated_at stamps are plain seconds.
std::string PinyinRepository::today() const {
  const auto now = clock_->now();
  if (options_.formatDay) return options_.formatDay(now);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

// Exponential decay: a count of 4 is worth 2 after one half-life and 1 after two. The age is held
// at 0 or more, so a row stamped in the future, say after the clock was set back, keeps its count
// instead of growing.
double PinyinRepository::decayedCount(double count, std::int64_t updatedAt, std::int64_t now) {
  // In doubles, so that no stored second can overflow the age.
  const double age = std::max(0.0, static_cast<double>(now) - static_cast<double>(updatedAt));
  return count * std::exp2(-age / kUnigramHalfLifeSeconds);
}

// The type and number copied into a new learning row. A missing id, a missing row or NULL columns
// give an empty type and 0, so the insert can always bind both.
std::pair<std::string, std::int64_t> PinyinRepository::englishCategory(std::optional<std::int64_t> englishId) {
  if (!englishId) return {std::string(), 0};
  const auto rows = database()->query("SELECT type, type_num FROM english_table WHERE id = ?", {*englishId});
  if (rows.empty()) return {std::string(), 0};
  return {rows.front().text("type").value_or(std::string()), rows.front().integer("type_num").value_or(0)};
}

// The test on is_deleted leaves a live row and its updated_at alone, so adding an existing word
// again does not queue it for a push. The table name becomes part of the statement text: pass only
// fixed names, as both callers do.
bool PinyinRepository::reviveIfDeleted(std::string_view table, std::int64_t id, std::int64_t now) {
  return database()->execute(
      "UPDATE " + std::string(table) + " SET is_deleted = 0, updated_at = ? WHERE id = ? AND is_deleted != 0",
      {now, id});
}

bool PinyinRepository::recordUnigram(std::int64_t chineseId, const std::string& text) {
  const auto db = database();
  const std::int64_t now = clockSeconds();
  const auto rows = db->query("SELECT count, updated_at FROM user_unigram WHERE word = ?", {text});
  // A first use counts 1; a later one adds 1 to the decayed count.
  double count = 1.0;
  if (!rows.empty()) {
    // With a stored count of 3 from one half-life ago this gives 3 * 0.5 + 1 = 2.5. A row without
    // a time is taken as written now and does not decay.
    count =
        decayedCount(countOf(rows.front()).value_or(0.0), rows.front().integer("updated_at").value_or(now), now) + 1.0;
  }
  db->execute("INSERT OR REPLACE INTO user_unigram (word, count, updated_at) VALUES (?, ?, ?)", {text, count, now});
  // The cache gets the same count and second as the row, so lookups need not read the table again
  // to see this use.
  updateCachedUnigram(text, count, now);
  // The count is keyed by the word's text, the stamp by its id. The returned value is that of the
  // stamp.
  return db->execute("UPDATE chinese_table SET updated_at = ? WHERE id = ?", {now, chineseId});
}

// Adds one use of the word after each of the previous words, with the same decay as the unigrams.
// One second is taken for the whole call, so a previous word listed twice finds the row just
// written, at age 0, and goes from 1 to 2.
void PinyinRepository::recordBigram(const std::vector<std::string>& previousWords, const std::string& word) {
  const auto db = database();
  const std::int64_t now = clockSeconds();
  db->transaction([&] {
    for (const auto& previous : previousWords) {
      const auto rows = db->query("SELECT count, updated_at FROM user_bigram WHERE prev = ? AND word = ?",
                                  {previous, word});
      double count = 1.0;
      if (!rows.empty()) {
        count =
            decayedCount(countOf(rows.front()).value_or(0.0), rows.front().integer("updated_at").value_or(now), now) +
            1.0;
      }
      // A single failed count is not worth losing the others for.
      db->execute("INSERT OR REPLACE INTO user_bigram (prev, word, count, updated_at) VALUES (?, ?, ?, ?)",
                  {previous, word, count, now});
    }
    return true;
  });
}

// A fixed step that does not decay, unlike the user counts: three boosts raise the stored
// frequency by 30000.
bool PinyinRepository::boostEnglishFrequency(std::int64_t englishId) {
  return database()->execute("UPDATE english_table SET frequency = frequency + 10000, updated_at = ? WHERE id = ?",
                             {clockSeconds(), englishId});
}

// Counts one use of a word pair. When only one side is given, the other is taken from
// cn_en_mapping, and the highest id wins: a Chinese word mapped to English ids 3 and 12 is
// recorded with 12. Without a mapping that side stays NULL, and the row stands for the single
// word.
bool PinyinRepository::upsertLearningRecord(std::optional<std::int64_t> chineseId,
                                            std::optional<std::int64_t> englishId) {
  if (!chineseId && !englishId) return false;
  const auto db = database();
  if (!chineseId) {
    const auto rows = db->query("SELECT cn_id FROM cn_en_mapping WHERE en_id = ? ORDER BY cn_id DESC LIMIT 1",
                                {*englishId});
    if (!rows.empty()) chineseId = rows.front().integer("cn_id");
  } else if (!englishId) {
    const auto rows = db->query("SELECT en_id FROM cn_en_mapping WHERE cn_id = ? ORDER BY en_id DESC LIMIT 1",
                                {*chineseId});
    if (!rows.empty()) englishId = rows.front().integer("en_id");
  }

  const std::string day = today();
  const std::int64_t now = clockSeconds();
  const auto [category, group] = englishCategory(englishId);

  // "cn_id = NULL" is never true in SQL, so each id is bound twice: once to compare and once to
  // let an absent id match a NULL column. Without the second test every use of an unpaired word
  // would insert another row.
  const auto rows = db->query(
      "SELECT id FROM learning_table WHERE (cn_id = ? OR (? IS NULL AND cn_id IS NULL)) "
      "AND (en_id = ? OR (? IS NULL AND en_id IS NULL))",
      {optionalId(chineseId), optionalId(chineseId), optionalId(englishId), optionalId(englishId)});
  if (const auto rowId = rows.empty() ? std::nullopt : rows.front().integer("id")) {
    // A use also brings a deleted record back, with its old count going on. The category and group
    // stay as they were when the row was inserted.
    return db->execute(
        "UPDATE learning_table SET last_used_date = ?, count = count + 1, updated_at = ?, is_deleted = 0 "
        "WHERE id = ?",
        {day, now, *rowId});
  }
  return db->execute(
      "INSERT INTO learning_table (cn_id, en_id, last_used_date, count, category_type, group_num, updated_at, "
      "is_deleted) VALUES (?, ?, ?, 1, ?, ?, ?, 0)",
      {optionalId(chineseId), optionalId(englishId), day, category, group, now});
}

// Returns the word's id, or 0 on failure. A word already stored keeps its pinyin and frequency,
// and the pinyin passed in is not used; a new one starts at frequency 1 with the same text as its
// traditional form.
std::int64_t PinyinRepository::insertChineseWord(const std::string& word, const std::string& pinyin) {
  const std::int64_t now = clockSeconds();
  if (const auto existing = chineseId(word)) {
    // A word added again must not stay behind its deletion mark.
    return reviveIfDeleted("chinese_table", *existing, now) ? *existing : 0;
  }
  return database()
      ->insert(kChineseInsert, {word, word, pinyin, LexiconSchema::pinyinAbbreviation(pinyin), 1, "", now})
      .value_or(0);
}

// Like insertChineseWord, but a new word joins the "api" type under that type's next number. Its
// phonex key and normalized form are derived here from the word and must be written with it, while
// the descriptive fields start empty.
std::int64_t PinyinRepository::insertEnglishWord(const std::string& word) {
  const std::int64_t now = clockSeconds();
  if (const auto existing = englishId(word)) {
    return reviveIfDeleted("english_table", *existing, now) ? *existing : 0;
  }
  const std::int64_t typeNum = nextTypeNum("api");
  return database()
      ->insert(
          "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, "
          "phonex, word_normalized, updated_at, is_deleted) VALUES (?, '', '', '', '', '', 1, 'api', ?, ?, ?, ?, 0)",
          {word, typeNum, phonexKey(word), repository_text::normalizedEnglish(word), now})
      .value_or(0);
}

std::int64_t PinyinRepository::nextTypeNum(const std::string& type) {
  const auto rows = database()->query("SELECT MAX(type_num) as max_num FROM english_table WHERE type = ?", {type});
  // MAX over no rows yields one row holding NULL, so the first word of a type gets 1; after a
  // largest number of 41 comes 42. Rows marked deleted count too, so their numbers are not given
  // out again.
  const std::int64_t largest = rows.empty() ? 0 : rows.front().integer("max_num").value_or(0);
  return largest + 1;
}

bool PinyinRepository::upsertMapping(std::int64_t chineseId, std::int64_t englishId) {
  // The insert functions above report failure as 0, so this keeps a failed insert from being
  // linked.
  if (chineseId < 1 || englishId < 1) return false;
  const auto db = database();
  const std::int64_t now = clockSeconds();
  const auto rows = db->query("SELECT id FROM cn_en_mapping WHERE cn_id = ? AND en_id = ?", {chineseId, englishId});
  // A pair that was deleted is revived in place rather than inserted a second time.
  if (const auto mappingId = rows.empty() ? std::nullopt : rows.front().integer("id")) {
    return db->execute("UPDATE cn_en_mapping SET updated_at = ?, is_deleted = 0 WHERE id = ?", {now, *mappingId});
  }
  return db->execute("INSERT INTO cn_en_mapping (cn_id, en_id, updated_at, is_deleted) VALUES (?, ?, ?, 0)",
                     {chineseId, englishId, now});
}

// Writes one field of the record for this pair, creating the record if there is none. If several
// rows match, the one with the lowest id is changed.
bool PinyinRepository::setLearningField(std::int64_t chineseId, std::int64_t englishId, std::string_view column,
                                        const DatabaseValue& value) {
  // The column name goes into the statement text, so only these fixed names
  // are accepted; the value is always bound.
  if (!isSettableLearningColumn(column)) return false;
  const std::string name(column);
  const bool isRank = column == "rank";
  const DatabaseValue stored = isRank ? asText(value) : value;
  const auto db = database();
  const std::string day = today();
  const std::int64_t now = clockSeconds();

  // A Chinese id below 1 stands for a record without a Chinese word: its
  // cn_id is NULL, which "cn_id = ?" would never match.
  const std::optional<std::int64_t> chinese =
      chineseId >= 1 ? std::optional<std::int64_t>(chineseId) : std::nullopt;
  const auto rows = db->query(
      "SELECT id FROM learning_table WHERE (cn_id = ? OR (? IS NULL AND cn_id IS NULL)) AND en_id = ? "
      "ORDER BY id LIMIT 1",
      {optionalId(chinese), optionalId(chinese), englishId});
  if (const auto rowId = rows.empty() ? std::nullopt : rows.front().integer("id")) {
    if (isRank) {
      // Setting a rank also counts as using the word today; the other fields leave last_used_date
      // alone.
      return db->execute("UPDATE learning_table SET rank = ?, last_used_date = ?, updated_at = ? WHERE id = ?",
                         {stored, day, now, *rowId});
    }
    return db->execute("UPDATE learning_table SET " + name + " = ?, updated_at = ? WHERE id = ?",
                       {stored, now, *rowId});
  }
  const auto [category, group] = englishCategory(englishId);
  // The field's column comes last in the list, so its value must stay the last one bound. The new
  // record starts with a count of 1.
  return db->execute(
      "INSERT INTO learning_table (cn_id, en_id, last_used_date, count, category_type, group_num, updated_at, "
      "is_deleted, " +
          name + ") VALUES (?, ?, ?, 1, ?, ?, ?, 0, ?)",
      {optionalId(chinese), englishId, day, category, group, now, stored});
}

bool PinyinRepository::markFavorite(std::int64_t id, bool isEnglishId) {
  const std::string column = isEnglishId ? "en_id" : "cn_id";
  // A word can have several learning rows, one per partner; only the most recently changed one is
  // marked. With no row the subquery yields NULL, which equals no id, and nothing changes.
  return database()->execute(
      "UPDATE learning_table SET favorite = 1, updated_at = ? WHERE id = (SELECT id FROM learning_table WHERE " +
          column + " = ? ORDER BY updated_at DESC LIMIT 1)",
      {clockSeconds(), id});
}

// Differs from insertChineseWord in that the caller chooses the abbreviation and saving again
// replaces the stored one. The stored pinyin of an existing word is kept.
std::int64_t PinyinRepository::upsertChinesePhrase(const std::string& word, const std::string& pinyin,
                                                   const std::string& abbreviation) {
  const std::int64_t now = clockSeconds();
  if (const auto existing = chineseId(word)) {
    // Saving a phrase again also takes back a pending deletion of it.
    database()->execute("UPDATE chinese_table SET pinyin_abbr = ?, updated_at = ?, is_deleted = 0 WHERE id = ?",
                        {abbreviation, now, *existing});
    return *existing;
  }
  return database()->insert(kChineseInsert, {word, word, pinyin, abbreviation, 1, "", now}).value_or(0);
}

// Imports in chunks, each its own transaction, so a failure undoes one chunk only. A stop request
// is seen between chunks and leaves the committed ones in place. The result counts entries updated
// or inserted in committed chunks: with chunks of 1000, 2500 words whose second chunk fails give
// 1500.
std::int64_t PinyinRepository::importLexiconWords(const std::vector<LexiconImportWord>& words,
                                                  const ImportProgress& progress, std::stop_token stop) {
  if (words.empty()) return 0;
  const auto db = database();
  const auto total = static_cast<std::int64_t>(words.size());
  std::int64_t committed = 0;

  for (std::size_t start = 0; start < words.size() && !stop.stop_requested(); start += kImportChunkSize) {
    const std::size_t end = std::min(words.size(), start + kImportChunkSize);
    // The whole chunk runs as one unit on the database queue, so no statement
    // of another thread falls inside its transaction.
    const std::int64_t written = db->runExclusive([&]() -> std::int64_t {
      if (!db->execute("BEGIN TRANSACTION")) return -1;
      bool failed = false;
      std::int64_t count = 0;
      for (std::size_t i = start; i < end; ++i) {
        const auto& entry = words[i];
        // Matching on word and pinyin keeps one row per reading, so 重 can be stored under both
        // "zhong" and "chong". An entry repeated in the list finds the row its first occurrence
        // inserted.
        const auto rows = db->query("SELECT id, frequency FROM chinese_table WHERE word = ? AND pinyin = ?",
                                    {entry.word, entry.pinyin});
        const auto id = rows.empty() ? std::nullopt : rows.front().integer("id");
        const auto frequency = rows.empty() ? std::nullopt : rows.front().integer("frequency");
        bool ok = false;
        if (id && frequency) {
          // The higher frequency wins: a stored 120 survives an imported 80, and importing the
          // same list twice changes nothing. updated_at is left out so that an import does not
          // queue the row for a push.
          ok = db->execute("UPDATE chinese_table SET frequency = ? WHERE id = ?",
                           {std::max(*frequency, entry.frequency), *id});
        } else {
          ok = db->insert("INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, "
                          "updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, '', 0, 0)",
                          {entry.word, entry.word, entry.pinyin, LexiconSchema::pinyinAbbreviation(entry.pinyin),
                           entry.frequency})
                   .has_value();
        }
        if (ok) {
          ++count;
        } else {
          failed = true;
        }
      }
      // A failed COMMIT falls through to the ROLLBACK as well; otherwise the transaction could
      // stay open and the next chunk's BEGIN would fail.
      if (!failed && db->execute("COMMIT")) return count;
      db->execute("ROLLBACK");
      return -1;
    });
    if (written < 0) {
      logLine("[Repository] Lexicon import rolled back words " + std::to_string(start + 1) + "-" +
              std::to_string(end) + " of " + std::to_string(total));
    } else {
      committed += written;
    }
    // Reports the position in the list rather than the words written, so it moves on past a chunk
    // that was rolled back.
    if (progress) progress(static_cast<std::int64_t>(end), total);
  }
  return committed;
}

}  // namespace mivela
