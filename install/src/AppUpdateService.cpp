/*
 * Asks a release's update host for a newer version of the running bundle, downloads and verifies
 * it, swaps it into place and can start the program again. A check decodes the manifest and
 * evaluate weighs it against the bundle on disk. An installation holds a lock beside the bundle
 * and a private working folder, both owned by a shared Run; a worker thread takes the downloaded
 * archive through digest, unpacking, seal and version before the swap. Its outcome returns through
 * the main queue, and the shared flag alive_ silences callbacks that arrive once the service is
 * gone.
 */
#include "mivela/install/AppUpdateService.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

// POSIX leaves the declaration of this variable to the program. relaunch hands it to posix_spawn
// so that the new process gets this one's environment.
extern char** environ;

#include "BundleSwap.h"
#include "FileDigest.h"
#include "UpdateURL.h"
#include "mivela/install/BundleSeal.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/Localization.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/ArchiveExtractor.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::json;
using UpdateError = AppUpdateService::UpdateError;

// Bounds the manifest request only; the archive's download sets a timeout of its own.
constexpr auto kCheckTimeout = std::chrono::seconds(15);

// Built on first use. The language makes that initialisation thread-safe, which matters because
// both the installation's worker and the callers of a check write to the log.
const Logger& logger() {
  static const Logger log("AppUpdateService");
  return log;
}

// Puts the argument in place of the first "%@" and leaves a format without one as it is. The
// inserted text is not searched again, so a "%@" within a server's or system's message stays
// literal.
std::string fill(std::string format, const std::string& argument) {
  if (const auto slot = format.find("%@"); slot != std::string::npos) format.replace(slot, 2, argument);
  return format;
}

// False for empty text, so a missing build number never counts as numeric in isNewerBuild.
bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Nothing when the key is absent, null or of another type. Empty text passes, so a caller that
// needs content has to test for it.
std::optional<std::string> requiredText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Changes ASCII letters only, whatever the locale; that is enough for hex digits, so a manifest
// may spell its digest in capitals.
std::string lowercased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string systemMessage(int error) { return std::generic_category().message(error); }

UpdateError updateError(UpdateError::Kind kind, std::string text = {}) {
  return UpdateError{.kind = kind, .text = std::move(text)};
}

}  // namespace

// One installation from the download on: holds the lock that keeps a second
// one out and the lock on its working folder (which tells the next check
// that the folder is in use), and removes the folder when it ends.
class AppUpdateService::Run {
 public:
  // Takes over both open descriptors; from here on only end() may close them.
  Run(int lockDescriptor, int folderLock, fs::path working)
      : lock_(lockDescriptor), folderLock_(folderLock), working_(std::move(working)) {}
  ~Run() { end(); }

