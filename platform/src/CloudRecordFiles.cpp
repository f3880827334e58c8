/*
 * Stores each cloud record as a JSON file and turns such files back into records. Record types
 * become folder names unchanged and record names become escaped file names, so both are checked or
 * encoded before they touch a path. Saving runs in three steps that must keep their order: prepare
 * writes a temporary file, flush forces prepared files to disk, and commit renames one into place.
 * For reading, list yields names, paths and stamps without opening the files, and read parses one
 * file and refuses it whole if any part is malformed.
 */
#include "CloudRecordFiles.h"
#include "WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

namespace mivela {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Counts the bytes of the record name itself: encodeName checks it before escaping, decodeName
// after unescaping.
constexpr std::size_t kMaximumNameBytes = 200;
constexpr std::string_view kExtension = ".json";
// 4,194,304 bytes. The size is checked before any memory is reserved for the contents, so a huge
// file costs nothing to refuse.
constexpr std::uintmax_t kMaximumFileBytes = 4 * 1024 * 1024;
// Upper-case digits only, matching hexDigit, so each escaped byte has a single spelling.
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Works as the shared rule of encodeName and decodeName. Changing it makes existing files with
// affected names undecodable, so list would pass over them.
bool keptInName(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Lower-case "a" to "f" give -1 on purpose: "%2f" and "%2F" would otherwise be two file names for
// one record name.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Packs three bytes into 24 bits and emits four characters of 6 bits each. A short last group is
// filled with zero bits and marked with "=": the single byte 0x4D gives indexes 19 and 16, so
// "TQ==". Empty input gives empty text.
std::string base64(const CloudValue::Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t chunk = (std::uint32_t{bytes[i]} << 16) |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out.push_back(kBase64[(chunk >> 18) & 63]);
    out.push_back(kBase64[(chunk >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kBase64[(chunk >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kBase64[chunk & 63] : '=');
  }
  return out;
}

// Reverses base64 four characters at a time and refuses the whole text on a wrong length or a
// foreign character, line breaks included. "TQ==" builds the chunk 0x4D0000 with two paddings, so
// only its top byte 0x4D is kept.
std::optional<CloudValue::Bytes> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  CloudValue::Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t chunk = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int value = 0;
      // Padding counts only in the last two places of the last group; anywhere else "=" falls
      // through to the alphabet lookup and is refused.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++padding;
      } else if (padding > 0) {
        // Once padding has begun no data may follow, so a last group such as "TQ=A" is refused.
        return std::nullopt;
      } else if (const char* at = std::strchr(kBase64, c); at != nullptr && c != '\0') {
        value = static_cast<int>(at - kBase64);
      } else {
        return std::nullopt;
      }
      chunk = (chunk << 6) | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<std::uint8_t>(chunk >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(chunk >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(chunk));
  }
  return out;
}

// Microseconds since the clock's epoch; any finer part of the date is cut off, so a date can come
// back slightly different from the one saved.
std::int64_t micros(CloudValue::Date date) {
  return std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
}

// Writes the kind next to the value, because JSON alone cannot tell a date from an integer or
// bytes from text. The kinds are tried in turn and bytes is the fallback, so a new kind of value
// needs its own branch before the last line, which dereferences bytes() unchecked.
json encodeValue(const CloudValue& value) {
  if (const auto* text = value.string()) return {{"type", "string"}, {"value", *text}};
  if (const auto integer = value.integer()) return {{"type", "int"}, {"value", *integer}};
  if (const auto real = value.real()) {
    // JSON has no NaN or infinities; they travel as text.
    if (std::isnan(*real)) return {{"type", "double"}, {"value", "nan"}};
    if (std::isinf(*real)) return {{"type", "double"}, {"value", *real > 0 ? "inf" : "-inf"}};
    return {{"type", "double"}, {"value", *real}};
  }
  if (const auto* date = value.date()) return {{"type", "date"}, {"value", micros(*date)}};
  return {{"type", "bytes"}, {"value", base64(*value.bytes())}};
}

// Mirrors encodeValue: kind and JSON type must agree, otherwise nothing is returned and read drops
// the record.
std::optional<CloudValue> decodeValue(const json& encoded) {
  if (!encoded.is_object()) return std::nullopt;
  const auto type = encoded.find("type");
  const auto value = encoded.find("value");
  if (type == encoded.end() || value == encoded.end() || !type->is_string()) return std::nullopt;
  const auto& kind = type->get_ref<const std::string&>();
  if (kind == "string" && value->is_string()) return CloudValue(value->get<std::string>());
  if (kind == "int" && value->is_number_integer()) return CloudValue(value->get<std::int64_t>());
  if (kind == "double") {
    // Accepts whole numbers as well, so a double written as 3 instead of 3.0 by another JSON tool
    // still loads as a double.
    if (value->is_number()) return CloudValue(value->get<double>());
    if (value->is_string()) {
      const auto& text = value->get_ref<const std::string&>();
      if (text == "nan") return CloudValue(std::nan(""));
      if (text == "inf") return CloudValue(HUGE_VAL);
      if (text == "-inf") return CloudValue(-HUGE_VAL);
    }
    return std::nullopt;
  }
  if (kind == "date" && value->is_number_integer()) {
    return CloudValue(CloudValue::Date(std::chrono::microseconds(value->get<std::int64_t>())));
  }
  if (kind == "bytes" && value->is_string()) {
    if (auto bytes = unbase64(value->get_ref<const std::string&>())) return CloudValue(std::move(*bytes));
  }
  return std::nullopt;
}

// Uses lstat so that a link is seen as a link and gets no stamp, instead of the stamp of the file
// it points to.
std::optional<CloudFileStamp> stampOf(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return CloudFileStamp{
      .modifiedNanos = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
      .size = static_cast<std::int64_t>(info.st_size),
      .inode = static_cast<std::int64_t>(info.st_ino),
  };
}

// Twelve hex digits taken from the low 48 bits of one random number, four bits at a time. The
// generator is per thread, so it needs no lock.
std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  for (std::uint64_t value = generator(), i = 0; i < 12; ++i, value >>= 4) out.push_back(kHex[value & 15]);
  return out;
}


}  // namespace

// The type is used as a folder name without escaping, so dots and slashes must stay out: they
// could lead the path outside the store's folder.
bool CloudRecordStore::Files::isValidType(std::string_view recordType) {
  if (recordType.empty() || recordType.size() > 64) return false;
  for (const char c : recordType) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Works byte by byte, so a UTF-8 letter becomes several escapes. "Trip 7" becomes "%54rip%207".
// Dots and slashes are escaped too, so a name can neither leave its folder nor start with a dot.
std::optional<std::string> CloudRecordStore::Files::encodeName(std::string_view recordName) {
  if (recordName.empty() || recordName.size() > kMaximumNameBytes) return std::nullopt;
  std::string stem;
  for (const char c : recordName) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptInName(byte)) {
      stem.push_back(c);
    } else {
      // Upper-case letters are escaped too, so that no two names share a
      // file on a file system that ignores case.
      stem.push_back('%');
      stem.push_back(kHex[byte >> 4]);
      stem.push_back(kHex[byte & 15]);
    }
  }
  return stem;
}

