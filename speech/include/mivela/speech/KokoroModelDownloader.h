#pragma once
// Fetches the local Kokoro voice's model archive, proves it by its SHA-256
// against the pinned manifest (or, with none pinned, bounds it by https, a
// byte cap and the manifest's member list), unpacks it (libarchive, refusing "..",
// absolute paths and links that leave the folder) into a staging folder and
// swaps it in place of the installed model folder in the shared storage.
// Publishes one state for the voice editor. Main thread; the digest and the
// unpacking run on a queue of their own and post their results back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Published.h"

namespace mivela {

class MainQueue;
class SerialQueue;

struct KokoroModelManifest {
  std::string url = {};
  std::int64_t size = 0;     // bytes; 0 when not yet pinned
  std::string sha256 = {};   // lower-case hexadecimal; empty when not yet pinned
  // The most bytes the archive's files may take once unpacked; 0: a fixed
  // multiple of the archive's own size.
  std::int64_t unpackedSize = 0;
  // Without a pinned digest the archive installs only from an https URL,
  // within `maxSize` bytes, and holding nothing but `files` (names inside
  // the model folder; one ending in "/" stands for a folder and all it holds),
  // none of them executable. Its digest and size are then recorded in the
  // installed folder (InstalledModelRecord).
  std::int64_t maxSize = 0;
  std::vector<std::string> files = {};

  // The manifest built into the program (speech/resources/kokoro-model.json).
  static KokoroModelManifest builtIn();
};

struct KokoroDownloadState {
  enum class Case { downloading, failed, notDownloaded, installing, installed };
  // Why a download failed, for a caller that words it in its own way.
  enum class Failure {
    other,     // unreadable, not saved, not installed
    network,   // no connection, a connection lost or stalled
    refused,   // the server answered with an error status (httpStatus)
    checksum,  // the archive is not the expected one (digest, size, bounds)
  };
  Case kind = Case::notDownloaded;
  double progress = 0;  // for downloading
  std::string message;  // for failed
  Failure failure = Failure::other;  // for failed
  int httpStatus = 0;                // for a refusal

  static KokoroDownloadState downloading(double progress) { return {Case::downloading, progress, {}}; }
  static KokoroDownloadState failed(std::string message, Failure failure = Failure::other, int httpStatus = 0) {
    return {Case::failed, 0, std::move(message), failure, httpStatus};
  }
  static KokoroDownloadState of(Case kind) { return {kind, 0, {}}; }
  // Equal by case, progress and message: what the voice editor shows.
  friend bool operator==(const KokoroDownloadState& a, const KokoroDownloadState& b) {
    return a.kind == b.kind && a.progress == b.progress && a.message == b.message;
  }
};

struct KokoroModelDownloaderOptions {
  // The folder that holds "kokoro-int8-multi-lang-v1_0"; its own scratch
  // files (archive, staging) go there too, on the same file system.
  std::filesystem::path storageBase;
  HttpClient* http = nullptr;          // required
  MainQueue* mainQueue = nullptr;      // required
  std::optional<KokoroModelManifest> manifest = std::nullopt;  // null: builtIn()
  // Another model through the same verified download (dictation): the folder
  // the archive holds and a file whose presence means it is installed.
  std::string modelFolderName = "kokoro-int8-multi-lang-v1_0";
  std::string markerFile = "model.int8.onnx";
};

class KokoroModelDownloader {
 public:
  static constexpr std::string_view kModelFolderName = "kokoro-int8-multi-lang-v1_0";
  // Received bytes may exceed the manifest's size by this much at most.
  static constexpr std::int64_t kSizeMargin = 1 << 20;
  // Without a bound in the manifest, the files unpacked may take this many
  // times the archive's size (bzip2 packs a model's weights by less than 2).
  static constexpr std::int64_t kUnpackedSizeMultiple = 8;

  explicit KokoroModelDownloader(KokoroModelDownloaderOptions options);
  ~KokoroModelDownloader();

  // `avoidExpensiveNetworks` is accepted for the callers' sake: this platform
  // cannot tell a metered connection apart.
  void startDownload(bool avoidExpensiveNetworks);
  void cancelDownload();
  void deleteModel();
  void refreshState();

  Published<KokoroDownloadState> state;

  const std::filesystem::path& modelDirectory() const { return modelDirectory_; }

 private:
  bool modelPresent() const;
  KokoroDownloadState presenceState() const;
  void verifyAndInstall(const std::filesystem::path& archive, std::shared_ptr<bool> alive);
  bool isPinned() const;
  std::optional<std::string> install(const std::filesystem::path& archive, const std::string& digest);

  KokoroModelDownloaderOptions options_;
  KokoroModelManifest manifest_;
  std::filesystem::path modelDirectory_;
  HttpClient& http_;
  MainQueue& mainQueue_;
  std::unique_ptr<SerialQueue> workQueue_;
  std::shared_ptr<HttpTask> task_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivela
