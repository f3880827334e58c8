/*
 * Keeps a JSON registry of bundles and of the input sources they declare, with an enabled and a
 * selected flag per source. The mutating methods go through change(), which takes a file lock,
 * decodes the registry into Contents, lets a callback edit it and then replaces the file by
 * rename. Queries call read() without the lock, since the rename shows them either the whole old
 * file or the whole new one. Registering input sources also writes an IBus component file, after
 * the registry has been updated.
 */
#include "mivela/platform/InputSourceRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"
#include "WriteAll.h"

namespace mivela {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Stored in the registry and compared on reading. A file with another version is treated like an
// undecodable one.
constexpr int kVersion = 1;

const Logger& logger() {
  static const Logger log("InputSourceRegistry");
  return log;
}

// An open file descriptor closed with the object.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  ~FileHandle() {
    // A negative value means no descriptor, so a failed open() can be wrapped directly and tested
    // through get().
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor to the caller and leaves -1 behind, so the destructor does not close it a
  // second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};


// Gives a bundle one spelling, because stored paths are compared as they are: "/a/b/../c" becomes
// "/a/c". The work is purely lexical, so symbolic links are not resolved. If the absolute path
// cannot be formed, the input comes back unchanged.
fs::path absolutePath(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::absolute(path, error);
  return error ? path : result.lexically_normal();
}

struct DeclaredSource {
  std::string inputSourceID;
  std::string name;
};

// The sources that the bundle's information dictionary declares; nothing
// when the bundle cannot provide any.
std::optional<std::vector<DeclaredSource>> declaredSources(const fs::path& bundlePath, std::string& identifier) {
  const Bundle bundle(bundlePath);
  // Filled in before the checks, because the caller needs the identifier along with the returned
  // list.
  identifier = bundle.bundleIdentifier();
  if (!bundle.hasInfoDictionary() || identifier.empty()) return std::nullopt;
  std::ifstream in(bundle.contentsPath() / "Info.json");
  const json info = json::parse(in, nullptr, /*allow_exceptions=*/false);
  const std::string name = bundle.infoString("CFBundleName").value_or(identifier);
  const auto list = info.find("InputSources");
  // Without an "InputSources" key the bundle counts as one source, whose ID is the bundle
  // identifier. A key that is present but empty or not an array rejects the bundle instead.
  if (list == info.end()) return std::vector<DeclaredSource>{{identifier, name}};
  if (!list->is_array() || list->empty()) return std::nullopt;
  std::vector<DeclaredSource> sources;
  for (const auto& entry : *list) {
    const auto id = entry.is_object() ? entry.find("InputSourceID") : entry.end();
    // One entry without a non-empty string ID rejects the whole bundle, so a partial list is never
    // registered.
    if (!entry.is_object() || id == entry.end() || !id->is_string() || id->get<std::string>().empty()) {
      return std::nullopt;
    }
    const auto title = entry.find("Name");
    // The name is optional: when it is missing or not a string, the bundle's own name stands in.
    sources.push_back({id->get<std::string>(), title != entry.end() && title->is_string() ? title->get<std::string>()
                                                                                         : name});
  }
  return sources;
}

// The bundle's IBus component: its program started with the serve
// argument, one engine per declared source. True when written, or when the
// bundle names no program to start.
bool writeComponentFile(const fs::path& bundlePath, const std::string& identifier,
                        const std::vector<DeclaredSource>& declared, const fs::path& folder) {
  const Bundle bundle(bundlePath);
  const auto executable = bundle.infoString("CFBundleExecutable");
  if (!executable || executable->empty()) {
    logger().notice("no IBus component for " + bundlePath.string() + ": it names no executable");
    return true;
  }
  IBusComponent component{
      .name = identifier,
      .description = bundle.infoString("CFBundleName").value_or(identifier),
      .command = {(bundle.executableFolder() / *executable).string(), std::string(IBusComponentFile::kServeArgument)},
      .version = bundle.infoString("CFBundleShortVersionString").value_or(""),
      .engines = {},
  };
  // Each engine takes its source's ID, so the component and the registry refer to a source by the
  // same string.
  for (const auto& source : declared) component.engines.push_back({source.inputSourceID, source.name});
  return IBusComponentFile::write(folder, component);
}

}  // namespace

