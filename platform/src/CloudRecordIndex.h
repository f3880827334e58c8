#pragma once
// This device's memory of a shared record folder: for every record, the
// version it last saw and when it first saw that version, which is the
// record's modification date on this device. Kept in a small SQLite file in
// the device's own state folder and shared by the processes of the device.
// Used only on the store's queue.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "CloudRecordFiles.h"

namespace mivela {

class CloudRecordStore::Index {
 public:
  struct Seen {
    std::string changeTag;
    std::int64_t firstSeenMicros = 0;
    CloudFileStamp stamp;
  };

  // Opens (creating) the index file; an index that cannot be opened keeps
  // its memory for the life of the process only.
  explicit Index(const std::filesystem::path& file);
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Every record of the type that has been seen, by record name.
  std::map<std::string, Seen> load(std::string_view recordType);
  // Records that `changeTag` is the current version and returns when it was
  // first seen: the stored time when that version is known, else `nowMicros`.
  std::int64_t note(std::string_view recordType, std::string_view recordName, const std::string& changeTag,
                    const CloudFileStamp& stamp, std::int64_t nowMicros);

  // Groups the notes of one scan in one transaction.
  void begin();
  void commit();

  // Serialises writers of the shared folder among this device's processes.
  void lockWriters();
  void unlockWriters();

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
  int lockFd_ = -1;
};

}  // namespace mivela
