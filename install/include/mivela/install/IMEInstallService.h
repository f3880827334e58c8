#pragma once
// Installs the input-method bundle that the host application carries and
// answers questions about the installation: the carried and the installed
// bundle's versions, whether an update is due, whether the input source is
// registered and enabled, whether the running input method is older than
// its bundle.
//
// Installing takes the installation lock (an flock on the per-user folder,
// so one installation runs at a time in all processes), ends the running
// input method (only processes of this user whose executable is the
// installed bundle's executable), copies the carried bundle next to the
// installed one under a temporary name of its own (symbolic links stay
// links) and swaps it into place, so a failed copy leaves the previous
// installation as it was; then it registers the bundle with the input-source
// registry exactly as the input method's own "--install" does, and enables
// and selects its input source.
//
// The registry is a locked file that any thread may use, so every operation
// runs on the calling thread and none waits for the main thread: an
// installation started from a worker cannot deadlock against a main thread
// that waits for it. The service keeps no state between calls beyond its
// fixed places; copies are cheap.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "mivela/platform/InputSourceRegistry.h"

namespace mivela {

class MainQueue;

class IMEInstallService {
 public:
  static constexpr std::string_view kBundleFolderName = "MivelaKeyboardMacOs.app";
  static constexpr std::string_view kBundleIdentifier = "com.mivela.inputmethod.macos.plugin";
  static constexpr std::string_view kInputSourceIdentifier = "com.mivela.inputmethod.macos.plugin.Hans";
  static constexpr std::string_view kDefaultExecutableName = "MivelaKeyboardMacOs";
  static constexpr std::string_view kUnknownVersion = "?";
  static constexpr std::string_view kUnknownHash = "--------";

  // One bundle on disk.
  struct IMEBundleInfo {
    std::filesystem::path url;
    std::string shortVersion;    // "CFBundleShortVersionString", or "?"
    std::string buildVersion;    // "CFBundleVersion", or "?"
    std::string executableHash;  // first 8 hex digits of the executable's SHA-256, or "--------"

    bool operator==(const IMEBundleInfo&) const = default;
  };

  // How the carried bundle relates to the installed one.
  struct UpdateState {
    enum class Kind { updateAvailable, notInstalled, upToDate, embeddedMissing };
    Kind kind = Kind::embeddedMissing;
    // Both set for updateAvailable only.
    std::optional<IMEBundleInfo> installed;
    std::optional<IMEBundleInfo> embedded;
  };

  struct InstallError {
    // alreadyInstalling: another installation, of this process or another,
    // holds the per-user folder.
    enum class Kind { copyFailed, embeddedMissing, alreadyInstalling };
    Kind kind = Kind::embeddedMissing;
    std::string message;  // the system's description, for copyFailed

    // "IME_Err_Copy_Failed" filled with the message,
    // "IME_Err_Embedded_Not_Found" or "IME_Err_Install_Running".
    std::string localizedDescription() const;
  };

  // The installed bundle now, or why there is none.
  using InstallResult = std::variant<IMEBundleInfo, InstallError>;

  struct IMEProcessStatus {
    bool isRunning = false;
    std::optional<std::chrono::system_clock::time_point> launchDate;
    // Launched before the installed bundle was last modified.
    bool isStale = false;
  };

  struct Places {
    // The bundle carried inside the host application.
    std::filesystem::path carriedBundle;
    // The per-user input-methods folder: the only place ever written.
    std::filesystem::path targetDirectory;
    // A system-wide copy, read but never written.
    std::filesystem::path systemBundle;
    // The input-source registry file.
    std::filesystem::path registryFile;
  };

  struct Options {
    // How long an installation waits for the ended input method to go.
    std::chrono::milliseconds terminateWait{500};
    // Pause after registering, for the input-method framework to rescan.
    std::chrono::milliseconds registrationWait{500};
    // Looking for the input source: this many scans of the registry with
    // this pause between two.
    int sourceScans = 5;
    std::chrono::milliseconds scanWait{300};
    // Shows a file (selected) or a folder in the file manager; none: the
    // desktop's opener ("gio open") on the folder.
    std::function<void(const std::filesystem::path&)> showInFileManager = nullptr;
    // Called after each scan for the input source (tests count them).
    std::function<void()> onSourceScan = nullptr;
    // Called after a successful registration with the installed bundle
    // (the host registers its own desktop entry there).
    std::function<void(const std::filesystem::path& installedBundle)> afterRegistration = nullptr;
    // Called with the staging folder once the carried bundle is copied into
    // it, before it is swapped into place (tests hold an installation there).
    std::function<void(const std::filesystem::path& staged)> afterStaging = nullptr;
  };