// The decoded registry, which change() hands to its callbacks. encode() and decode() must agree on
// the keys, and kVersion ties them to the layout on disk.
struct InputSourceRegistry::Contents {
  std::vector<RegisteredBundle> bundles;
  std::vector<InputSource> sources;

  // Returns a pointer into the vector, or null for an unknown ID. Adding or removing sources can
  // invalidate it.
  InputSource* find(std::string_view id) {
    const auto it = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.inputSourceID == id; });
    return it == sources.end() ? nullptr : &*it;
  }

  // All or nothing: malformed JSON, a wrong version, or an entry with a missing or mistyped field
  // gives nullopt, never a partly filled result.
  static std::optional<Contents> decode(const std::string& text) {
    const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return std::nullopt;
    Contents contents;
    try {
      // A missing version reads as 0, which differs from 1 and is refused. A version of a
      // non-numeric type throws and ends in the catch below.
      if (document.value("version", 0) != kVersion) return std::nullopt;
      // A missing list counts as empty, but within an entry at() throws when a key is absent.
      for (const auto& entry : document.value("bundles", json::array())) {
        contents.bundles.push_back(
            {entry.at("path").get<std::string>(), entry.at("bundleIdentifier").get<std::string>()});
      }
      for (const auto& entry : document.value("inputSources", json::array())) {
        InputSource source;
        source.inputSourceID = entry.at("inputSourceID").get<std::string>();
        source.bundleIdentifier = entry.at("bundleIdentifier").get<std::string>();
        source.bundlePath = entry.at("bundlePath").get<std::string>();
        source.name = entry.at("name").get<std::string>();
        source.isEnabled = entry.at("enabled").get<bool>();
        source.isSelected = entry.at("selected").get<bool>();
        contents.sources.push_back(std::move(source));
      }
    } catch (const json::exception&) {
      return std::nullopt;
    }
    return contents;
  }

  std::string encode() const {
    json document = {{"version", kVersion}, {"bundles", json::array()}, {"inputSources", json::array()}};
    for (const auto& bundle : bundles) {
      document["bundles"].push_back({{"path", bundle.path.string()}, {"bundleIdentifier", bundle.bundleIdentifier}});
    }
    for (const auto& source : sources) {
      document["inputSources"].push_back({{"inputSourceID", source.inputSourceID},
                                          {"bundleIdentifier", source.bundleIdentifier},
                                          {"bundlePath", source.bundlePath.string()},
                                          {"name", source.name},
                                          {"enabled", source.isEnabled},
                                          {"selected", source.isSelected}});
    }
    return document.dump(2) + "\n";
  }
};

InputSourceRegistry::InputSourceRegistry(fs::path file, fs::path componentFolder)
    : file_(std::move(file)), componentFolder_(std::move(componentFolder)) {}
InputSourceRegistry::InputSourceRegistry() : InputSourceRegistry(defaultFile()) {}

fs::path InputSourceRegistry::defaultFile() { return StandardPaths::configHome() / "mivela" / "input-sources.json"; }

// Separates three cases: an absent file gives empty contents, a decodable one its contents, and
// anything else nullopt. An empty file belongs to the last case, because an empty text is not a
// JSON object.
std::optional<InputSourceRegistry::Contents> InputSourceRegistry::read() const {
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    std::error_code error;
    // Absent: nothing registered yet.
    if (!fs::exists(file_, error) && !error) return Contents{};
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return Contents::decode(text.str());
}

