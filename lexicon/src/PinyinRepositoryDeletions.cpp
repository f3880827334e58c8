// Deleting words, translation pairs and learning rows. With cloud sync on,
// a deletion has to reach the other devices first, so the rows only get the
// mark is_deleted = 1 with a fresh updated_at; the sync pushes the marks and
// removes a row once the store holds its deletion. With sync off the rows go
// at once. The secondary English list is never synchronised.

#include <string>
#include <vector>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

constexpr std::string_view kPurgeStartLine =
    "🧹 [Repository] Purging local records marked as deleted (is_deleted = 1)...";

std::string boolText(bool value) { return value ? "true" : "false"; }

// The statements of one word kind: its table and the column by which the
// translation pairs and learning rows refer to it.
struct WordKind {
  std::string_view name;    // "English" or "Chinese"
  std::string_view table;   // "english_table" or "chinese_table"
  std::string_view column;  // "en_id" or "cn_id"
};

constexpr WordKind kEnglish{"English", "english_table", "en_id"};
constexpr WordKind kChinese{"Chinese", "chinese_table", "cn_id"};

std::string text(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

// Deletes `word` (a table and id) when it still carries the pushed mark and
// nothing refers to it any more; the pairs and learning rows that do are
// pushed and purged by a sync cycle first.
void purgeWord(DatabaseManager& db, const WordKind& kind, const PushedTombstone& word) {
  db.execute(text("DELETE FROM ", kind.table,
                  " WHERE id = ? AND is_deleted = 1 AND updated_at = ? "
                  "AND NOT EXISTS (SELECT 1 FROM cn_en_mapping WHERE ") +
                 text(kind.column, " = ?) AND NOT EXISTS (SELECT 1 FROM learning_table WHERE ", kind.column) + " = ?)",
             {word.id, word.updatedAt, word.id, word.id});
}

}  // namespace

void PinyinRepository::purgePushedTombstones(DatabaseManager& db, const std::vector<PushedTombstone>& tombstones) {
  logLine(kPurgeStartLine);
  // Links first, so that a word whose pairs go in the same purge can go too.
  for (const std::string_view table : {"learning_table", "cn_en_mapping"}) {
    for (const auto& tombstone : tombstones) {
      if (tombstone.table != table) continue;
      db.execute(text("DELETE FROM ", table, " WHERE id = ? AND is_deleted = 1 AND updated_at = ?"),
                 {tombstone.id, tombstone.updatedAt});
    }
  }
  for (const auto& kind : {kChinese, kEnglish}) {
    for (const auto& tombstone : tombstones) {
      if (tombstone.table == kind.table) purgeWord(db, kind, tombstone);
    }
  }
}

bool PinyinRepository::deleteLearningRecords(std::int64_t enId) {
  const bool syncEnabled = options_.isCloudSyncEnabled && options_.isCloudSyncEnabled();
  if (syncEnabled) {
    return database()->execute("UPDATE learning_table SET is_deleted = 1, updated_at = ? WHERE en_id = ?",
                               {clockSeconds(), enId});
  }
  return database()->execute("DELETE FROM learning_table WHERE en_id = ?", {enId});
}

bool PinyinRepository::deletePairLinks(std::int64_t cnId, std::int64_t enId) {
  const bool syncEnabled = options_.isCloudSyncEnabled && options_.isCloudSyncEnabled();
  const auto db = database();
  if (cnId < 1) {
    // A pair without a Chinese side has only learning rows.
    return syncEnabled ? db->execute("UPDATE learning_table SET is_deleted = 1, updated_at = ? "
                                     "WHERE cn_id IS NULL AND en_id = ?",
                                     {clockSeconds(), enId})
                       : db->execute("DELETE FROM learning_table WHERE cn_id IS NULL AND en_id = ?", {enId});
  }
  bool done = true;
  for (const std::string_view table : {"learning_table", "cn_en_mapping"}) {
    done = (syncEnabled ? db->execute(text("UPDATE ", table, " SET is_deleted = 1, updated_at = ? WHERE cn_id = ? AND en_id = ?"),
                                      {clockSeconds(), cnId, enId})
                        : db->execute(text("DELETE FROM ", table, " WHERE cn_id = ? AND en_id = ?"), {cnId, enId})) &&
           done;
  }
  return done;
}

