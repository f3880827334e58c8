#pragma once
// The host application's self-update: fetches the update manifest from the
// deployment's update host and decides whether it offers a newer version
// (the check), then downloads the archive it names, proves its digest and
// its bundle's seal, and puts the new bundle in place of the running one
// (the installation), and finally starts the new program (the relaunch).
// Holds only its collaborators. Called on the main thread; completions and
// progress come back on the main queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "mivela/install/UpdateDeployment.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/SystemInfo.h"

namespace mivela {

class HttpClient;
class MainQueue;

class AppUpdateService {
 public:
  static constexpr std::string_view kManifestPath = "/updates/version.json";
  static constexpr std::string_view kShortVersionKey = "CFBundleShortVersionString";
  static constexpr std::string_view kBuildVersionKey = "CFBundleVersion";
  // An update's working folder beside the running bundle: this prefix and a
  // UUID.
  static constexpr std::string_view kWorkingFolderPrefix = "MivelaUpdate-";

  // The update manifest: six keys, the last two optional; others ignored.
  struct Manifest {
    std::string shortVersion;
    std::string buildVersion;
    std::string downloadURL;
    std::string sha256;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> minimumSystemVersion;

    // Nothing when a required key is missing, a value has the wrong JSON
    // type, the text is no JSON object, or downloadURL is no URL.
    static std::optional<Manifest> decode(std::string_view json);
  };

  struct UpdateError {
    enum class Kind {
      network,
      untrustedHost,
      signatureInvalid,
      unzipFailed,
      replaceFailed,
      systemTooOld,
      badManifest,
      hashMismatch,
      // The sealed bundle's own version is not the offered one, or not
      // newer than the running one; the text is the bundle's version.
      versionMismatch,
      // This build has no update address.
      notConfigured,
    };
    Kind kind = Kind::network;
    // The message, host or version the case carries (empty for
    // badManifest, hashMismatch and notConfigured).
    std::string text = {};

    // "Update_Err_Network", "..._Host", "..._Signature", "..._Unzip",
    // "..._Replace", "..._System", "..._Version" filled with the text;
    // "Update_Err_Manifest", "Update_Err_Hash", "Update_Err_Not_Configured"
    // as they stand.
    std::string localizedDescription() const;
    bool operator==(const UpdateError&) const = default;
  };

  // A step of the installation that the file system refused before anything
  // was downloaded or unpacked (making or reading the working folders).
  struct FileSystemError {
    std::string message;
    bool operator==(const FileSystemError&) const = default;
  };
  using InstallFailure = std::variant<UpdateError, FileSystemError>;
  // The failure's text for the user.
  static std::string localizedDescription(const InstallFailure& failure);

  // A newer version's manifest, none when nothing newer is offered, or the
  // error.
  using CheckResult = std::variant<std::optional<Manifest>, UpdateError>;
  using CheckCompletion = std::function<void(CheckResult)>;
  // The fraction of the download received, then 1.0 once it is in place.
  using Progress = std::function<void(double)>;
  // Nothing on success: the running bundle's folder holds the new version.
  using InstallCompletion = std::function<void(std::optional<InstallFailure>)>;

  // The argument that a relaunched program receives with the old process's
  // id, and how long it waits for that process to end.
  static constexpr std::string_view kRelaunchArgument = "--relaunched-after";
  static constexpr int kRelaunchWaitRounds = 50;
  static constexpr std::chrono::milliseconds kRelaunchWaitInterval{200};

  struct Options {
    // The running system; none: SystemInfo::current().
    std::optional<SystemInfo> system = std::nullopt;
    // An archive whose contents pass this size is refused.
    std::int64_t maxUnpackedBytes = std::int64_t{2} << 30;
    // For tests: a failure of the file system at the swap, and the check
    // of the new bundle after it (by default: it reads).
    std::function<std::error_code()> failSwap = nullptr;
    std::function<bool(const std::filesystem::path&)> installedBundleReads = nullptr;
  };

