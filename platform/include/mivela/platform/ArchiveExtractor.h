#pragma once
// The one archive unpacker of the system (tar in any compression libarchive
// reads, and zip): every entry must stay inside the target folder. Entries
// named with "..", absolute names, links that point out of the folder or
// anywhere through "..", devices, FIFOs and sockets are refused, and the
// unpacked contents are capped in size, so an archive can be unpacked
// before anything else about it is trusted. Set-user-id and set-group-id
// bits are never kept. Stateless; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mivela {

class ArchiveExtractor {
 public:
  enum class Format { tar, zip };

  enum class Permissions {
    // Files and folders keep their permission bits (less set-id bits).
    keep,
    // Data only: no file is executable or writable by others
    // ((mode & 0644) | 0600); folders get the process's defaults.
    dataOnly,
  };

  // One entry about to be written, as the archive names it.
  struct Entry {
    enum class Kind { file, folder, symlink, hardlink };
    std::string path;
    Kind kind = Kind::file;
    unsigned mode = 0;  // permission bits as stored
  };

  struct Options {
    std::vector<Format> formats = {Format::tar};
    // Total bytes of file contents (declared or written, whichever is
    // larger) past which the unpacking fails. Must be positive.
    std::int64_t maxUnpackedBytes = 0;
    Permissions permissions = Permissions::keep;
    // Asked for each entry that passed the rules above, before it is
    // written; a text refuses it and ends the unpacking.
    std::function<std::optional<std::string>(const Entry&)> vet = nullptr;
  };

  struct Failure {
    enum class Kind {
      destinationUnusable,  // the target folder cannot be resolved
      cannotOpen,           // not a readable archive of an accepted format
      escapes,              // an entry named outside the folder
      unsupportedType,      // a device, FIFO or socket
      linkEscapes,          // a link pointing outside the folder
      tooLarge,             // past maxUnpackedBytes
      refused,              // refused by Options::vet (message is its text)
      damaged,              // a read or write error while unpacking
    };
    Kind kind = Kind::damaged;
    std::string path;     // the entry's name, when one is involved
    std::string message;  // the library's or vet's text, when there is one

    // A plain English sentence naming the entry.
    std::string description() const;
  };

  // Unpacks `archive` into the existing folder `destination` (a symbolic
  // link to a folder is followed first). On failure, entries already
  // written stay: unpack into a fresh folder and remove it on failure.
  [[nodiscard]] static std::optional<Failure> extract(const std::filesystem::path& archive,
                                                      const std::filesystem::path& destination,
                                                      const Options& options);

  // Whether an entry name or a link target is relative and has no ".."
  // part, so that it can only name something inside the folder, even
  // through other links. The bundle seal holds links to the same rule.
  static bool staysInside(const std::string& name);
};

}  // namespace mivela