  // Removes the working folder, then releases the locks. Once only; also
  // when the run is dropped unfinished.
  void end() {
    std::lock_guard guard(mutex_);
    // A negative lock_ marks a run that has ended. Without this test the destructor, which follows
    // an explicit end(), would close descriptor numbers that another part of the process may have
    // been given meanwhile.
    if (lock_ < 0) return;
    std::error_code ignored;
    // Removed while both locks are still held: the folder's lock keeps a check from clearing the
    // same folder at the same time, and the update lock keeps the next run out until the clearing
    // is over.
    fs::remove_all(working_, ignored);
    ::close(folderLock_);
    ::close(lock_);
    lock_ = -1;
    folderLock_ = -1;
  }
  // A copy would close the same descriptors a second time, so a run is shared through a shared_ptr
  // instead.
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The lock beside the bundle, or why not: EWOULDBLOCK while another run
  // holds it.
  static std::variant<int, std::error_code> lock(const fs::path& file) {
    // The file is created when missing and stays after the run, since closing the descriptor is
    // what frees the lock. O_CLOEXEC keeps a spawned program, such as the relaunched one, from
    // inheriting the descriptor and with it the lock.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return std::error_code(errno, std::generic_category());
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      // Kept before close, which may overwrite errno.
      const int error = errno;
      ::close(descriptor);
      return std::error_code(error, std::generic_category());
    }
    return descriptor;
  }

  // Makes a fresh working folder in `beside` that only this user may enter
  // and locks it for as long as the descriptor stays open (the lock ends
  // with the process, however it ends). A folder that a check removed
  // between its making and its locking is made again under a new name.
  static std::variant<std::pair<int, fs::path>, std::error_code> makeWorkingFolder(const fs::path& beside) {
    // Three tries bound the race with removeAbandonedWorkingFolders, which may see the new folder
    // before its lock is taken. A failing mkdir ends the attempts at once, as a new name would not
    // cure it.
    for (int attempt = 0; attempt < 3; ++attempt) {
      const fs::path working = beside / (std::string(kWorkingFolderPrefix) + UUID::random().uuidString());
      if (::mkdir(working.c_str(), 0700) != 0) return std::error_code(errno, std::generic_category());
      const int descriptor = ::open(working.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (descriptor < 0) {
        ::rmdir(working.c_str());
        continue;
      }
      struct stat info {};
      // This flock waits, because a check may hold the folder at this moment. If that check
      // removed the folder, the lock still succeeds on the open descriptor, but the link count is
      // then 0 and the folder must not be used.
      if (::flock(descriptor, LOCK_EX) == 0 && ::fstat(descriptor, &info) == 0 && info.st_nlink > 0) {
        return std::pair{descriptor, working};
      }
      ::close(descriptor);
      ::rmdir(working.c_str());  // when it is still there
    }
    // Each try lost its folder or could not lock it; the caller reports this like any other system
    // error.
    return std::make_error_code(std::errc::resource_unavailable_try_again);
  }

  const fs::path& working() const { return working_; }

 private:
  // end() may be reached from the download's callback, the worker or the destructor, so the
  // descriptors are tested and cleared under this lock. working_ is const and is read without it.
  std::mutex mutex_;
  // Guarded by mutex_.
  int lock_;
  int folderLock_;
  const fs::path working_;
};

// Turns the server's answer into a Manifest, or into nothing when a required key is missing or a
// value has the wrong type. Unknown keys are ignored.
std::optional<AppUpdateService::Manifest> AppUpdateService::Manifest::decode(std::string_view text) {
  // With exceptions turned off, unparsable text yields a discarded value, which is not an object
  // and so fails the next test.
  const auto object = json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  Manifest manifest;
  for (auto [key, field] : {std::pair{"shortVersion", &manifest.shortVersion},
                            std::pair{"buildVersion", &manifest.buildVersion},
                            std::pair{"downloadURL", &manifest.downloadURL}, std::pair{"sha256", &manifest.sha256}}) {
    auto value = requiredText(object, key);
    if (!value) return std::nullopt;
    *field = std::move(*value);
  }
  // Tests only that the address parses. Its host and scheme are judged by vetDownloadURL, so that
  // a foreign host is reported as such and not as a bad manifest.
  if (!UpdateURL::parse(manifest.downloadURL)) return std::nullopt;
  for (auto [key, field] : {std::pair{"releaseNotes", &manifest.releaseNotes},
                            std::pair{"minimumSystemVersion", &manifest.minimumSystemVersion}}) {
    const auto found = object.find(key);
    // An optional key may be absent or null, and the field then stays unset; a number or list
    // there rejects the whole manifest.
    if (found == object.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return manifest;
}

std::string AppUpdateService::UpdateError::localizedDescription() const {
  switch (kind) {
    case Kind::network: return fill(localizedString("Update_Err_Network"), text);
    case Kind::untrustedHost: return fill(localizedString("Update_Err_Host"), text);
    case Kind::signatureInvalid: return fill(localizedString("Update_Err_Signature"), text);
    case Kind::unzipFailed: return fill(localizedString("Update_Err_Unzip"), text);
    case Kind::replaceFailed: return fill(localizedString("Update_Err_Replace"), text);
    case Kind::systemTooOld: return fill(localizedString("Update_Err_System"), text);
    case Kind::badManifest: return localizedString("Update_Err_Manifest");
    case Kind::hashMismatch: return localizedString("Update_Err_Hash");
    case Kind::versionMismatch: return fill(localizedString("Update_Err_Version"), text);
    case Kind::notConfigured: return localizedString("Update_Err_Not_Configured");
  }
  // Reached only by a kind that has no case above.
  return text;
}

// Members are initialised in the order of their declaration, not of this list: runningBundle_ has
// to come before loadedBundle_, which is built from it, and system_ before options_, which moves
// the options away.
AppUpdateService::AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                                   fs::path runningBundle, Options options)
    : http_(http),
      mainQueue_(mainQueue),
      deployment_(std::move(deployment)),
      runningBundle_(std::move(runningBundle)),
      loadedBundle_(runningBundle_),
      system_(options.system ? *options.system : SystemInfo::current()),
      options_(std::move(options)),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

AppUpdateService::AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                                   fs::path runningBundle)
    : AppUpdateService(http, mainQueue, std::move(deployment), std::move(runningBundle), Options{}) {}

