/*
 * Unpacks an archive into an existing folder with libarchive, one entry at a time, and stops at
 * the first failure. Each header is checked and rewritten to an absolute path under the resolved
 * target before the disk writer sees it; then the entry's data is copied and the entry finished.
 * Two running totals, of declared and of written bytes, are carried across all entries and held to
 * the same limit. Nothing is rolled back, so after a failure the entries unpacked so far are still
 * in the folder.
 */
#include "mivela/platform/ArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>

namespace mivela {
namespace fs = std::filesystem;
namespace {

// archive_free takes readers and disk writers alike, so one pointer type owns both and releases
// them on every early return.
struct ArchiveCloser {
  void operator()(archive* a) const {
    if (a) archive_free(a);
  }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

using Failure = ArchiveExtractor::Failure;
using Entry = ArchiveExtractor::Entry;

// Set-user-ID (04000) and set-group-ID (02000): a mode of 04755 is written as 0755.
constexpr unsigned kSetIdBits = 06000;

// libarchive gives a null text when it has recorded no error.
std::string errorText(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

Failure fail(Failure::Kind kind, std::string path, std::string message = {}) {
  return Failure{.kind = kind, .path = std::move(path), .message = std::move(message)};
}

// The entry's kind, or nothing for devices, FIFOs and sockets.
std::optional<Entry::Kind> kindOf(archive_entry* entry) {
  if (archive_entry_hardlink(entry) != nullptr) return Entry::Kind::hardlink;  // carries no type of its own
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return Entry::Kind::file;
    case AE_IFDIR: return Entry::Kind::folder;
    case AE_IFLNK: return Entry::Kind::symlink;
    default: return std::nullopt;
  }
}

// Only the formats asked for are enabled, so an archive of another format is not recognised. Tar
// also needs the filters, because its compression wraps the whole file, while zip compresses
// inside its own format. Null when the file cannot be opened.
ArchivePtr openReader(const fs::path& file, const std::vector<ArchiveExtractor::Format>& formats) {
  ArchivePtr reader(archive_read_new());
  for (const auto format : formats) {
    if (format == ArchiveExtractor::Format::tar) {
      archive_read_support_format_tar(reader.get());
      archive_read_support_filter_all(reader.get());
    } else {
      archive_read_support_format_zip(reader.get());
    }
  }
  if (archive_read_open_filename(reader.get(), file.c_str(), 1 << 16) != ARCHIVE_OK) return nullptr;
  return reader;
}

// Checks one entry and rewrites it to land under `base`; a failure refuses it.
std::optional<Failure> prepare(archive_entry* entry, const fs::path& base, const ArchiveExtractor::Options& options,
                               std::int64_t& declaredTotal) {
  // Copied, because the entry's path is replaced below and failures must name the path as the
  // archive has it.
  const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
  if (!ArchiveExtractor::staysInside(name)) return fail(Failure::Kind::escapes, name);
  const auto kind = kindOf(entry);
  if (!kind) return fail(Failure::Kind::unsupportedType, name);
  // For files and folders this is null, and it is not used.
  const char* linkTarget = *kind == Entry::Kind::symlink ? archive_entry_symlink(entry) : archive_entry_hardlink(entry);
  // A symbolic link is judged by its text alone, so a target with ".." is refused even where it
  // would resolve to a place inside the folder.
  if ((*kind == Entry::Kind::symlink || *kind == Entry::Kind::hardlink) &&
      (linkTarget == nullptr || !ArchiveExtractor::staysInside(linkTarget))) {
    return fail(Failure::Kind::linkEscapes, name);
  }
  if (*kind == Entry::Kind::file && archive_entry_size_is_set(entry)) {
    const std::int64_t declared = archive_entry_size(entry);
    // Subtracting from the limit cannot overflow, as adding a huge declared size could. With a
    // limit of 100 and 70 already declared, 30 is accepted and 31 refused, before any byte of that
    // file is written.
    if (declared < 0 || declared > options.maxUnpackedBytes - declaredTotal) return fail(Failure::Kind::tooLarge, name);
    declaredTotal += declared;
  }
  const unsigned mode = static_cast<unsigned>(archive_entry_perm(entry));
  // The caller's check sees the archive's own path and mode, set-ID bits included, since the
  // rewriting comes after it.
  if (options.vet) {
    if (auto refusal = options.vet(Entry{.path = name, .kind = *kind, .mode = mode})) {
      return fail(Failure::Kind::refused, name, std::move(*refusal));
    }
  }
  unsigned kept = mode & ~kSetIdBits;
  if (options.permissions == ArchiveExtractor::Permissions::dataOnly && *kind == Entry::Kind::file) {
    // Drops the execute bits and keeps the owner able to read and write: 0755 and 0444 both become
    // 0644, 0700 becomes 0600. Folders are left out because they need their execute bit to be
    // entered.
    kept = (mode & 0644) | 0600;
  }
  archive_entry_set_perm(entry, static_cast<mode_t>(kept));
  // A hard link names its target from the archive's root, so the target moves under the base like
  // the entry itself. A symbolic link's target is relative to the link's own folder and stays as
  // it is.
  if (*kind == Entry::Kind::hardlink) archive_entry_set_hardlink(entry, (base / linkTarget).c_str());
  // The name is known to be relative here; joining an absolute one would discard the base.
  archive_entry_set_pathname(entry, (base / name).c_str());
  return std::nullopt;
}

// Counts the bytes really unpacked, so the limit also holds for entries that declare no size or a
// wrong one. The check comes before the write, so a block that passes the limit never reaches the
// disk. An entry without data ends the loop at once.
std::optional<Failure> copyData(archive* reader, archive* writer, const std::string& name,
                                const ArchiveExtractor::Options& options, std::int64_t& writtenTotal) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int read = ARCHIVE_OK;
  while ((read = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
    writtenTotal += static_cast<std::int64_t>(size);
    if (writtenTotal > options.maxUnpackedBytes) return fail(Failure::Kind::tooLarge, name);
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return fail(Failure::Kind::damaged, name, errorText(writer));
    }
  }
  if (read != ARCHIVE_EOF) return fail(Failure::Kind::damaged, name, errorText(reader));
  return std::nullopt;
}

}  // namespace

// Looks only at the text, never at the disk. Whole parts are compared: "a..b/c" passes, while
// "a/../b" is refused although it would stay inside.
bool ArchiveExtractor::staysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

std::string ArchiveExtractor::Failure::description() const {
  switch (kind) {
    case Kind::destinationUnusable: return "the target folder cannot be used: " + message;
    case Kind::cannotOpen: return "the archive cannot be opened";
    case Kind::escapes: return "an entry lies outside the target folder: " + path;
    case Kind::unsupportedType: return "an entry is not a file, folder or link: " + path;
    case Kind::linkEscapes: return "a link points outside the target folder: " + path;
    case Kind::tooLarge: return "the unpacked contents exceed the size limit";
    // The words of the caller's own check, passed on unchanged.
    case Kind::refused: return message;
    case Kind::damaged: return "unpacking failed: " + message;
  }
  return message;
}

std::optional<Failure> ArchiveExtractor::extract(const fs::path& archiveFile, const fs::path& destination,
                                                 const Options& options) {
  // libarchive refuses to write through any symbolic link on an absolute
  // path, the user's own (a linked home or data folder) included: the base
  // is resolved first, so only links made by the archive are checked.
  std::error_code resolveError;
  // Resolving fails when the folder does not exist, so the caller has to create it first.
  const fs::path base = fs::canonical(destination, resolveError);
  if (resolveError || !fs::is_directory(base)) {
    return fail(Failure::Kind::destinationUnusable, {}, resolveError ? resolveError.message() : "not a folder");
  }
  if (options.maxUnpackedBytes <= 0) return fail(Failure::Kind::tooLarge, {});
  ArchivePtr reader = openReader(archiveFile, options.formats);
  if (!reader) return fail(Failure::Kind::cannotOpen, {});
  ArchivePtr writer(archive_write_disk_new());
  // The two SECURE flags make the writer itself refuse ".." and symbolic links on the way to an
  // entry, such as "a/b" after the archive has made "a" a link.
  int flags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
  // Without this flag the process's umask still applies: under 077 a file of mode 0644 ends up as
  // 0600.
  if (options.permissions == Permissions::keep) flags |= ARCHIVE_EXTRACT_PERM;
  archive_write_disk_set_options(writer.get(), flags);
  std::int64_t declaredTotal = 0;
  std::int64_t writtenTotal = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    // After a warning the header is still usable; any other status ends the unpacking.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return fail(Failure::Kind::damaged, {}, errorText(reader.get()));
    }
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (auto refused = prepare(entry, base, options, declaredTotal)) return refused;
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return fail(Failure::Kind::damaged, name, errorText(writer.get()));
    }
    if (auto failed = copyData(reader.get(), writer.get(), name, options, writtenTotal)) return failed;
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail(Failure::Kind::damaged, name, errorText(writer.get()));
    }
  }
  // libarchive puts off some folder times and modes until the close, so a failure here counts as a
  // failed unpacking too.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return fail(Failure::Kind::damaged, {}, errorText(writer.get()));
  return std::nullopt;
}

}  // namespace mivela