bool PinyinRepository::deleteEnglishWord(std::int64_t enId) {
  const bool syncEnabled = options_.isCloudSyncEnabled && options_.isCloudSyncEnabled();
  logLine("🗑️ [Repository] deleteWord (English): enId=" + std::to_string(enId) +
          ", isSyncEnabled=" + boolText(syncEnabled));
  return syncEnabled ? softDeleteWord(kEnglish.name, kEnglish.table, kEnglish.column, enId)
                     : hardDeleteWord(kEnglish.name, kEnglish.table, kEnglish.column, enId);
}

bool PinyinRepository::deleteChineseWord(std::int64_t cnId) {
  if (cnId < 1) return false;
  const bool syncEnabled = options_.isCloudSyncEnabled && options_.isCloudSyncEnabled();
  logLine("🗑️ [Repository] deleteChineseWord (Chinese): cnId=" + std::to_string(cnId) +
          ", isSyncEnabled=" + boolText(syncEnabled));
  return syncEnabled ? softDeleteWord(kChinese.name, kChinese.table, kChinese.column, cnId)
                     : hardDeleteWord(kChinese.name, kChinese.table, kChinese.column, cnId);
}

bool PinyinRepository::softDeleteWord(std::string_view name, std::string_view table, std::string_view column,
                                      std::int64_t id) {
  const WordKind kind{name, table, column};
  const auto db = database();
  const std::int64_t now = clockSeconds();
  const std::string dependant(kind.column);
  db->execute("UPDATE learning_table SET is_deleted = 1, updated_at = ? WHERE " + dependant + " = ?", {now, id});
  db->execute("UPDATE cn_en_mapping SET is_deleted = 1, updated_at = ? WHERE " + dependant + " = ?", {now, id});
  const bool marked =
      db->execute(text("UPDATE ", kind.table, " SET is_deleted = 1, updated_at = ? WHERE id = ?"), {now, id});
  if (options_.pushDeletedWord) {
    const PushedTombstone word{.table = std::string(kind.table), .id = id, .updatedAt = now};
    options_.pushDeletedWord(word.table, id, [db, word, name = std::string(kind.name)](bool pushed) {
      logLine("📤 [Repository] " + name + " deletion pushed to iCloud: " + boolText(pushed));
      // Only the word's own row went out; its pairs and learning rows wait
      // for the next cycle, and a failed push leaves everything marked.
      if (!pushed) return;
      purgePushedTombstones(*db, {word});
      logLine("🗑️ [Repository] Local deleted records purged after successful push");
    });
  }
  logLine("✅ [Repository] " + std::string(kind.name) + " soft delete result: " + boolText(marked));
  return marked;
}

bool PinyinRepository::hardDeleteWord(std::string_view name, std::string_view table, std::string_view column,
                                      std::int64_t id) {
  const WordKind kind{name, table, column};
  const auto db = database();
  const std::string dependant(kind.column);
  db->execute("DELETE FROM learning_table WHERE " + dependant + " = ?", {id});
  db->execute("DELETE FROM cn_en_mapping WHERE " + dependant + " = ?", {id});
  const bool deleted = db->execute(text("DELETE FROM ", kind.table, " WHERE id = ?"), {id});
  logLine("✅ [Repository] " + std::string(kind.name) + " physical delete result: " + boolText(deleted));
  return deleted;
}

bool PinyinRepository::deleteSubEnglishEntry(std::int64_t id) {
  logLine("🗑️ [Repository] deleteSubEnglishWord (Sub Table): id=" + std::to_string(id));
  return database()->execute("DELETE FROM sub_english_table WHERE id = ?", {id});
}

std::optional<LearningRecord> PinyinRepository::fetchSubEnglishEntry(std::int64_t id) {
  const auto rows = database()->query("SELECT id, word FROM sub_english_table WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  auto word = rows.front().text("word");
  if (!word) return std::nullopt;
  LearningRecord record;
  record.enId = id;
  record.englishWord = std::move(*word);
  record.categoryType = "生僻词";
  return record;
}

bool PinyinRepository::deleteUserAddedEnglishWord(const std::string& text) {
  const auto rows = database()->query("SELECT id FROM english_table WHERE word = ? AND type = 'user_added'", {text});
  if (rows.empty()) return false;
  const auto id = rows.front().integer("id");
  return id ? deleteEnglishWord(*id) : false;
}

bool PinyinRepository::deleteChineseWordByText(const std::string& forWord) {
  const auto rows =
      database()->query("SELECT id FROM chinese_table WHERE word = ? OR word_trad = ?", {forWord, forWord});
  if (rows.empty()) return false;
  const auto id = rows.front().integer("id");
  return id ? deleteChineseWord(*id) : false;
}

}  // namespace mivela