// Clears the flag first, so that a completion still queued does nothing, then waits for the
// worker, which uses this object's members. Destruction can therefore last as long as an
// installation that is under way.
AppUpdateService::~AppUpdateService() {
  *alive_ = false;
  if (worker_.joinable()) worker_.join();
}

// Clears what interrupted runs left beside the bundle. The lock tells the two cases apart: a live
// run holds its folder's lock, while that of a dead process has ended with it. Only real folders
// with the prefix are touched; links are not followed.
void AppUpdateService::removeAbandonedWorkingFolders() const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(runningBundle_.parent_path(), error)) {
    const fs::path& folder = entry.path();
    std::error_code kindError;
    if (!folder.filename().string().starts_with(kWorkingFolderPrefix) ||
        entry.symlink_status(kindError).type() != fs::file_type::directory) {
      continue;
    }
    // A running update holds its folder's lock until it has removed it.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) continue;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      logger().notice("removed the working folder of an interrupted update: " + folder.filename().string());
    }
    ::close(descriptor);
  }
}

// Clears old working folders, fetches the manifest and completes with an offer, an empty optional
// when nothing newer exists, or an error. The clearing happens even where updates are not
// configured.
void AppUpdateService::checkForUpdate(CheckCompletion completion) {
  removeAbandonedWorkingFolders();
  if (!deployment_.isConfigured()) {
    mainQueue_.post([completion = std::move(completion)] {
      completion(UpdateError{.kind = UpdateError::Kind::notConfigured});
    });
    return;
  }
  HttpRequest request{.url = "https://" + deployment_.updateHost + std::string(kManifestPath),
                      .timeout = kCheckTimeout,
                      .httpsOnly = true};
  http_.send(std::move(request), [this, alive = alive_, completion = std::move(completion)](HttpResult result) {
    if (!*alive) return;
    // An HTTP status error is let through here so that the next test can report it by number, as
    // "HTTP 404", instead of as a connection failure.
    if (!result.ok() && result.error->kind != HttpError::Kind::httpStatus) {
      logger().notice("the update check failed");
      completion(UpdateError{.kind = UpdateError::Kind::network, .text = localizedHttpFailure(*result.error)});
      return;
    }
    if (result.response.status != 200) {
      completion(UpdateError{.kind = UpdateError::Kind::network, .text = "HTTP " + std::to_string(result.response.status)});
      return;
    }
    const auto manifest = Manifest::decode(result.response.body);
    if (!manifest) {
      completion(UpdateError{.kind = UpdateError::Kind::badManifest});
      return;
    }
    completion(evaluate(*manifest));
  });
}

