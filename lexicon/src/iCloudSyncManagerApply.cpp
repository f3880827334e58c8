// How pulled records become rows again: the newer side wins on updated_at,
// a deletion record deletes, and a translation pair or learning row finds
// its Chinese and English words by their texts, since ids differ between
// devices. Everything here runs inside the transaction of one chunk on the
// connection's queue, so the statements below run inline.

#include "PinyinRepositoryText.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/iCloudSyncManager.h"
#include "mivela/lexicon/PhonexKey.h"

namespace mivela {
namespace {

// The number of an English word of these types is given out by each device for itself, so the same
// word may carry different numbers on two devices. Matching therefore uses word and type alone.
bool isPerDeviceType(std::string_view type) { return type == "api" || type == "user_added"; }

// Nothing is returned when the field is absent or holds something other than text. An empty text
// is still a value, so a link with an empty pinyin counts as complete.
std::optional<std::string> textField(const CloudRecord& record, std::string_view key) {
  const auto* value = record.field(key);
  if (const auto* text = value ? value->string() : nullptr) return *text;
  return std::nullopt;
}

std::optional<std::int64_t> integerField(const CloudRecord& record, std::string_view key) {
  const auto* value = record.field(key);
  return value ? value->integer() : std::nullopt;
}

// A field as a statement parameter: text, integer or real as they are, a
// date as its Unix second, anything else (absent, bytes) as NULL.
DatabaseValue bound(const CloudRecord& record, std::string_view key) {
  const auto* value = record.field(key);
  if (value == nullptr) return DatabaseNull{};
  if (const auto* text = value->string()) return *text;
  if (const auto integer = value->integer()) return *integer;
  if (const auto real = value->real()) return *real;
  if (const auto* date = value->date()) {
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch()).count());
  }
  return DatabaseNull{};
}

// A record without the is_deleted field compares unequal to 1 and is treated as a live row.
bool isDeletion(const CloudRecord& record) { return integerField(record, "is_deleted") == 1; }

// The first row's integer `column`, nothing when there is none; an error
// when the statement failed.
struct Lookup {
  // Cleared only by a failed statement. A search without a hit leaves it true with an empty value,
  // which lets applyEnglish insert in the one case and stop in the other.
  bool ok = true;
  std::optional<std::int64_t> value;
};

Lookup lookup(DatabaseManager& db, std::string_view sql, const DatabaseParameters& parameters,
              std::string_view column) {
  const auto rows = db.tryQuery(sql, parameters);
  if (!rows) return {false, std::nullopt};
  if (rows->empty()) return {};
  return {true, rows->front().integer(column)};
}

constexpr std::string_view kChineseId = "SELECT id FROM chinese_table WHERE word = ? AND pinyin = ? LIMIT 1";
constexpr std::string_view kEnglishIdByType = "SELECT id FROM english_table WHERE word = ? AND type = ? LIMIT 1";
constexpr std::string_view kEnglishIdByTypeNum =
    "SELECT id FROM english_table WHERE word = ? AND type = ? AND type_num = ? LIMIT 1";

// For a per-device type typeNum is ignored: a record for an "api" word numbered 7 finds the local
// "api" row of that word even if it is numbered 3 here. Other types must agree in all three
// values.
Lookup englishId(DatabaseManager& db, const std::string& word, const std::string& type, std::int64_t typeNum) {
  if (isPerDeviceType(type)) return lookup(db, kEnglishIdByType, {word, type}, "id");
  return lookup(db, kEnglishIdByTypeNum, {word, type, typeNum}, "id");
}