// Accepts only the one spelling encodeName would write, so two files in a folder cannot stand for
// the same record. "%54rip" gives "Trip", while "%74rip" is refused because "t" is never escaped.
std::optional<std::string> CloudRecordStore::Files::decodeName(std::string_view stem) {
  std::string name;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto byte = static_cast<unsigned char>(stem[i]);
    if (keptInName(byte)) {
      name.push_back(stem[i]);
      continue;
    }
    // An escape needs two more characters after the percent sign; a stem ending in "%5" stops here
    // before hexDigit would look past the end.
    if (stem[i] != '%' || i + 2 >= stem.size()) return std::nullopt;
    const int high = hexDigit(stem[i + 1]);
    const int low = hexDigit(stem[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto decoded = static_cast<unsigned char>(high * 16 + low);
    // A kept byte written escaped is another spelling of the same name.
    if (keptInName(decoded)) return std::nullopt;
    name.push_back(static_cast<char>(decoded));
    i += 2;
  }
  if (name.empty() || name.size() > kMaximumNameBytes) return std::nullopt;
  return name;
}

// Single place where a type and name become a path, for example type "Trip" and name "a" to
// "Trip/a.json" under the folder. Both are validated here, so callers need only test for nothing.
std::optional<fs::path> CloudRecordStore::Files::recordPath(std::string_view recordType,
                                                            std::string_view recordName) const {
  const auto stem = encodeName(recordName);
  if (!isValidType(recordType) || !stem) return std::nullopt;
  return folder_ / std::string(recordType) / (*stem + std::string(kExtension));
}

std::optional<std::vector<CloudRecordStore::Files::Entry>> CloudRecordStore::Files::list(
    std::string_view recordType) const {
  if (!isValidType(recordType)) return std::nullopt;
  const fs::path typeFolder = folder_ / std::string(recordType);
  std::error_code error;
  // symlink_status does not follow links, so a type folder that is itself a link counts as absent.
  if (!fs::is_directory(fs::symlink_status(typeFolder, error))) return std::nullopt;
  std::vector<Entry> entries;
  for (fs::directory_iterator it(typeFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string fileName = it->path().filename().string();
    // A file called just ".json" has no stem and is skipped. Temporary files end in their random
    // suffix, not in the extension, so they drop out here as well.
    if (fileName.size() <= kExtension.size() || !fileName.ends_with(kExtension)) continue;
    const auto name = decodeName(std::string_view(fileName).substr(0, fileName.size() - kExtension.size()));
    if (!name) continue;
    const auto stamp = stampOf(it->path());
    if (!stamp) continue;  // links, folders and vanished files
    entries.push_back(Entry{.recordName = *name, .path = it->path(), .stamp = *stamp});
  }
  // A listing that broke off midway is dropped entirely, so that a caller does not take the
  // missing entries for deleted records.
  if (error) return std::nullopt;
  return entries;
}

std::optional<CloudRecordStore::Files::Stored> CloudRecordStore::Files::read(std::string_view recordType,
                                                                             std::string_view recordName) const {
  const auto path = recordPath(recordType, recordName);
  if (!path) return std::nullopt;
  return read(*path, recordType, recordName);
}

// Takes the path from the caller, such as one from list, but still checks the contents against the
// expected type and name. Failures up to the parse leave the buffer empty or short and are caught
// there.
std::optional<CloudRecordStore::Files::Stored> CloudRecordStore::Files::read(const fs::path& file,
                                                                             std::string_view recordType,
                                                                             std::string_view recordName) const {
  // Open without following a link, so that a planted link cannot make the
  // store read some other file of the user's.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::string bytes;
  // Size and kind come from the open descriptor, not the path, so they describe the file being
  // read even if the path is replaced meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) <= kMaximumFileBytes) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file shrank after its size was taken. The buffer is then cut to what
      // arrived, and JSON cut short fails to parse.
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
  }
  ::close(fd);

  // With exceptions off, bad or empty input gives a discarded value instead of throwing.
  const json document = json::parse(bytes, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto type = document.find("recordType");
  const auto name = document.find("recordName");
  const auto tag = document.find("changeTag");
  const auto fields = document.find("fields");
  if (type == document.end() || name == document.end() || tag == document.end() || fields == document.end()) {
    return std::nullopt;
  }
  if (!type->is_string() || !name->is_string() || !tag->is_string() || !fields->is_object()) return std::nullopt;
  // A file copied under another name must not pass for that record.
  if (type->get_ref<const std::string&>() != recordType || name->get_ref<const std::string&>() != recordName) {
    return std::nullopt;
  }
  Stored stored{CloudRecord(std::string(recordType), std::string(recordName)), tag->get<std::string>()};
  if (stored.changeTag.empty()) return std::nullopt;
  for (const auto& [key, encoded] : fields->items()) {
    auto value = decodeValue(encoded);
    // One unreadable field refuses the whole record; returning the rest would look like a version
    // in which that field had been removed.
    if (!value) return std::nullopt;
    stored.record.set(key, std::move(*value));
  }
  return stored;
}

// Leaves the current record file untouched and fills in pending only on success. Each success
// needs a later commit, which either renames the temporary file or removes it.
std::optional<std::string> CloudRecordStore::Files::prepare(const CloudRecord& record, const std::string& changeTag,
                                                            std::int64_t savedAtMicros, Pending& pending) const {
  const auto path = recordPath(record.recordType(), record.recordName());
  if (!path) return "invalid record type or name";
  // The order matters, since mkdir creates one level only: the store's folder first, then the
  // type's. A folder that already exists is fine, and new ones are open to the owner alone.
  for (const fs::path& folder : {folder_, path->parent_path()}) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return "cannot create " + folder.string() + ": " + std::strerror(errno);
    }
  }

  json fields = json::object();
  for (const auto& [key, value] : record.fields()) fields[key] = encodeValue(value);
  const json document = {{"recordType", record.recordType()},
                         {"recordName", record.recordName()},
                         {"changeTag", changeTag},
                         {"savedAt", savedAtMicros},
                         {"fields", std::move(fields)}};
  // Invalid UTF-8 in a text field is replaced rather than refused.
  const std::string bytes = document.dump(1, ' ', false, json::error_handler_t::replace) + "\n";

  // The leading dot and the suffix keep readers from taking it for a record.
  const fs::path temporary = path->parent_path() / ("." + path->filename().string() + ".tmp-" + randomSuffix());
  // O_EXCL makes the open fail if the name is already taken, so two writers cannot share a
  // temporary file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return "cannot create " + temporary.string() + ": " + std::strerror(errno);
  const bool written = writeAll(fd, bytes);
  // Saved at once because close may overwrite errno.
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return "cannot write " + temporary.string() + ": " + std::strerror(written ? errno : writeError);
  }
  pending = Pending{.temporary = temporary, .target = *path};
  return std::nullopt;
}