// Nothing when the address may be used, else the error. With the domain "example.org", the hosts
// "example.org" and "dl.example.org" pass, but "badexample.org" does not, because the suffix is
// compared with its leading dot. An empty trusted domain refuses every address.
std::optional<UpdateError> AppUpdateService::vetDownloadURL(std::string_view text) const {
  const auto url = UpdateURL::parse(text);
  const std::optional<std::string> host = url ? url->host : std::nullopt;
  const std::string& domain = deployment_.trustedDomain;
  if (!host || domain.empty() || (*host != domain && !host->ends_with("." + domain))) {
    return UpdateError{.kind = UpdateError::Kind::untrustedHost, .text = host.value_or("?")};
  }
  if (url->scheme != "https") return UpdateError{.kind = UpdateError::Kind::untrustedHost, .text = *host};
  return std::nullopt;
}

// Decides in a fixed order: address, system version, short version, build. The build counts only
// between equal short versions, so a higher build of an older version is not offered.
AppUpdateService::CheckResult AppUpdateService::evaluate(const Manifest& manifest) const {
  if (auto untrusted = vetDownloadURL(manifest.downloadURL)) return *untrusted;
  if (manifest.minimumSystemVersion && !isSystemVersionSupported(*manifest.minimumSystemVersion)) {
    return UpdateError{.kind = UpdateError::Kind::systemTooOld, .text = *manifest.minimumSystemVersion};
  }
  const std::string running = bundleInfoString(kShortVersionKey).value_or("0");
  if (isNewerVersion(manifest.shortVersion, running)) return std::optional<Manifest>(manifest);
  // Compares the texts, not the numbers: "2.0" against a running "2" is not newer and not the same
  // text either, so nothing is offered whatever its build.
  if (manifest.shortVersion != bundleInfoString(kShortVersionKey).value_or("0")) return std::optional<Manifest>();
  const std::string runningBuild = bundleInfoString(kBuildVersionKey).value_or("0");
  if (isNewerBuild(manifest.buildVersion, runningBuild)) return std::optional<Manifest>(manifest);
  return std::optional<Manifest>();
}

std::string AppUpdateService::localizedDescription(const InstallFailure& failure) {
  if (const auto* error = std::get_if<UpdateError>(&failure)) return error->localizedDescription();
  return std::get<FileSystemError>(failure).message;
}

// For "/opt/App.app" this is "/opt/.App.app.update-lock". It lies beside the bundle because a file
// inside would be swapped out together with it.
fs::path AppUpdateService::lockPath() const {
  return runningBundle_.parent_path() / ("." + runningBundle_.filename().string() + ".update-lock");
}