// Deletes the pairs and learning rows of the words a deletion takes away;
// they would refer to nothing.
bool deleteDependants(DatabaseManager& db, std::string_view column, const std::vector<DatabaseRow>& words) {
  for (const auto& word : words) {
    const auto id = word.integer("id");
    if (!id) continue;
    for (const std::string_view table : {"cn_en_mapping", "learning_table"}) {
      if (!db.execute("DELETE FROM " + std::string(table) + " WHERE " + std::string(column) + " = ?", {*id})) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool iCloudSyncManager::applyPulledRecords(const std::vector<CloudRecord>& records, std::string_view recordType) {
  const auto db = database();
  // applyChunk writes a version for each record it applies, so the table must exist before its
  // transaction begins.
  if (!ensureVersionTable(*db)) return false;
  return applyChunk(*db, records, recordType, deviceID());
}

// Each record passes two filters, its origin and its time, before applyRecord sees it. A failed
// record is noted in allApplied and the loop goes on, so one bad record does not hold up the
// others in the chunk.
bool iCloudSyncManager::applyChunk(DatabaseManager& db, const std::vector<CloudRecord>& records,
                                   std::string_view recordType, const std::string& deviceID) {
  bool allApplied = true;
  const bool committed = db.transaction([&] {
    for (const auto& record : records) {
      // This device's own change coming back.
      if (textField(record, "client_id") == deviceID) continue;
      // A record without a time counts as 0. Since a row unknown here also reads as 0, such a
      // record is never newer and is skipped below.
      const std::int64_t remote = integerField(record, "updated_at").value_or(0);
      // A tie keeps the local row. With a local time of 500, a record stamped 500 is skipped and
      // one stamped 501 is applied. This also makes a repeated pull harmless, because an applied
      // row carries the record's own time.
      if (localUpdatedAt(db, record, recordType) >= remote) continue;
      // A dropped record matches neither branch below: it gets no version entry and does not make
      // the chunk fail, so a malformed record is not reported as an error of the whole chunk.
      const auto result = applyRecord(db, record, recordType);
      if (result == SyncApplyResult::failed) {
        allApplied = false;
        logger_.error(">>> APPLY failed for " + std::string(recordType) + " record " + record.recordName() +
                      ": a statement failed; it is pulled again by the next cycle.");
      } else if (result == SyncApplyResult::applied) {
        // Remembered so that the push knows this row's state is the store's
        // and does not send it back.
        if (!db.execute(
                "INSERT OR REPLACE INTO " + std::string(kVersionTable) + " (record_name, updated_at) VALUES (?, ?)",
                {record.recordName(), remote})) {
          allApplied = false;
          logger_.error(">>> APPLY could not remember the version of " + record.recordName());
        }
      }
    }
    // Returned even after a failed record, so that the records that did apply are kept; the
    // failure reaches the caller through allApplied.
    return true;
  });
  if (!committed) logger_.error(">>> APPLY of a " + std::string(recordType) + " chunk did not commit.");
  // The two differ when a chunk commits with a failed record in it. The caller then gets false
  // although the other rows are stored.
  return committed && allApplied;
}

std::int64_t iCloudSyncManager::localUpdatedAt(const CloudRecord& record, std::string_view recordType) {
  return localUpdatedAt(*database(), record, recordType);
}

// The time of the local counterpart, or 0 when there is none, which lets a record with any
// positive time win. None of the queries filters on is_deleted, so a row marked deleted still
// defends its time: marked at 500, it is not brought back by an edit from 400.
std::int64_t iCloudSyncManager::localUpdatedAt(DatabaseManager& db, const CloudRecord& record,
                                               std::string_view recordType) {
  Lookup found;
  if (recordType == "chinese_table") {
    found = lookup(db, "SELECT updated_at FROM chinese_table WHERE word = ? AND pinyin = ?",
                   {textField(record, "word").value_or(""), textField(record, "pinyin").value_or("")}, "updated_at");
  } else if (recordType == "english_table") {
    const auto word = textField(record, "word").value_or("");
    const auto type = textField(record, "type").value_or("");
    found =
        isPerDeviceType(type)
            ? lookup(db, "SELECT updated_at FROM english_table WHERE word = ? AND type = ?", {word, type}, "updated_at")
            : lookup(db, "SELECT updated_at FROM english_table WHERE word = ? AND type = ? AND type_num = ?",
                     {word, type, integerField(record, "type_num").value_or(0)}, "updated_at");
  } else if (recordType == "cn_en_mapping" || recordType == "learning_table") {
    // The table knows the pair only by local ids, so the record's texts are turned into ids first.
    // If either word is missing, no row here can belong to this pair and the time is 0.
    const auto [cnId, enId] = resolveLocalIds(db, record);
    if (!cnId || !enId) return 0;
    found = lookup(db, "SELECT updated_at FROM " + std::string(recordType) + " WHERE cn_id = ? AND en_id = ?",
                   {*cnId, *enId}, "updated_at");
  }
  return found.value.value_or(0);
}

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> iCloudSyncManager::resolveLocalIds(
    const CloudRecord& record) {
  return resolveLocalIds(*database(), record);
}

// The two ids are found independently, and one may be present without the other; applyLink then
// creates just the missing word. An incomplete set of link fields gives two empty ids without any
// query.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> iCloudSyncManager::resolveLocalIds(
    DatabaseManager& db, const CloudRecord& record) {
  const auto cnWord = textField(record, "sync_cn_word");
  const auto cnPinyin = textField(record, "sync_cn_pinyin");
  const auto enWord = textField(record, "sync_en_word");
  const auto enType = textField(record, "sync_en_type");
  const auto enTypeNum = integerField(record, "sync_en_type_num");
  if (!cnWord || !cnPinyin || !enWord || !enType || !enTypeNum) return {};
  // Deleted-marked rows resolve too: the pull decides about them by time.
  return {lookup(db, kChineseId, {*cnWord, *cnPinyin}, "id").value, englishId(db, *enWord, *enType, *enTypeNum).value};
}

SyncApplyResult iCloudSyncManager::applyRecord(const CloudRecord& record, std::string_view recordType) {
  return applyRecord(*database(), record, recordType);
}

SyncApplyResult iCloudSyncManager::applyRecord(DatabaseManager& db, const CloudRecord& record,
                                               std::string_view recordType) {
  if (recordType == "chinese_table") return applyChinese(db, record);
  if (recordType == "english_table") return applyEnglish(db, record);
  if (recordType == "cn_en_mapping" || recordType == "learning_table") return applyLink(db, record, recordType);
  // A record type outside the four tables ends here and changes nothing.
  return SyncApplyResult::dropped;
}

SyncApplyResult iCloudSyncManager::applyChinese(DatabaseManager& db, const CloudRecord& record) {
  const std::string word = textField(record, "word").value_or("");
  const std::string pinyin = textField(record, "pinyin").value_or("");
  if (isDeletion(record)) {
    // The ids are read first because the pairs and learning rows can only be found through them.
    // When no such word exists, the list is empty, the DELETE removes nothing and the deletion
    // still counts as applied.
    const auto doomed = db.tryQuery("SELECT id FROM chinese_table WHERE word = ? AND pinyin = ?", {word, pinyin});
    if (!doomed || !deleteDependants(db, "cn_id", *doomed)) return SyncApplyResult::failed;
    return db.execute("DELETE FROM chinese_table WHERE word = ? AND pinyin = ?", {word, pinyin})
               ? SyncApplyResult::applied
               : SyncApplyResult::failed;
  }
  // Updating on conflict keeps the existing row and its id, to which pairs and learning rows
  // refer. It also clears a local deletion mark, which is right here because applyChunk lets only
  // newer records through. The stored time is the record's, not the current one.
  const bool written = db.execute(
      "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 0) "
      "ON CONFLICT (word, pinyin) DO UPDATE SET word_trad = excluded.word_trad, pinyin_abbr = excluded.pinyin_abbr, "
      "frequency = excluded.frequency, stroke = excluded.stroke, updated_at = excluded.updated_at, is_deleted = 0",
      {word, bound(record, "word_trad"), pinyin, bound(record, "pinyin_abbr"), bound(record, "frequency"),
       bound(record, "stroke"), bound(record, "updated_at")});
  return written ? SyncApplyResult::applied : SyncApplyResult::failed;
}

SyncApplyResult iCloudSyncManager::applyEnglish(DatabaseManager& db, const CloudRecord& record) {
  const std::string word = textField(record, "word").value_or("");
  const std::string type = textField(record, "type").value_or("");
  const std::int64_t typeNum = integerField(record, "type_num").value_or(0);
  if (isDeletion(record)) {
    // The condition and the parameters below are chosen by the same test and must stay in step:
    // two placeholders with two values, or three with three. For a per-device type the deletion
    // takes every number of the word.
    const std::string condition =
        isPerDeviceType(type) ? " WHERE word = ? AND type = ?" : " WHERE word = ? AND type = ? AND type_num = ?";
    const DatabaseParameters parameters =
        isPerDeviceType(type) ? DatabaseParameters{word, type} : DatabaseParameters{word, type, typeNum};
    const auto doomed = db.tryQuery("SELECT id FROM english_table" + condition, parameters);
    if (!doomed || !deleteDependants(db, "en_id", *doomed)) return SyncApplyResult::failed;
    return db.execute("DELETE FROM english_table" + condition, parameters) ? SyncApplyResult::applied
                                                                           : SyncApplyResult::failed;
  }
  // The row is searched for instead of relying on a conflict clause, since a per-device type has
  // to match a row whose number differs from the record's.
  const auto existing = englishId(db, word, type, typeNum);
  if (!existing.ok) return SyncApplyResult::failed;
  if (existing.value) {
    // type_num is left out of the update on purpose of identity: the row keeps the number it has
    // on this device, whatever the record says.
    const bool updated = db.execute(
        "UPDATE english_table SET pos = ?, meaning = ?, ipa = ?, example = ?, example_cn = ?, frequency = ?, "
        "phonex = ?, word_normalized = ?, updated_at = ?, is_deleted = 0 WHERE id = ?",
        {bound(record, "pos"), bound(record, "meaning"), bound(record, "ipa"), bound(record, "example"),
         bound(record, "example_cn"), bound(record, "frequency"), bound(record, "phonex"),
         bound(record, "word_normalized"), bound(record, "updated_at"), *existing.value});
    return updated ? SyncApplyResult::applied : SyncApplyResult::failed;
  }
  std::int64_t newTypeNum = typeNum;
  if (isPerDeviceType(type)) {
    // This device numbers these types itself: the next free number.
    const auto rows = db.tryQuery("SELECT MAX(type_num) as max_num FROM english_table WHERE type = ?", {type});
    if (!rows) return SyncApplyResult::failed;
    // MAX over no rows is NULL, so the first word of a type gets 0 + 1 = 1; with 12 as the highest
    // number the next is 13. Rows marked deleted are counted too, so their numbers are not given
    // out again.
    newTypeNum = (rows->empty() ? 0 : rows->front().integer("max_num").value_or(0)) + 1;
  }
  const bool inserted = db.execute(
      "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, phonex, "
      "word_normalized, updated_at, is_deleted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
      {word, bound(record, "pos"), bound(record, "meaning"), bound(record, "ipa"), bound(record, "example"),
       bound(record, "example_cn"), bound(record, "frequency"), type, newTypeNum, bound(record, "phonex"),
       bound(record, "word_normalized"), bound(record, "updated_at")});
  return inserted ? SyncApplyResult::applied : SyncApplyResult::failed;
}

// Writes a pair or a learning row under this device's ids. A deletion needs both words to exist
// already, while a live record creates whichever word is missing and then inserts or updates the
// row.
SyncApplyResult iCloudSyncManager::applyLink(DatabaseManager& db, const CloudRecord& record, std::string_view table) {
  const auto cnWord = textField(record, "sync_cn_word");
  const auto cnPinyin = textField(record, "sync_cn_pinyin");
  const auto enWord = textField(record, "sync_en_word");
  const auto enType = textField(record, "sync_en_type");
  const auto enTypeNum = integerField(record, "sync_en_type_num");
  // Checked before anything is written, so that a malformed record leaves
  // no stray placeholder word behind.
  if (!cnWord || !cnPinyin || !enWord || !enType || !enTypeNum) {
    logger_.error("Pulled " + std::string(table) + " record " + record.recordName() +
                  " lacks its word links and is passed over.");
    return SyncApplyResult::dropped;
  }
  auto [cnId, enId] = resolveLocalIds(db, record);

  if (isDeletion(record)) {
    // A pair whose words are gone here is gone already. Creating the words
    // only to delete the pair would bring deleted words back, and push
    // them to every device.
    if (!cnId || !enId) return SyncApplyResult::applied;
    return db.execute("DELETE FROM " + std::string(table) + " WHERE cn_id = ? AND en_id = ?", {*cnId, *enId})
               ? SyncApplyResult::applied
               : SyncApplyResult::failed;
  }

  const std::int64_t now = nowSeconds();
  if (!cnId) {
    // The link carries only the word and its pinyin, so the word also serves as its traditional
    // form and the rest gets plain defaults. The result is not tested here: a failed insert leaves
    // the id empty after the lookup, and the check further down reports it.
    db.execute(
        "INSERT INTO chinese_table (word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
        "VALUES (?, ?, ?, '', 1, '', ?, 0)",
        {*cnWord, *cnWord, *cnPinyin, now});
    cnId = lookup(db, kChineseId, {*cnWord, *cnPinyin}, "id").value;
  }
  if (!enId) {
    // The sound key and the normalised form are computed from the word itself, since they are not
    // among the link fields.
    db.execute(
        "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, phonex, "
        "word_normalized, updated_at, is_deleted) VALUES (?, '', '', '', '', '', 1, ?, ?, ?, ?, ?, 0)",
        {*enWord, *enType, *enTypeNum, phonexKey(*enWord), repository_text::normalizedEnglish(*enWord), now});
    enId = lookup(db, kEnglishIdByTypeNum, {*enWord, *enType, *enTypeNum}, "id").value;
  }
  if (!cnId || !enId) return SyncApplyResult::failed;

  bool written = false;
  if (table == "cn_en_mapping") {
    written = db.execute(
        "INSERT INTO cn_en_mapping (cn_id, en_id, updated_at, is_deleted) VALUES (?, ?, ?, 0) "
        "ON CONFLICT (cn_id, en_id) DO UPDATE SET updated_at = excluded.updated_at, is_deleted = 0",
        {*cnId, *enId, bound(record, "updated_at")});
  } else {
    // The newer record replaces the learning row as a whole; nothing is merged. A local count of 5
    // from time 100 becomes 3 when a record from time 200 says 3, and a field absent from the
    // record becomes NULL.
    written = db.execute(
        "INSERT INTO learning_table (cn_id, en_id, rank, favorite, mark, remind_data, photo_identifier, "
        "last_used_date, count, category_type, group_num, updated_at, is_deleted) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
        "ON CONFLICT (cn_id, en_id) DO UPDATE SET rank = excluded.rank, favorite = excluded.favorite, "
        "mark = excluded.mark, remind_data = excluded.remind_data, photo_identifier = excluded.photo_identifier, "
        "last_used_date = excluded.last_used_date, count = excluded.count, category_type = excluded.category_type, "
        "group_num = excluded.group_num, updated_at = excluded.updated_at, is_deleted = 0",
        {*cnId, *enId, bound(record, "rank"), bound(record, "favorite"), bound(record, "mark"),
         bound(record, "remind_data"), bound(record, "photo_identifier"), bound(record, "last_used_date"),
         bound(record, "count"), bound(record, "category_type"), bound(record, "group_num"),
         bound(record, "updated_at")});
  }
  return written ? SyncApplyResult::applied : SyncApplyResult::failed;
}

}  // namespace mivela
