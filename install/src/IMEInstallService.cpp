/*
 * Installs the input method bundle carried by the host into a per-user folder, registers it as an
 * input source, and reports on its version and its processes. An installation takes a lock on the
 * per-user folder, ends running copies, copies the bundle to a staging folder beside the target,
 * checks the copy, swaps it in through BundleSwap, and then registers, enables and selects the
 * source. The status queries read the same places without taking the lock. Waits, scans and hooks
 * come from the options, and several methods block while they wait, so the background variant runs
 * the installation on its own thread.
 */
#include "mivela/install/IMEInstallService.h"

#include "BundleSwap.h"
#include "FileDigest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "mivela/core/Localization.h"
#include "mivela/core/Sha256.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/HostDesktopEntry.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/RunningInputMethods.h"
#include "mivela/platform/StandardPaths.h"

// Passed to the spawned programs so that they inherit this process's environment.
extern char** environ;

namespace mivela {
namespace fs = std::filesystem;
namespace {

const Logger& logger() {
  static const Logger log("IMEInstallService");
  return log;
}

std::string infoText(const Bundle& bundle, std::string_view key, std::string_view fallback) {
  return bundle.infoString(key).value_or(std::string(fallback));
}

// Looks at the path itself without following links, so a dangling link counts as present.
bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void openWithDesktop(const fs::path& path) {
  // A bundle is shown as the folder that holds it.
  const fs::path folder = fs::is_directory(path) && path.extension() != ".app" ? path : path.parent_path();
  // The strings own the text that argv points into, so they have to live until the spawn call
  // returns. The null pointer at the end marks the end of the arguments.
  std::vector<std::string> arguments = {"gio", "open", folder.string()};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "gio", nullptr, nullptr, argv.data(), environ) != 0) {
    logger().error("cannot start the file manager");
    return;
  }
  // Reaped on a detached thread so the caller does not wait for it.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
}

// Whether the copy holds every entry of the original, of the same kind, a
// file of the same size and a link of the same target: an installation
// swaps in only a complete bundle.
bool sameEntries(const fs::path& original, const fs::path& copy) {
  // Every original entry must have its match in the copy, so equal counts at the end prove that
  // the copy holds nothing extra. Contents are not read: two files of the same size pass.
  std::error_code error;
  std::size_t originalCount = 0;
  for (fs::recursive_directory_iterator it(original, error), end; !error && it != end; it.increment(error)) {
    ++originalCount;
    const fs::path relative = it->path().lexically_relative(original);
    std::error_code statusError;
    const auto was = fs::symlink_status(it->path(), statusError);
    const auto is = fs::symlink_status(copy / relative, statusError);
    if (statusError || was.type() != is.type()) return false;
    if (fs::is_regular_file(was) && fs::file_size(it->path(), statusError) != fs::file_size(copy / relative, statusError)) {
      return false;
    }
    if (fs::is_symlink(was) && fs::read_symlink(it->path(), statusError) != fs::read_symlink(copy / relative, statusError)) {
      return false;
    }
    if (statusError) return false;
  }
  // A failed increment also ends the loop, so the error is checked here to tell a broken walk from
  // a finished one.
  if (error) return false;
  std::size_t copyCount = 0;
  for (fs::recursive_directory_iterator it(copy, error), end; !error && it != end; it.increment(error)) ++copyCount;
  return !error && copyCount == originalCount;
}

// Converts from the file clock to the system clock, so that the result can be compared with a
// process's launch date.
std::optional<std::chrono::system_clock::time_point> modificationDate(const fs::path& path) {
  std::error_code error;
  const auto time = fs::last_write_time(path, error);
  if (error) return std::nullopt;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time));
}

}  // namespace

std::string_view toString(IMEInstallService::UpdateState::Kind kind) {
  using Kind = IMEInstallService::UpdateState::Kind;
  switch (kind) {
    case Kind::updateAvailable: return "updateAvailable";
    case Kind::notInstalled: return "notInstalled";
    case Kind::upToDate: return "upToDate";
    case Kind::embeddedMissing: return "embeddedMissing";
  }
  return "?";
}

std::string IMEInstallService::InstallError::localizedDescription() const {
  if (kind == Kind::embeddedMissing) return localizedString("IME_Err_Embedded_Not_Found");
  if (kind == Kind::alreadyInstalling) return localizedString("IME_Err_Install_Running");
  std::string text = localizedString("IME_Err_Copy_Failed");
  // Only the first placeholder is filled, and 2 is its length; a translation without one is
  // returned unchanged.
  if (const auto slot = text.find("%@"); slot != std::string::npos) text.replace(slot, 2, message);
  return text;
}