// Runs one read, edit and write cycle under an exclusive lock, so that concurrent writers cannot
// lose each other's edits. The callback edits Contents in memory, and any status from it other
// than ok is returned without writing. The lock ends when the descriptor closes on return.
template <typename Change>
InputSourceRegistry::Status InputSourceRegistry::change(Change&& change) {
  const fs::path folder = file_.parent_path();
  std::error_code error;
  // The error is not checked here, because a folder that could not be made shows up as a failed
  // open of the lock file.
  fs::create_directories(folder, error);
  // The lock needs a file of its own. The rename below puts a new file in the registry's place, so
  // a lock on the registry itself would stay with the old one.
  const fs::path lockPath = file_.string() + ".lock";
  // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor, which would hold
  // the lock for longer than this call.
  FileHandle lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    logger().error("cannot open " + lockPath.string() + ": " + std::strerror(errno));
    return Status::ioError;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    // A signal can interrupt the wait, in which case the lock is simply requested again.
    if (errno != EINTR) return Status::ioError;
  }

  auto contents = read();
  if (!contents) {
    std::error_code readable;
    // Only a regular file is moved aside. Anything else at this path is reported and left where it
    // is.
    if (!fs::is_regular_file(file_, readable)) {
      logger().error("cannot read " + file_.string());
      return Status::ioError;
    }
    // Keep the unreadable file for the user; start afresh.
    fs::path aside = file_.string() + ".bad";
    // Finds a free name so that earlier copies survive: ".bad" first, then ".bad.1", ".bad.2" and
    // so on.
    for (int n = 1; fs::exists(aside, error); ++n) aside = file_.string() + ".bad." + std::to_string(n);
    fs::rename(file_, aside, error);
    if (error) return Status::ioError;
    logger().error("unreadable registry moved to " + aside.string());
    contents = Contents{};
  }

  const Status status = change(*contents);
  if (status != Status::ok) return status;

  // The temporary file lies in the registry's own folder because rename() replaces atomically only
  // within one file system. mkstemp() fills in the X characters in place and creates the file with
  // mode 0600, hence the fchmod().
  std::string temporary = (folder / (file_.filename().string() + ".XXXXXX")).string();
  FileHandle out(::mkstemp(temporary.data()));
  if (out.get() < 0) return Status::ioError;
  ::fchmod(out.get(), 0644);
  // The data is synced before the rename, so that after a crash the registry's name does not point
  // to incomplete contents.
  const bool written = writeAll(out.get(), contents->encode()) && ::fsync(out.get()) == 0;
  // Closed by hand because close() can report a late write error, which the destructor would
  // ignore.
  const bool closed = ::close(out.release()) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    logger().error("cannot write " + file_.string() + ": " + std::strerror(errno));
    ::unlink(temporary.c_str());
    return Status::ioError;
  }
  // Make the rename itself durable.
  if (FileHandle directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory.get() >= 0) {
    ::fsync(directory.get());
  }
  return Status::ok;
}

// Replaces all sources of the bundle's identifier with those it declares now. Registering again is
// therefore also the way to update: sources no longer declared disappear, and known ones keep
// their flags.
InputSourceRegistry::Status InputSourceRegistry::registerInputSource(const fs::path& bundlePath) {
  const fs::path path = absolutePath(bundlePath);
  std::string identifier;
  // The bundle is read before change() takes the lock, so an invalid one leaves the registry
  // untouched.
  const auto declared = declaredSources(path, identifier);
  if (!declared) {
    logger().error("no input sources to register in " + path.string());
    return Status::invalidBundle;
  }
  const Status status = change([&](Contents& contents) {
    const auto declares = [&](std::string_view id) {
      return std::any_of(declared->begin(), declared->end(), [&](const auto& d) { return d.inputSourceID == id; });
    };
    // Other bundles' sources stay, except one of the same identifier, which
    // gives way.
    std::vector<InputSource> sources;
    for (const auto& source : contents.sources) {
      // Suppose bundle A has X, bundle B has Y, and A now declares Y and Z. X goes because it is
      // A's old entry, and B's Y goes because A claims the ID. The loop below then adds Y and Z
      // for A.
      if (source.bundleIdentifier != identifier && !declares(source.inputSourceID)) sources.push_back(source);
    }
    // The bundle's sources in its order, keeping the flags of those known.
    for (const auto& entry : *declared) {
      InputSource source{entry.inputSourceID, identifier, path, entry.name, false, false};
      // Looks in the old list, which stays intact until the assignment below. The identifier must
      // match too, so a source taken over from another bundle starts disabled and unselected.
      if (const InputSource* known = contents.find(entry.inputSourceID); known && known->bundleIdentifier == identifier) {
        source.isEnabled = known->isEnabled;
        source.isSelected = known->isSelected;
      }
      sources.push_back(std::move(source));
    }
    contents.sources = std::move(sources);
    return Status::ok;
  });
  if (status != Status::ok) return status;
  // Runs after the lock is released and the registry is stored. An ioError from this step
  // therefore leaves the sources registered.
  return writeComponentFile(path, identifier, *declared, componentFolder_) ? Status::ok : Status::ioError;
}

