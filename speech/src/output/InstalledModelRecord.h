#pragma once
// What a downloaded voice or dictation model was installed from, kept in the
// model's own folder (".mivela-model.json"): the archive's SHA-256 and size
// (shown by the voice diagnostics) and each unpacked file's size and SHA-256.
// Loading a model checks its files against the record; a changed file is
// reported and the model is not loaded. Any thread; the check of an
// unchanged folder is remembered for the process (by each file's size,
// change time and inode), so later loads do not read the files again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

struct InstalledModelRecord {
  static constexpr std::string_view kFileName = ".mivela-model.json";

  struct File {
    std::string path;  // relative to the model folder, "/"-separated
    std::int64_t size = 0;
    std::string sha256;
    friend bool operator==(const File&, const File&) = default;
  };

  std::string archiveSHA256;
  std::int64_t archiveSize = 0;
  std::vector<File> files;

  // Records every regular file under `folder` (the record itself aside).
  // Nothing when a file cannot be read.
  static std::optional<InstalledModelRecord> make(const std::filesystem::path& folder, std::string archiveSHA256,
                                                  std::int64_t archiveSize);
  // The record in `folder`; nothing when there is none or it is unreadable.
  static std::optional<InstalledModelRecord> read(const std::filesystem::path& folder);
  // Writes the record into `folder`; false on failure.
  bool write(const std::filesystem::path& folder) const;

  // Nothing when `folder` holds no record (a model placed by hand) or every
  // recorded file is there unchanged; else what differs, for the log
  // ("changed: model.int8.onnx").
  static std::optional<std::string> verify(const std::filesystem::path& folder);
};

}  // namespace mivela