// Locks, vets, makes the working folder, downloads, then installs on the worker. Early failures
// also go through finish, so the completion is reached by way of the main queue on each path.
void AppUpdateService::downloadAndInstall(const Manifest& manifest, Progress progress, InstallCompletion completion) {
  auto finish = [this, alive = alive_, completion](std::optional<InstallFailure> failure) {
    mainQueue_.post([alive, completion, failure = std::move(failure)] {
      if (*alive) completion(failure);
    });
  };
  const auto locked = Run::lock(lockPath());
  if (const auto* error = std::get_if<std::error_code>(&locked)) {
    if (*error == std::errc::operation_would_block) {
      return finish(updateError(UpdateError::Kind::replaceFailed, "another update is running"));
    }
    return finish(FileSystemError{.message = error->message()});
  }
  // Until a Run owns this descriptor, each early return has to close it by hand, or later updates
  // would find the lock taken while this process lives.
  const int lock = std::get<int>(locked);
  // Repeated although evaluate does it too, since the caller supplies the manifest here and need
  // not have got it from a check.
  if (auto untrusted = vetDownloadURL(manifest.downloadURL)) {
    ::close(lock);
    return finish(*std::move(untrusted));
  }
  // Beside the running bundle, so that the swap is a rename on one file
  // system; only this user may look inside.
  auto made = Run::makeWorkingFolder(runningBundle_.parent_path());
  if (const auto* error = std::get_if<std::error_code>(&made)) {
    ::close(lock);
    return finish(FileSystemError{.message = error->message()});
  }
  const auto& [folderLock, madeFolder] = std::get<std::pair<int, fs::path>>(made);
  const fs::path working = madeFolder;
  // From here the last copy of this pointer frees the locks and the folder, even when the callback
  // returns early because the service is gone.
  auto run = std::make_shared<Run>(lock, folderLock, working);
  HttpRequest request{.url = manifest.downloadURL, .timeout = std::chrono::milliseconds(0), .httpsOnly = true};
  http_.download(
      std::move(request), working / "update.zip",
      [progress](std::int64_t received, std::int64_t total) {
        // Without a known total there is no fraction to report, and a total of 0 would be a
        // division by zero. 512 of 2048 bytes gives 0.25.
        if (total >= 1) progress(static_cast<double>(received) / static_cast<double>(total));
      },
      [this, alive = alive_, run, manifest, progress, finish](HttpResult result) mutable {
        if (!*alive) return;
        if (!result.ok()) {
          const auto& error = *result.error;
          run->end();  // the working folder goes before the failure is told
          return finish(updateError(UpdateError::Kind::network, error.kind == HttpError::Kind::httpStatus
                                                                    ? "HTTP " + std::to_string(error.status)
                                                                    : localizedHttpFailure(error)));
        }
        if (result.response.status != 200) {
          run->end();
          return finish(updateError(UpdateError::Kind::network, "HTTP " + std::to_string(result.response.status)));
        }
        progress(1.0);
        // Assigning to a thread that is still joinable would terminate the program, so a finished
        // one is joined too.
        if (worker_.joinable()) worker_.join();  // an earlier run, already ended
        worker_ = std::thread([this, run = std::move(run), manifest, finish]() mutable {
          auto failure = installArchive(manifest, run->working());
          if (failure) logger().error("the update failed: " + localizedDescription(*failure));
          // Ended before the result is posted, so a completion that starts another update at once
          // finds the lock free and the folder gone.
          run->end();
          finish(std::move(failure));
        });
      });
}

// Each step relies on the one before: the digest is checked before anything is unpacked, the seal
// before the bundle's version is read, and the swap comes last, so a failure before it leaves the
// running bundle untouched.
std::optional<AppUpdateService::InstallFailure> AppUpdateService::installArchive(const Manifest& manifest,
                                                                                 const fs::path& working) const {
  const fs::path archive = working / "update.zip";
  const auto digest = fileSHA256(archive);
  if (!digest || *digest != lowercased(manifest.sha256)) return updateError(UpdateError::Kind::hashMismatch);
  const fs::path unpacked = working / "unpacked";
  std::error_code error;
  fs::create_directory(unpacked, error);
  if (error) return FileSystemError{.message = error.message()};
  const ArchiveExtractor::Options unpacking{.formats = {ArchiveExtractor::Format::zip, ArchiveExtractor::Format::tar},
                                            .maxUnpackedBytes = options_.maxUnpackedBytes,
                                            .permissions = ArchiveExtractor::Permissions::keep,
                                            .vet = nullptr};
  if (const auto failure = ArchiveExtractor::extract(archive, unpacked, unpacking)) {
    return updateError(UpdateError::Kind::unzipFailed, failure->description());
  }
  // A folder listing has no order of its own here: the first by name. Only
  // a real folder is a bundle (a link would put the link in its place).
  std::vector<fs::path> apps;
  for (const auto& entry : fs::directory_iterator(unpacked, error)) {
    std::error_code kindError;
    if (entry.path().extension() == ".app" && entry.symlink_status(kindError).type() == fs::file_type::directory) {
      apps.push_back(entry.path());
    }
  }
  if (error) return FileSystemError{.message = error.message()};
  if (apps.empty()) return updateError(UpdateError::Kind::unzipFailed, "no .app in archive");
  // The candidates share one parent folder, so comparing paths compares names: "A.app" is taken
  // before "B.app".
  const fs::path app = *std::min_element(apps.begin(), apps.end());
  if (auto invalid = verifySignature(app)) return *std::move(invalid);
  if (auto mismatch = vetSealedVersion(app, manifest)) return *std::move(mismatch);
  return replaceRunningBundle(app, working);
}