  // The per-user installation lock: an exclusive flock on the per-user
  // folder, held while the object lives (and no longer than the process).
  // One installation at a time, in all processes. Movable, not copyable.
  class InstallLock {
   public:
    InstallLock(InstallLock&& other) noexcept;
    InstallLock& operator=(InstallLock&& other) noexcept;
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;
    ~InstallLock();

    // The folder it locks.
    const std::filesystem::path& folder() const { return folder_; }

   private:
    friend class IMEInstallService;
    InstallLock(int descriptor, std::filesystem::path folder);

    int descriptor_;
    std::filesystem::path folder_;
  };

  IMEInstallService(Places places, Options options);
  explicit IMEInstallService(Places places);

  // The places of the running host application: the bundle under
  // "Contents/Library/Input Methods" of the main bundle, the per-user folder
  // "<XDG_DATA_HOME>/mivela/Input Methods", the system-wide copy under
  // "/usr/share/mivela/Input Methods", the default registry file.
  static Places defaultPlaces();
  // The host application's options: a registration also installs the
  // host's desktop entry. The host's root builds its service over
  // defaultPlaces() with them.
  static Options hostOptions();

  const Places& places() const { return places_; }
  Options& options() { return options_; }
  std::filesystem::path installedBundlePath() const;

  // Reads "<bundle>/Contents/Info.json"; nothing when it is missing or not
  // a JSON object.
  static std::optional<IMEBundleInfo> bundleInfo(const std::filesystem::path& bundle);
  // The first 8 hex digits of the file's SHA-256, read 4 MiB at a time; a
  // read error ends the digest where it stands. Nothing when the file
  // cannot be opened.
  static std::optional<std::string> executableHash(const std::filesystem::path& file);

  // The per-user copy when it exists and reads, else the system-wide copy,
  // else the bundle registered where it stands (the input method's own
  // "--install" registers it so, with the same registry entries as an
  // installation from the host).
  std::optional<IMEBundleInfo> installedBundleInfo() const;
  UpdateState updateState() const;
  // Whether either copy exists or a registered bundle of the input source
  // does (only existence is tested).
  bool isInstalled() const;
  // The existing bundle the registry holds for the input source.
  std::optional<std::filesystem::path> registeredBundlePath() const;

  // Blocks the caller for the waits above and the copy. One installation
  // at a time, across processes too: while another holds the per-user
  // folder's lock this one fails at once with alreadyInstalling. Each copies
  // into a staging folder of its own (removing those that interrupted ones
  // left), and only a complete copy is swapped into place.
  InstallResult installEmbeddedBundle() const;
  // For a caller that installs more than the input method under the one
  // lock (the self-update swaps the host bundle first): takes the lock,
  // making the per-user folder first; alreadyInstalling while another
  // holds it, copyFailed when the folder cannot be made or opened.
  std::variant<InstallLock, InstallError> lockInstallation() const;
  // The installation as above, under a lock the caller holds; a lock of
  // another folder does not count, and the installation then takes its own.
  InstallResult installEmbeddedBundle(const InstallLock& held) const;
  // The same on a worker thread; `done` runs on `mainQueue` with the result.
  // The worker touches `mainQueue` until it ends: join it before a queue that
  // does not live for the whole process goes away (or detach it when posting
  // to the shared main queue).
  [[nodiscard]] std::thread installEmbeddedBundleInBackground(MainQueue& mainQueue,
                                                              std::function<void(InstallResult)> done) const;

  // Ends the running copies of the installed input method (per-user and
  // system-wide executables) and waits up to terminateWait for them to go.
  // Returns how many were asked to end.
  std::size_t terminateRunningInputMethod() const;
  // Registers the bundle's input sources and the bundle itself, then
  // enables and selects the input source.
  void registerAndEnable(const std::filesystem::path& bundle) const;
  void enableAndSelectInputSource() const;
  // Nothing when the source never shows up in the scans.
  std::optional<InputSource> findInputSource() const;
  std::optional<bool> isInputSourceEnabled() const;

  IMEProcessStatus processStatus() const;
  // Ends the running input method (as above) and starts the installed one
  // again, then enables and selects its input source. False when it cannot
  // be started.
  bool restartInputMethod() const;
  // Shows the per-user bundle, or opens the per-user folder without one.
  void revealInstalledBundle() const;

 private:
  // The installation once the lock is held.
  InstallResult installLocked(const IMEBundleInfo& embedded) const;
  std::filesystem::path executableOf(const std::filesystem::path& bundle) const;
  std::filesystem::path replacedBundlePath() const;
  // ".MivelaKeyboardMacOs.app.new-": the staging folders' names start so.
  static std::string stagingPrefix();
  void removeStagingFolders() const;
  std::vector<std::filesystem::path> runningExecutables() const;

  Places places_;
  Options options_;
};

std::string_view toString(IMEInstallService::UpdateState::Kind kind);

}  // namespace mivela