// Call once after the last prepare of a save and before its first commit.
void CloudRecordStore::Files::flush() const {
  // The new contents must be on disk before the renames that publish them,
  // or a crash could leave a record file empty.
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Without a descriptor for the folder there is no single file system to name, so all of them are
  // flushed.
  if (fd < 0) {
    ::sync();
    return;
  }
  ::syncfs(fd);
  ::close(fd);
}

// The temporary file sits in the target's folder, so the rename stays within one file system and
// replaces the old version in one step. On failure the old version remains.
std::optional<std::string> CloudRecordStore::Files::commit(const Pending& pending) const {
  if (::rename(pending.temporary.c_str(), pending.target.c_str()) == 0) return std::nullopt;
  // Taken before unlink, which may change errno.
  const std::string reason = std::strerror(errno);
  ::unlink(pending.temporary.c_str());
  return "cannot write " + pending.target.string() + ": " + reason;
}

// Lets a caller learn the stamp of one record's file without listing the folder; nothing when no
// regular file is there.
std::optional<CloudFileStamp> CloudRecordStore::Files::stamp(std::string_view recordType,
                                                             std::string_view recordName) const {
  const auto path = recordPath(recordType, recordName);
  if (!path) return std::nullopt;
  return stampOf(*path);
}

}  // namespace mivela
