#pragma once
// A user-defaults store: keys mapped to property-list values, kept in one
// SQLite file (write-ahead log, busy timeout) that several processes may open
// at once. Every member may be called from any thread; each read sees the
// latest value committed by any process, and each write is committed at once.
//
// Typed reads coerce the stored value as the table says. A string is
// "numeric" when, without surrounding blanks, it is wholly one decimal integer
// or finite decimal real ("42", "-3", "+7", "2.5", "1e3"); its number then
// coerces as an integer or a real would.
//
// | stored              | boolForKey      | integerForKey          | doubleForKey | stringForKey       |
// |---------------------|-----------------|------------------------|--------------|--------------------|
// | bool                | itself          | 1 or 0                 | 1.0 or 0.0   | "1" or "0"         |
// | integer             | value != 0      | itself                 | itself       | decimal, "42"      |
// | real                | value != 0      | toward zero, clamped   | itself       | shortest exact     |
// |                     |                 | to 64 bits, NaN -> 0   |              | text, "2.5", "3"   |
// | "YES", "true"       | true            | 0                      | 0.0          | itself             |
// | "NO", "false"       | false           | 0                      | 0.0          | itself             |
// |   (those four in any letter case)     |                        |              |                    |
// | numeric string      | number != 0     | as its number          | its number   | itself             |
// | other string        | false           | 0                      | 0.0          | itself             |
// | data, date, array,  | false           | 0                      | 0.0          | nothing            |
// |   dictionary        |                 |                        |              |                    |
// | absent              | false           | 0                      | 0.0          | nothing            |
//
// arrayForKey, dictionaryForKey, dataForKey and dateForKey return only a value
// of exactly that type (else nothing); stringArrayForKey returns an array only
// when every element is a string. objectForKey returns whatever is stored. A
// stored value that cannot be decoded reads as absent and is logged; it stays
// in the file until overwritten.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/PropertyValue.h"

namespace mivela {

class UserDefaults {
 public:
  // Opens (creating when missing, with its folder) the store in `file`.
  // Null, with a log line, when the file cannot be opened or is not a store.
  static std::shared_ptr<UserDefaults> open(const std::filesystem::path& file);
  // A store that lives in memory only; for a process that could open no file.
  static std::shared_ptr<UserDefaults> inMemory();

  // The suite shared through the App Group container of `suiteName`
  // ("<container>/Library/Preferences/<suiteName>.sqlite"). Null when the
  // container is unavailable or the store cannot be opened.
  static std::shared_ptr<UserDefaults> suite(std::string_view suiteName);
  // The process's own store, "<Application Support>/mivela/Preferences/
  // <bundle identifier>.sqlite" (or "mivela.sqlite" without a bundle). Opened
  // once; null when it cannot be opened.
  static std::shared_ptr<UserDefaults> standard();

  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // The file behind the store; empty for an in-memory store.
  const std::filesystem::path& file() const { return file_; }

  std::optional<PropertyValue> objectForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<PropertyValue::Array> arrayForKey(std::string_view key) const;
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
  std::optional<PropertyValue::Dictionary> dictionaryForKey(std::string_view key) const;
  std::optional<PropertyValue::Data> dataForKey(std::string_view key) const;
  std::optional<PropertyValue::Date> dateForKey(std::string_view key) const;
  // Every key with its value.
  PropertyValue::Dictionary dictionaryRepresentation() const;

  // Stores `value` under `key`, committed before returning. False, with a log
  // line, when the write failed; the stored value is then unchanged.
  bool set(std::string_view key, const PropertyValue& value);
  bool removeObject(std::string_view key);

  // Reads, changes and writes one key as a single transaction that no other
  // thread or process can interleave with. `change` receives the stored value
  // (nothing when absent) and returns the new one (nothing removes the key).
  // False when the transaction failed; nothing was changed then. `change`
  // runs with the store locked and must not call this store.
  bool update(std::string_view key,
              const std::function<std::optional<PropertyValue>(std::optional<PropertyValue>)>& change);

  // Reads always see the latest committed state, so this only checks that
  // the store still answers and folds the write-ahead log into the file
  // when no reader is in the way. True when the store answered.
  bool synchronize();

  // Wipes the bytes of removed or overwritten values from the files: the
  // store zeroes freed content, and this folds the write-ahead log into the
  // file and truncates it. Call after taking a secret out of the store. True
  // when the log was emptied; false when a reader kept it (the next call
  // finishes the job).
  bool scrubRemovedValues();

 private:
  struct Connection;
  UserDefaults(std::filesystem::path file, std::unique_ptr<Connection> connection);
  static std::shared_ptr<UserDefaults> openAt(const std::filesystem::path& file, bool inMemory);

  const std::filesystem::path file_;

  // Guarded by mutex_: the connection and its statements.
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace mivela