// Requires the unpacked bundle to carry exactly the offered version and build, and to be newer
// than the running one. With 1.4 running, a sealed 1.3 offered as 1.5 fails the first condition,
// and one offered honestly as 1.3 fails the second.
std::optional<AppUpdateService::UpdateError> AppUpdateService::vetSealedVersion(const fs::path& app,
                                                                               const Manifest& manifest) const {
  // Only the sealed bundle's own version counts: the manifest's could name
  // any signed release, an older one included.
  const Bundle offered(app);
  const std::string shortVersion = offered.infoString(kShortVersionKey).value_or("0");
  const std::string build = offered.infoString(kBuildVersionKey).value_or("0");
  const bool asOffered = shortVersion == manifest.shortVersion && build == manifest.buildVersion;
  const std::string running = bundleInfoString(kShortVersionKey).value_or("0");
  const bool newer = isNewerVersion(shortVersion, running) ||
                     (shortVersion == running && isNewerBuild(build, bundleInfoString(kBuildVersionKey).value_or("0")));
  if (asOffered && newer) return std::nullopt;
  logger().error("the update holds version " + shortVersion + " (" + build + "), offered as " + manifest.shortVersion +
                 " (" + manifest.buildVersion + "), running " + running);
  return updateError(UpdateError::Kind::versionMismatch, shortVersion + " (" + build + ")");
}

// Takes the executable's name from the bundle being replaced, before the swap; without the key,
// "App.app" gives "App". The path for the previous bundle lies in the working folder, so whatever
// remains there goes when the run ends.
std::optional<AppUpdateService::InstallFailure> AppUpdateService::replaceRunningBundle(const fs::path& app,
                                                                                      const fs::path& working) const {
  const std::string executable = bundleInfoString("CFBundleExecutable").value_or(runningBundle_.stem().string());
  const auto reads = [this, &executable](const fs::path& installed) {
    if (options_.installedBundleReads) return options_.installedBundleReads(installed);
    return BundleSwap::bundleReads(installed, executable);
  };
  if (const auto error = BundleSwap::replace(app, runningBundle_, working / "previous.app", reads, options_.failSwap)) {
    return updateError(UpdateError::Kind::replaceFailed, error.message());
  }
  return std::nullopt;
}

std::optional<AppUpdateService::UpdateError> AppUpdateService::verifySignature(const fs::path& app) const {
  const auto verification = BundleSeal::verify(app, deployment_.publicKeyPem);
  if (const auto* failure = std::get_if<std::string>(&verification)) {
    return updateError(UpdateError::Kind::signatureInvalid, *failure);
  }
  // An empty expected signer is refused explicitly; otherwise a seal that names an empty signer
  // would compare equal.
  if (deployment_.signerId.empty() || std::get<BundleSeal::Sealed>(verification).signerId != deployment_.signerId) {
    return updateError(UpdateError::Kind::signatureInvalid, "unexpected signer identifier");
  }
  // Local policy: the update is this program and no other.
  const auto running = bundleInfoString("CFBundleIdentifier");
  const auto offered = Bundle(app).infoString("CFBundleIdentifier");
  // An offered bundle without an identifier is refused as well, because an empty optional differs
  // from one that holds text.
  if (!running || running->empty() || offered != running) {
    return updateError(UpdateError::Kind::signatureInvalid, "rejected by local policy");
  }
  return std::nullopt;
}

// Nothing when no digest could be computed, which installArchive treats as a mismatch.
std::optional<std::string> AppUpdateService::fileSHA256(const fs::path& file) {
  const auto digest = fileDigestInLargeReads(file);
  if (!digest) return std::nullopt;
  return sha256HexText(*digest);
}

std::optional<std::string> AppUpdateService::relaunch() const { return relaunch(static_cast<int>(::getpid())); }

