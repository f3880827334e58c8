// How a row of a user table becomes a record: its record type (the table),
// its record name (a digest of the row's identity, which is the same on
// every device although ids are not) and its fields.

#include "mivela/core/Sha256.h"
#include "mivela/lexicon/iCloudSyncManager.h"

namespace mivela {
namespace {

// English words of these types are numbered per device, so type_num is no
// part of their identity.
bool isPerDeviceType(std::string_view type) { return type == "api" || type == "user_added"; }

bool isLinkTable(std::string_view table) { return table == "cn_en_mapping" || table == "learning_table"; }

// Columns that never travel: local ids, the device stamp, local file paths
// and the joined link values (sent under their own names below).
bool isLocalColumn(std::string_view column) {
  return column == "id" || column == "cn_id" || column == "en_id" || column == "client_id" ||
         column.find("path") != std::string_view::npos || column.starts_with("sync_");
}

std::string joinKey(std::initializer_list<std::string_view> parts) {
  std::string key;
  for (const auto part : parts) {
    if (!key.empty()) key += '_';
    key += part;
  }
  return key;
}

}  // namespace

std::string iCloudSyncManager::recordName(std::string_view key) { return sha256HexText(sha256Digest(key)); }

std::optional<CloudRecord> iCloudSyncManager::makeRecord(std::string_view table, const DatabaseRow& row) {
  return makeRecord(table, row, deviceID());
}

std::optional<CloudRecord> iCloudSyncManager::makeRecord(std::string_view table, const DatabaseRow& row,
                                                         const std::string& deviceID) {
  std::string key;
  struct Link {
    std::string cnWord, cnPinyin, enWord, enType;
    std::int64_t enTypeNum = 0;
  };
  std::optional<Link> link;
  if (table == "chinese_table") {
    const auto word = row.text("word");
    const auto pinyin = row.text("pinyin");
    if (!word || !pinyin) return std::nullopt;
    key = "cn_" + joinKey({*word, *pinyin});
  } else if (table == "english_table") {
    const auto word = row.text("word");
    const auto type = row.text("type");
    const auto typeNum = row.integer("type_num");
    if (!word || !type || !typeNum) return std::nullopt;
    key = isPerDeviceType(*type) ? "en_" + joinKey({*word, *type})
                                 : "en_" + joinKey({*word, *type, std::to_string(*typeNum)});
  } else if (isLinkTable(table)) {
    auto cnWord = row.text("sync_cn_word");
    auto cnPinyin = row.text("sync_cn_pinyin");
    auto enWord = row.text("sync_en_word");
    auto enType = row.text("sync_en_type");
    const auto enTypeNum = row.integer("sync_en_type_num");
    if (!cnWord || !cnPinyin || !enWord || !enType || !enTypeNum) return std::nullopt;
    link = Link{std::move(*cnWord), std::move(*cnPinyin), std::move(*enWord), std::move(*enType), *enTypeNum};
    key = joinKey({table, link->cnWord, link->cnPinyin, link->enWord, link->enType});
    if (!isPerDeviceType(link->enType)) key += "_" + std::to_string(link->enTypeNum);
  } else {
    return std::nullopt;
  }

  CloudRecord record{std::string(table), recordName(key)};
  record.set("client_id", deviceID);
  for (const auto& [column, value] : row.columns()) {
    if (isLocalColumn(column)) continue;
    const auto& storage = value.storage();
    if (const auto* text = std::get_if<std::string>(&storage)) {
      record.set(column, *text);
    } else if (const auto* integer = std::get_if<std::int64_t>(&storage)) {
      record.set(column, *integer);
    } else if (const auto* real = std::get_if<double>(&storage)) {
      record.set(column, *real);
    } else if (const auto* blob = std::get_if<DatabaseBlob>(&storage)) {
      record.set(column, CloudValue::Bytes(*blob));
    }
    // A NULL column is left out, so the store keeps its earlier value.
  }
  if (link) {
    record.set("sync_cn_word", link->cnWord);
    record.set("sync_cn_pinyin", link->cnPinyin);
    record.set("sync_en_word", link->enWord);
    record.set("sync_en_type", link->enType);
    record.set("sync_en_type_num", link->enTypeNum);
  }
  return record;
}

}  // namespace mivela
