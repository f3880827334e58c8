#pragma once
// The shared folder of the cloud record store: one folder per record type,
// one JSON file per record, written through a temporary file and a rename so
// that readers and file-sync tools never see half a record. Everything read
// here comes from other machines and is checked before use. Used only on the
// store's queue.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/CloudRecordStore.h"

namespace mivela {

// What identifies one written version of a file without reading it.
struct CloudFileStamp {
  std::int64_t modifiedNanos = 0;
  std::int64_t size = 0;
  std::int64_t inode = 0;

  friend bool operator==(const CloudFileStamp&, const CloudFileStamp&) = default;
};

class CloudRecordStore::Files {
 public:
  explicit Files(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // [A-Za-z0-9_], 1 to 64 characters.
  static bool isValidType(std::string_view recordType);
  // The file name stem of a record name: lower-case letters, digits, "-" and
  // "_" stay, every other byte becomes "%XX". Nothing for an empty name or
  // one longer than 200 bytes.
  static std::optional<std::string> encodeName(std::string_view recordName);
  // The record name of a stem that encodeName could have produced, else nothing.
  static std::optional<std::string> decodeName(std::string_view stem);

  struct Stored {
    CloudRecord record;
    std::string changeTag;
  };
  struct Entry {
    std::string recordName;
    std::filesystem::path path;
    CloudFileStamp stamp;
  };

  // The record files of a type; nothing when the type has no folder. Other
  // files, links and folders are passed over.
  std::optional<std::vector<Entry>> list(std::string_view recordType) const;
  // The stored record of a type and name; nothing when it is absent or not a
  // well-formed record of exactly that type and name.
  std::optional<Stored> read(std::string_view recordType, std::string_view recordName) const;
  std::optional<Stored> read(const std::filesystem::path& file, std::string_view recordType,
                             std::string_view recordName) const;
  // A new version written beside the record's file, not yet in its place.
  struct Pending {
    std::filesystem::path temporary;
    std::filesystem::path target;
  };
  // Writes the record's new version to a temporary file; the error text
  // when that failed.
  std::optional<std::string> prepare(const CloudRecord& record, const std::string& changeTag,
                                     std::int64_t savedAtMicros, Pending& pending) const;
  // Makes every prepared file durable at once: one flush for a whole save
  // instead of one per record.
  void flush() const;
  // Puts a prepared version in place; the error text when that failed.
  std::optional<std::string> commit(const Pending& pending) const;
  std::optional<CloudFileStamp> stamp(std::string_view recordType, std::string_view recordName) const;

 private:
  std::optional<std::filesystem::path> recordPath(std::string_view recordType, std::string_view recordName) const;

  const std::filesystem::path folder_;
};

}  // namespace mivela