// Starts the bundle's executable with kRelaunchArgument and the id of the process to wait for.
// Nothing means the start succeeded; this process is not ended here.
std::optional<std::string> AppUpdateService::relaunch(int waitForProcess) const {
  const std::string name = bundleInfoString("CFBundleExecutable").value_or(runningBundle_.stem().string());
  const fs::path executable = runningBundle_ / "Contents/MacOS" / name;
  std::vector<std::string> arguments = {executable.string(), std::string(kRelaunchArgument),
                                        std::to_string(waitForProcess)};
  std::vector<char*> argv;
  // The pointers refer into the strings of arguments, so that vector must not change until
  // posix_spawn has returned.
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Gives the child a session of its own, so that it is not tied to this process's terminal or
  // process group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int error = ::posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return "cannot start " + executable.string() + ": " + systemMessage(error);
  // Reaped should this process outlive it.
  std::thread([child] {
    int status = 0;
    ::waitpid(child, &status, 0);
  }).detach();
  return std::nullopt;
}

// The counterpart of relaunch, for the new process's command line. An argument without a following
// value is ignored, and after an unusable value the search goes on.
std::optional<int> AppUpdateService::relaunchedAfter(int argc, const char* const* argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] != kRelaunchArgument) continue;
    const std::string_view text = argv[i + 1];
    int processId = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), processId);
    // The whole text must be a number: "123x" stops before the end and is refused. Zero and
    // negative values are refused because kill would take them for process groups.
    if (error == std::errc() && end == text.data() + text.size() && processId > 0) return processId;
  }
  return std::nullopt;
}

// Returns as soon as the process is gone, or after about rounds times interval at the latest,
// without telling which. Signal 0 only probes.
void AppUpdateService::waitForProcessToEnd(int processId, int rounds, std::chrono::milliseconds interval) {
  for (int round = 0; round < rounds; ++round) {
    // Only ESRCH proves that the process is gone; EPERM means that it exists under another user.
    if (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(interval);
  }
}

// Reads the file afresh on each call, so that after a swap the new bundle's values are seen,
// including the executable name that relaunch needs. The bundle loaded at construction answers
// when the file cannot be read or lacks the key as text.
std::optional<std::string> AppUpdateService::bundleInfoString(std::string_view key) const {
  std::ifstream in(runningBundle_ / "Contents/Info.json", std::ios::binary);
  if (in) {
    const auto info = json::parse(in, nullptr, false);
    if (info.is_object()) {
      const auto found = info.find(key);
      if (found != info.end() && found->is_string()) return found->get<std::string>();
    }
  }
  return loadedBundle_.infoString(key);
}

bool AppUpdateService::isSystemVersionSupported(std::string_view dotted) const {
  return system_.isOperatingSystemAtLeast(SystemInfo::versionFromText(dotted));
}

// Compares number by number, with missing parts counting as 0: 1.10 is newer than 1.9 because 10 >
// 9, while 2.0 and 2 are equal and neither is newer.
bool AppUpdateService::isNewerVersion(std::string_view candidate, std::string_view current) {
  const auto newer = SystemInfo::versionNumbers(candidate);
  const auto old = SystemInfo::versionNumbers(current);
  for (std::size_t i = 0; i < std::max(newer.size(), old.size()); ++i) {
    const std::int64_t a = i < newer.size() ? newer[i] : 0;
    const std::int64_t b = i < old.size() ? old[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

// Compares digit texts by length and then by character, so that numbers of any size work without
// overflow: "0012" becomes "12", which is longer than "9" and so newer. If either text holds
// another character or is empty, plain text order decides.
bool AppUpdateService::isNewerBuild(std::string_view candidate, std::string_view current) {
  if (allDigits(candidate) && allDigits(current)) {
    const auto significant = [](std::string_view digits) {
      const auto first = digits.find_first_not_of('0');
      // A text of zeros becomes empty, so "0" and "000" are equal.
      return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    const auto a = significant(candidate);
    const auto b = significant(current);
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
  }
  return current < candidate;
}

}  // namespace mivela