// Takes over the descriptor; from here on this object closes it.
IMEInstallService::InstallLock::InstallLock(int descriptor, fs::path folder)
    : descriptor_(descriptor), folder_(std::move(folder)) {}

// The source is left with -1, so just one object closes the descriptor and a moved-from lock can
// be told by its negative value.
IMEInstallService::InstallLock::InstallLock(InstallLock&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), folder_(std::move(other.folder_)) {}

// Closes the descriptor held so far, which gives up that lock, before taking over the other one.
// Without the self check, moving a lock onto itself would close its own descriptor.
IMEInstallService::InstallLock& IMEInstallService::InstallLock::operator=(InstallLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

// Closing the descriptor is what releases the flock; there is no separate unlock step.
IMEInstallService::InstallLock::~InstallLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

IMEInstallService::IMEInstallService(Places places, Options options)
    : places_(std::move(places)), options_(std::move(options)) {}

IMEInstallService::IMEInstallService(Places places) : IMEInstallService(std::move(places), Options{}) {}

IMEInstallService::Places IMEInstallService::defaultPlaces() {
  const std::string name(kBundleFolderName);
  return Places{
      .carriedBundle = Bundle::main().libraryPath() / "Input Methods" / name,
      .targetDirectory = StandardPaths::applicationSupport() / "mivela" / "Input Methods",
      .systemBundle = fs::path("/usr/share/mivela/Input Methods") / name,
      .registryFile = InputSourceRegistry::defaultFile(),
  };
}

IMEInstallService::Options IMEInstallService::hostOptions() {
  Options options;
  // Installing from the host also makes the host the handler of its
  // settings addresses, which the input method's menu opens.
  options.afterRegistration = [](const fs::path&) {
    HostDesktopEntry::install(RunningInputMethods::currentExecutable());
  };
  return options;
}

fs::path IMEInstallService::installedBundlePath() const {
  return places_.targetDirectory / std::string(kBundleFolderName);
}

// Where the old bundle passes through during a swap. It lies beside the installed bundle, so
// getting there is a rename within one folder, and the leading dot keeps it out of plain listings.
fs::path IMEInstallService::replacedBundlePath() const {
  return places_.targetDirectory / ("." + std::string(kBundleFolderName) + ".old");
}

std::vector<fs::path> IMEInstallService::runningExecutables() const {
  // A copy still running from a replaced bundle runs a deleted file that
  // last stood in the replaced bundle's place.
  const fs::path installed = executableOf(installedBundlePath());
  // The second path moves the executable's place inside the installed bundle over to the replaced
  // one: for an executable at Contents/MacOS/x it is Contents/MacOS/x under the ".old" folder.
  return {installed, replacedBundlePath() / installed.lexically_relative(installedBundlePath()),
          executableOf(places_.systemBundle)};
}

// Only a missing info dictionary yields nothing. Missing version keys or an executable that cannot
// be hashed become the unknown texts, so a damaged bundle can still be described.
std::optional<IMEInstallService::IMEBundleInfo> IMEInstallService::bundleInfo(const fs::path& bundlePath) {
  const Bundle bundle(bundlePath);
  if (!bundle.hasInfoDictionary()) return std::nullopt;
  const std::string executable = infoText(bundle, "CFBundleExecutable", kDefaultExecutableName);
  return IMEBundleInfo{
      .url = bundlePath,
      .shortVersion = infoText(bundle, "CFBundleShortVersionString", kUnknownVersion),
      .buildVersion = infoText(bundle, "CFBundleVersion", kUnknownVersion),
      .executableHash = executableHash(bundle.executableFolder() / executable).value_or(std::string(kUnknownHash)),
  };
}

std::optional<std::string> IMEInstallService::executableHash(const fs::path& file) {
  const auto digest = fileDigestInLargeReads(file);
  if (!digest) return std::nullopt;
  const auto hex = sha256Hex(*digest);
  // Joins only the first four pieces of the hex text, so the result is a shortened mark and not
  // the full digest.
  return hex[0] + hex[1] + hex[2] + hex[3];
}

std::optional<fs::path> IMEInstallService::registeredBundlePath() const {
  const auto sources = InputSourceRegistry(places_.registryFile).inputSourceList(/*includeAllInstalled=*/true);
  if (!sources) return std::nullopt;
  for (const auto& source : *sources) {
    // A registration whose bundle is gone from the disk is passed over, so a stale entry does not
    // count as an installation.
    if (source.inputSourceID == kInputSourceIdentifier && pathExists(source.bundlePath)) return source.bundlePath;
  }
  return std::nullopt;
}

// The per-user bundle wins over the system one, and a registered bundle elsewhere comes last. A
// per-user folder without a readable info dictionary does not end the search; the next place is
// tried.
std::optional<IMEInstallService::IMEBundleInfo> IMEInstallService::installedBundleInfo() const {
  if (pathExists(installedBundlePath())) {
    if (auto info = bundleInfo(installedBundlePath())) return info;
  }
  if (auto info = bundleInfo(places_.systemBundle)) return info;
  // Registered where it stands by its own "--install".
  if (const auto registered = registeredBundlePath()) return bundleInfo(*registered);
  return std::nullopt;
}

IMEInstallService::UpdateState IMEInstallService::updateState() const {
  const auto embedded = bundleInfo(places_.carriedBundle);
  if (!embedded) return {.kind = UpdateState::Kind::embeddedMissing, .installed = std::nullopt, .embedded = std::nullopt};
  const auto installed = installedBundleInfo();
  if (!installed) return {.kind = UpdateState::Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  // Versions are compared as text for equality, not for order: with 1.3 installed and 1.2 carried,
  // the state is updateAvailable too. The executable hash plays no part, and only updateAvailable
  // hands both descriptions on.
  if (installed->shortVersion == embedded->shortVersion && installed->buildVersion == embedded->buildVersion) {
    return {.kind = UpdateState::Kind::upToDate, .installed = std::nullopt, .embedded = std::nullopt};
  }
  return {.kind = UpdateState::Kind::updateAvailable, .installed = installed, .embedded = embedded};
}

// Asks only whether something stands at these paths. A per-user folder without an info dictionary
// therefore counts as installed here, while installedBundleInfo may find nothing.
bool IMEInstallService::isInstalled() const {
  return pathExists(installedBundlePath()) || pathExists(places_.systemBundle) || registeredBundlePath().has_value();
}

std::variant<IMEInstallService::InstallLock, IMEInstallService::InstallError> IMEInstallService::lockInstallation()
    const {
  std::error_code error;
  // The folder has to exist before it can be opened and locked, so even an installation that fails
  // later may leave it behind.
  fs::create_directories(places_.targetDirectory, error);
  if (error) return InstallError{.kind = InstallError::Kind::copyFailed, .message = error.message()};
  // The per-user folder itself is the lock, tried once.
  const int descriptor = ::open(places_.targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    return InstallError{.kind = InstallError::Kind::copyFailed, .message = std::generic_category().message(errno)};
  }
  // LOCK_NB makes a second installer fail at once instead of waiting for the first.
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may overwrite errno.
    const int failure = errno;
    ::close(descriptor);
    if (failure == EWOULDBLOCK) {
      logger().notice("another installation of the input method is running");
      return InstallError{.kind = InstallError::Kind::alreadyInstalling, .message = {}};
    }
    return InstallError{.kind = InstallError::Kind::copyFailed, .message = std::generic_category().message(failure)};
  }
  // The descriptor now belongs to the lock object, and the installation stays locked for as long
  // as that object lives. It was opened with O_CLOEXEC, so programs started meanwhile do not keep
  // the lock alive.
  return InstallLock(descriptor, places_.targetDirectory);
}

IMEInstallService::InstallResult IMEInstallService::installEmbeddedBundle() const {
  // Looked up before locking, so a host without a carried bundle fails without creating the
  // per-user folder.
  const auto embedded = bundleInfo(places_.carriedBundle);
  if (!embedded) return InstallError{.kind = InstallError::Kind::embeddedMissing, .message = {}};
  // One installation at a time, of any process: held until this one ends.
  auto lock = lockInstallation();
  if (auto* error = std::get_if<InstallError>(&lock)) return std::move(*error);
  // The lock is a local variable, so it is released only after the installation has produced its
  // result.
  return installLocked(*embedded);
}

IMEInstallService::InstallResult IMEInstallService::installEmbeddedBundle(const InstallLock& held) const {
  // A lock on another folder, or one that was moved from, protects nothing here, so the call falls
  // back to taking its own. With a valid lock it must not lock again: a second open of the folder
  // would conflict with the caller's flock even in the same process.
  if (held.folder() != places_.targetDirectory || held.descriptor_ < 0) return installEmbeddedBundle();
  const auto embedded = bundleInfo(places_.carriedBundle);
  if (!embedded) return InstallError{.kind = InstallError::Kind::embeddedMissing, .message = {}};
  return installLocked(*embedded);
}

// Does the installation itself and expects the caller to hold the lock. The failure text carries
// the state between the steps: once it is set, the later steps are skipped and the staged copy is
// removed.
IMEInstallService::InstallResult IMEInstallService::installLocked(const IMEBundleInfo& embedded) const {
  terminateRunningInputMethod();
  removeStagingFolders();

  const fs::path target = installedBundlePath();
  // Staged in the target's own folder, so that the swap can work by renaming; a rename does not
  // cross file systems. The random part gives each attempt a new name.
  const fs::path staged = places_.targetDirectory / (stagingPrefix() + UUID::random().uuidString());
  std::error_code error;
  std::error_code ignored;
  // Links are copied as links. Followed instead, they would become files or folders, and the
  // comparison with the original below would fail.
  fs::copy(places_.carriedBundle, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (!error && options_.afterStaging) options_.afterStaging(staged);
  std::string failure = error ? error.message() : std::string();
  // Checked after the afterStaging hook, so whatever the hook changes in the number, kind or size
  // of entries is noticed before the swap.
  if (!error && !sameEntries(places_.carriedBundle, staged)) failure = "the copy of the bundle is incomplete";
  if (failure.empty()) {
    // The check runs on the target after the swap, and a refusal makes BundleSwap put the old
    // bundle back.
    error = BundleSwap::replace(staged, target, replacedBundlePath(), [](const fs::path& installed) {
      return BundleSwap::bundleReads(installed, std::string(kDefaultExecutableName));
    });
    if (error) failure = error.message();
  }
  if (!failure.empty()) {
    fs::remove_all(staged, ignored);
    logger().error("copying the input method failed: " + failure);
    return InstallError{.kind = InstallError::Kind::copyFailed, .message = failure};
  }

  registerAndEnable(target);
  // Described from the disk again, so the caller gets what is really installed; the carried
  // bundle's description stands in only when that cannot be read.
  if (auto installed = installedBundleInfo()) return *installed;
  return embedded;
}

// Shared by the code that creates staging folders and the code that clears them, so the two cannot
// drift apart. The ".old" name does not start with it, so clearing leaves a replaced bundle alone.
std::string IMEInstallService::stagingPrefix() { return "." + std::string(kBundleFolderName) + ".new-"; }

void IMEInstallService::removeStagingFolders() const {
  // Only called under the installation lock: every staging folder left
  // here belongs to an installation that was interrupted.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(places_.targetDirectory, error)) {
    if (!entry.path().filename().string().starts_with(stagingPrefix())) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

std::thread IMEInstallService::installEmbeddedBundleInBackground(MainQueue& mainQueue,
                                                                 std::function<void(InstallResult)> done) const {
  // The thread works on its own copy of the service, so this object may go away meanwhile. The
  // queue is captured by reference and has to outlive the thread, and the caller must join or
  // detach the thread it gets back. The result is handed over through the queue, so done is not
  // called on the worker thread.
  return std::thread([service = *this, &mainQueue, done = std::move(done)]() mutable {
    auto result = service.installEmbeddedBundle();
    mainQueue.post([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

// Falls back to the default name when the bundle names no executable, so it returns a path even
// for a bundle that is not there; callers cannot take the path as proof of a file.
fs::path IMEInstallService::executableOf(const fs::path& bundlePath) const {
  const Bundle bundle(bundlePath);
  return bundle.executableFolder() / infoText(bundle, "CFBundleExecutable", kDefaultExecutableName);
}

// Returns how many processes were asked to end, not how many did. When none was asked it returns
// without waiting.
std::size_t IMEInstallService::terminateRunningInputMethod() const {
  const auto executables = runningExecutables();
  std::size_t asked = 0;
  for (const auto& executable : executables) asked += RunningInputMethods::terminateOthers(executable);
  if (asked == 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + options_.terminateWait;
  const auto anyLeft = [&] {
    for (const auto& executable : executables) {
      if (!RunningInputMethods::find(executable).empty()) return true;
    }
    return false;
  };
  // Polls every 20 ms and gives up at the deadline, so a copy may still be running on return. The
  // steady clock keeps the wait right when the system time is changed.
  while (anyLeft() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return asked;
}

// Failures to register are logged and do not stop the later steps, so the installation still
// reports success once the bundle is in place. The wait comes before the search for the source,
// which gives the registration time to show up.
void IMEInstallService::registerAndEnable(const fs::path& bundlePath) const {
  // What the input method's own "--install" does.
  InputSourceRegistry registry(places_.registryFile);
  if (const auto status = registry.registerInputSource(bundlePath); status != InputSourceRegistry::Status::ok) {
    logger().error("registering the input sources of " + bundlePath.string() + " failed: " +
                   std::string(toString(status)));
  }
  if (const auto status = registry.registerBundle(bundlePath, /*update=*/true); status != InputSourceRegistry::Status::ok) {
    logger().error("registering " + bundlePath.string() + " failed: " + std::string(toString(status)));
  }
  if (options_.afterRegistration) options_.afterRegistration(bundlePath);
  std::this_thread::sleep_for(options_.registrationWait);
  enableAndSelectInputSource();
}

// Reads the registry up to sourceScans times and takes the first source with either identifier. It
// can block for the waits in between.
std::optional<InputSource> IMEInstallService::findInputSource() const {
  const InputSourceRegistry registry(places_.registryFile);
  for (int scan = 1; scan <= options_.sourceScans; ++scan) {
    const auto sources = registry.inputSourceList(/*includeAllInstalled=*/true);
    if (options_.onSourceScan) options_.onSourceScan();
    if (sources) {
      for (const auto& source : *sources) {
        if (source.inputSourceID == kInputSourceIdentifier || source.inputSourceID == kBundleIdentifier) return source;
      }
    }
    // No wait follows the last scan: three scans wait twice.
    if (scan < options_.sourceScans) std::this_thread::sleep_for(options_.scanWait);
  }
  return std::nullopt;
}

void IMEInstallService::enableAndSelectInputSource() const {
  const auto source = findInputSource();
  if (!source) {
    logger().notice("the input source did not show up in the registry");
    return;
  }
  InputSourceRegistry registry(places_.registryFile);
  // Uses the identifier that was found, since the search accepts two. Enabling comes before
  // selecting.
  registry.enableInputSource(source->inputSourceID);
  registry.selectInputSource(source->inputSourceID);
}

// Nothing means that no source was found, which differs from a source that is disabled. The search
// may wait between scans, so the call can block.
std::optional<bool> IMEInstallService::isInputSourceEnabled() const {
  const auto source = findInputSource();
  if (!source) return std::nullopt;
  return source->isEnabled;
}

IMEInstallService::IMEProcessStatus IMEInstallService::processStatus() const {
  std::vector<pid_t> running;
  for (const auto& executable : runningExecutables()) {
    const auto found = RunningInputMethods::find(executable);
    running.insert(running.end(), found.begin(), found.end());
  }
  if (running.empty()) return {};
  // Only the first process found is dated. The installed bundle's executable is searched first, so
  // a copy from there is preferred over one from the replaced or the system bundle.
  IMEProcessStatus status{.isRunning = true, .launchDate = RunningInputMethods::launchDate(running.front())};
  if (!status.launchDate) return status;
  const fs::path bundle = pathExists(installedBundlePath()) ? installedBundlePath() : places_.systemBundle;
  // A process started before the bundle was last modified runs older code: launched at 10:00 with
  // the bundle changed at 10:05, it is stale. Without either date the flag keeps its default.
  if (const auto modified = modificationDate(bundle)) status.isStale = *status.launchDate < *modified;
  return status;
}

// Ends running copies, then starts the per-user bundle's executable, or the system one when there
// is none. True means that the process was started; whether the source could be enabled afterwards
// is not part of the result.
bool IMEInstallService::restartInputMethod() const {
  terminateRunningInputMethod();
  const fs::path bundle = pathExists(installedBundlePath()) ? installedBundlePath() : places_.systemBundle;
  const fs::path executable = executableOf(bundle);
  std::string program = executable.string();
  char* argv[] = {program.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the input method outlives the host.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not promise to set errno, so the message
  // is built from the return value.
  const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    logger().error("cannot start the input method: " + std::string(std::strerror(failed)));
    return false;
  }
  // Collects the exit status whenever the input method ends while this process lives, so it does
  // not stay behind as a zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  enableAndSelectInputSource();
  return true;
}

void IMEInstallService::revealInstalledBundle() const {
  // A hook in the options replaces the real file manager.
  const auto show = options_.showInFileManager ? options_.showInFileManager : openWithDesktop;
  if (pathExists(installedBundlePath())) {
    show(installedBundlePath());
  } else {
    // With nothing installed for this user, the folder where the bundle would go is shown instead.
    show(places_.targetDirectory);
  }
}

}  // namespace mivela