  // `runningBundle` is the host's own "<name>.app" folder; its information
  // dictionary as it is now is kept as the loaded one.
  AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                   std::filesystem::path runningBundle, Options options);
  AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                   std::filesystem::path runningBundle);
  ~AppUpdateService();
  AppUpdateService(const AppUpdateService&) = delete;
  AppUpdateService& operator=(const AppUpdateService&) = delete;

  const UpdateDeployment& deployment() const { return deployment_; }
  const std::filesystem::path& runningBundle() const { return runningBundle_; }

  // Fetches "https://<update host>/updates/version.json" (15 s, https only,
  // redirects included) and vets it; `completion` runs once on the main
  // queue. Without a configured deployment it fails as `notConfigured`.
  // First removes the working folders that interrupted updates left beside
  // the running bundle.
  void checkForUpdate(CheckCompletion completion);
  // Vets a fetched manifest against the trusted domain, the system and the
  // running version: the check after the transfer.
  CheckResult evaluate(const Manifest& manifest) const;

  // Downloads the manifest's archive beside the running bundle, proves its
  // digest, unpacks it, proves the seal of the ".app" at its top level (the
  // first by name) and that its own version is the offered one and newer
  // than the running one, and swaps it in place of the running bundle. The
  // checking, unpacking and swapping run on a worker thread. Progress and
  // `completion` run on the main queue. One update at a time: while one
  // runs, in this process or another, a second fails with replaceFailed.
  void downloadAndInstall(const Manifest& manifest, Progress progress, InstallCompletion completion);
  // The bundle's seal against the deployment's key, its signer against the
  // deployment's signer id, and its identifier against the running host's.
  std::optional<UpdateError> verifySignature(const std::filesystem::path& app) const;
  // The file's SHA-256 in lower-case hexadecimal, read 4 MiB at a time;
  // nothing when it cannot be opened.
  static std::optional<std::string> fileSHA256(const std::filesystem::path& file);

  // Starts the running bundle's executable (the new version once replaced)
  // from an argument vector with kRelaunchArgument and the id of the
  // process to wait for (this one by default); the caller then quits.
  // Nothing on success, else why it could not be started.
  std::optional<std::string> relaunch() const;
  std::optional<std::string> relaunch(int waitForProcess) const;
  // The process id after kRelaunchArgument among a program's arguments.
  static std::optional<int> relaunchedAfter(int argc, const char* const* argv);
  // Waits while the process lives, at most `rounds` pauses of `interval`.
  static void waitForProcessToEnd(int processId, int rounds = kRelaunchWaitRounds,
                                  std::chrono::milliseconds interval = kRelaunchWaitInterval);

  // The running bundle's value for `key`: read from its "Contents/Info.json"
  // now, else from the dictionary loaded at construction.
  std::optional<std::string> bundleInfoString(std::string_view key) const;
  // Whether the running system is at least the dotted version.
  bool isSystemVersionSupported(std::string_view dotted) const;
  // Whether `candidate` is a higher dotted version than `current`.
  static bool isNewerVersion(std::string_view candidate, std::string_view current);
  // Whether build `candidate` is newer than `current`: numerically when
  // both are all digits, else in text order.
  static bool isNewerBuild(std::string_view candidate, std::string_view current);
  // The host of a download address, when it is trusted: nothing on success,
  // else the untrustedHost error.
  std::optional<UpdateError> vetDownloadURL(std::string_view url) const;

 private:
  class Run;
  std::filesystem::path lockPath() const;
  // Removes every working folder beside the running bundle whose lock no
  // update holds (left by a process that was killed).
  void removeAbandonedWorkingFolders() const;
  // versionMismatch unless the sealed bundle's versions are the manifest's
  // and newer than the running bundle's.
  std::optional<UpdateError> vetSealedVersion(const std::filesystem::path& app, const Manifest& manifest) const;
  // The steps after the download, on the worker thread.
  std::optional<InstallFailure> installArchive(const Manifest& manifest, const std::filesystem::path& working) const;
  std::optional<InstallFailure> replaceRunningBundle(const std::filesystem::path& app,
                                                     const std::filesystem::path& working) const;

  HttpClient& http_;
  MainQueue& mainQueue_;
  UpdateDeployment deployment_;
  std::filesystem::path runningBundle_;
  Bundle loadedBundle_;
  SystemInfo system_;
  Options options_;
  std::thread worker_;
  // Outlives the service in pending completions: false once it is gone.
  std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace mivela
