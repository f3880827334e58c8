#pragma once
// A record of the cloud record store: a record type, a record name that is
// unique within the type, and named typed fields (text, integer, real, date,
// bytes). Records returned by the store also carry its modification date and
// change tag. Plain values, safe to copy between threads.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mivela {

class CloudValue {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using Date = std::chrono::system_clock::time_point;
  using Storage = std::variant<std::string, std::int64_t, double, Date, Bytes>;

  CloudValue(std::string value) : storage_(std::move(value)) {}
  CloudValue(std::string_view value) : storage_(std::string(value)) {}
  CloudValue(const char* value) : storage_(std::string(value)) {}
  CloudValue(std::int64_t value) : storage_(value) {}
  CloudValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
  CloudValue(double value) : storage_(value) {}
  CloudValue(Date value) : storage_(value) {}
  CloudValue(Bytes value) : storage_(std::move(value)) {}
  CloudValue(bool) = delete;

  // Each accessor answers only for a value of exactly that kind.
  const std::string* string() const { return std::get_if<std::string>(&storage_); }
  std::optional<std::int64_t> integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
  }
  std::optional<double> real() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
  }
  const Date* date() const { return std::get_if<Date>(&storage_); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&storage_); }
  const Storage& storage() const { return storage_; }

  friend bool operator==(const CloudValue&, const CloudValue&) = default;

 private:
  Storage storage_;
};

class CloudRecord {
 public:
  using Fields = std::map<std::string, CloudValue, std::less<>>;

  CloudRecord(std::string recordType, std::string recordName)
      : recordType_(std::move(recordType)), recordName_(std::move(recordName)) {}

  const std::string& recordType() const { return recordType_; }
  const std::string& recordName() const { return recordName_; }

  void set(std::string key, CloudValue value) { fields_.insert_or_assign(std::move(key), std::move(value)); }
  void remove(std::string_view key) {
    if (auto found = fields_.find(key); found != fields_.end()) fields_.erase(found);
  }
  // Null when the record has no such field.
  const CloudValue* field(std::string_view key) const {
    const auto found = fields_.find(key);
    return found == fields_.end() ? nullptr : &found->second;
  }
  const Fields& fields() const { return fields_; }

  // When this copy of the record reached the store as seen from this device,
  // in this device's time; the store sets it, nothing on a new record.
  const std::optional<CloudValue::Date>& modificationDate() const { return modificationDate_; }
  // The version the store gave the copy; empty on a new record.
  const std::string& changeTag() const { return changeTag_; }
  void setStoreMetadata(CloudValue::Date modificationDate, std::string changeTag) {
    modificationDate_ = modificationDate;
    changeTag_ = std::move(changeTag);
  }

 private:
  std::string recordType_;
  std::string recordName_;
  Fields fields_;
  std::optional<CloudValue::Date> modificationDate_;
  std::string changeTag_;
};

}  // namespace mivela