// nullopt means that the registry could not be read, while an empty list means that nothing
// matched.
std::optional<std::vector<InputSource>> InputSourceRegistry::inputSourceList(bool includeAllInstalled) const {
  auto contents = read();
  if (!contents) return std::nullopt;
  if (!includeAllInstalled) std::erase_if(contents->sources, [](const auto& s) { return !s.isEnabled; });
  return std::move(contents->sources);
}

std::optional<InputSource> InputSourceRegistry::selectedInputSource() const {
  // Searches enabled sources only, so a selected flag on a disabled source has no effect. An
  // unreadable registry and the lack of a selection both give nullopt.
  const auto sources = inputSourceList(false);
  if (!sources) return std::nullopt;
  const auto it = std::find_if(sources->begin(), sources->end(), [](const auto& s) { return s.isSelected; });
  if (it == sources->end()) return std::nullopt;
  return *it;
}

InputSourceRegistry::Status InputSourceRegistry::enableInputSource(std::string_view inputSourceID) {
  return change([&](Contents& contents) {
    InputSource* source = contents.find(inputSourceID);
    if (!source) return Status::notFound;
    source->isEnabled = true;
    return Status::ok;
  });
}

InputSourceRegistry::Status InputSourceRegistry::disableInputSource(std::string_view inputSourceID) {
  return change([&](Contents& contents) {
    InputSource* source = contents.find(inputSourceID);
    if (!source) return Status::notFound;
    source->isEnabled = false;
    // Selection requires an enabled source, so disabling clears it as well. No other source is
    // selected in its place.
    source->isSelected = false;
    return Status::ok;
  });
}

InputSourceRegistry::Status InputSourceRegistry::selectInputSource(std::string_view inputSourceID) {
  return change([&](Contents& contents) {
    const InputSource* chosen = contents.find(inputSourceID);
    if (!chosen) return Status::notFound;
    if (!chosen->isEnabled) return Status::notEnabled;
    // One pass sets the flag for this ID and clears it for the others, so the previous selection
    // needs no separate step.
    for (auto& source : contents.sources) source.isSelected = source.inputSourceID == inputSourceID;
    return Status::ok;
  });
}

// Bundles are keyed by their normalized path. For a known path, update decides whether the stored
// identifier is replaced, and the result is ok either way. Input sources are not touched.
InputSourceRegistry::Status InputSourceRegistry::registerBundle(const fs::path& bundlePath, bool update) {
  const fs::path path = absolutePath(bundlePath);
  const Bundle bundle(path);
  if (!bundle.hasInfoDictionary() || bundle.bundleIdentifier().empty()) return Status::invalidBundle;
  return change([&](Contents& contents) {
    RegisteredBundle entry{path, bundle.bundleIdentifier()};
    const auto it = std::find_if(contents.bundles.begin(), contents.bundles.end(),
                                 [&](const auto& b) { return b.path == path; });
    if (it == contents.bundles.end()) {
      contents.bundles.push_back(std::move(entry));
    } else if (update) {
      *it = std::move(entry);
    }
    return Status::ok;
  });
}

std::optional<std::vector<RegisteredBundle>> InputSourceRegistry::registeredBundles() const {
  auto contents = read();
  if (!contents) return std::nullopt;
  return std::move(contents->bundles);
}

// The switch has no default, so compilers can warn when a new status lacks a name. The last return
// covers values outside the enumeration.
std::string_view toString(InputSourceRegistry::Status status) {
  switch (status) {
    case InputSourceRegistry::Status::ok:
      return "ok";
    case InputSourceRegistry::Status::invalidBundle:
      return "invalidBundle";
    case InputSourceRegistry::Status::notFound:
      return "notFound";
    case InputSourceRegistry::Status::notEnabled:
      return "notEnabled";
    case InputSourceRegistry::Status::ioError:
      return "ioError";
  }
  return "unknown";
}

}  // namespace mivela
