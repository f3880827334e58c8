/*
 * Fetches the Kokoro voice model as one archive, checks it, unpacks it and puts it in place as a
 * folder under the storage base. The work passes from the HTTP transfer to a serial work queue,
 * which hashes, unpacks and swaps folders by rename, and the outcome goes back through the main
 * queue. The manifest decides which checks apply: with a digest and a size the bytes must match,
 * and without them https, a byte cap and a list of allowed members take their place. The task
 * handle and the published state together keep a second download from starting.
 */
#include "mivela/speech/KokoroModelDownloader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "KokoroModelManifestData.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/Sha256.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/ArchiveExtractor.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "InstalledModelRecord.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("KokoroModelDownloader");
  return logger;
}

constexpr const char* kChecksumFailed = "校验失败：文件损坏，请重试";

// How the manifest names an archive member: the model folder itself or a
// member under a named folder ("x/"), or a file it names one by one.
enum class Naming { none, underFolder, exactly };

// With folder "m" and files {"a.sh", "data/"}, "m/a.sh" gives exactly, "m", "m/data/" and
// "m/data/x" give underFolder, and "m2/x" gives none because the prefix test includes the slash.
Naming naming(std::string_view name, const std::string& folder, const std::vector<std::string>& files) {
  std::string path(name);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == folder) return Naming::underFolder;
  if (!path.starts_with(folder + "/")) return Naming::none;
  const std::string inside = path.substr(folder.size() + 1);
  Naming found = Naming::none;
  // A folder match is only remembered while the loop goes on, since a later item may name the same
  // member exactly and that answer wins.
  for (const std::string& file : files) {
    if (file.ends_with('/')) {
      if (inside == file.substr(0, file.size() - 1) || inside.starts_with(file)) found = Naming::underFolder;
    } else if (inside == file) {
      return Naming::exactly;
    }
  }
  return found;
}

KokoroDownloadState::Failure downloadFailure(HttpError::Kind kind) {
  switch (kind) {
    case HttpError::Kind::transport:
    case HttpError::Kind::timeout:
      return KokoroDownloadState::Failure::network;
    case HttpError::Kind::httpStatus:
      return KokoroDownloadState::Failure::refused;
    // These kinds are listed without a default so that the compiler can point out a new kind
    // nobody has placed. A cancelled transfer does not get here from startDownload, whose
    // completion handler returns earlier.
    case HttpError::Kind::badURL:
    case HttpError::Kind::cancelled:
    case HttpError::Kind::file:
      break;
  }
  return KokoroDownloadState::Failure::other;
}

struct MemberList {
  std::string folder;
  std::vector<std::string> files;
};

std::string failureText(const ArchiveExtractor::Failure& failure) {
  using Kind = ArchiveExtractor::Failure::Kind;
  switch (failure.kind) {
    case Kind::destinationUnusable: return "无法打开临时目录：" + failure.message;
    case Kind::cannotOpen: return "无法打开压缩包";
    case Kind::escapes: return "解包失败：压缩包条目越出目录：" + failure.path;
    case Kind::unsupportedType: return "解包失败：不支持的条目类型：" + failure.path;
    case Kind::linkEscapes: return "解包失败：链接指向目录之外：" + failure.path;
    case Kind::tooLarge: return "解包失败：解包后的大小超出上限";
    case Kind::refused:
    case Kind::damaged: return "解包失败：" + failure.message;
  }
  return "解包失败";
}

// Unpacks a tar archive (any compression libarchive reads) into
// `destination` as data: nothing unpacked is executable, nor writable by
// others. With `members`, every entry must be one it names, and an
// executable file only one it names exactly (a script the archive ships).
std::optional<std::string> extractArchive(const fs::path& file, const fs::path& destination,
                                          std::int64_t maxUnpackedBytes, const std::optional<MemberList>& members) {
  ArchiveExtractor::Options options{.formats = {ArchiveExtractor::Format::tar},
                                    .maxUnpackedBytes = maxUnpackedBytes,
                                    .permissions = ArchiveExtractor::Permissions::dataOnly,
                                    .vet = nullptr};
  if (members) {
    // The members are captured by reference, which holds because the options and the extraction
    // both end within this call. A returned text rejects the entry, and nullopt lets it through.
    options.vet = [&members](const ArchiveExtractor::Entry& entry) -> std::optional<std::string> {
      const Naming named = naming(entry.path, members->folder, members->files);
      if (named == Naming::none) return "清单之外的条目：" + entry.path;
      // Any of the three execute bits counts: 0755 & 0111 is nonzero, 0644 & 0111 is zero. Only
      // regular files are held to it, because folders normally carry these bits to be entered.
      const bool executable = (entry.mode & 0111) != 0;
      if (entry.kind == ArchiveExtractor::Entry::Kind::file && executable && named != Naming::exactly) {
        return "可执行的条目：" + entry.path;
      }
      return std::nullopt;
    };
  }
  if (auto failure = ArchiveExtractor::extract(file, destination, options)) return failureText(*failure);
  return std::nullopt;
}

}  // namespace

KokoroModelManifest KokoroModelManifest::builtIn() {
  // Parsing runs with exceptions off, so malformed JSON comes back as a discarded value and yields
  // a default manifest, which startDownload refuses. A missing key takes the default given below,
  // but a value of the wrong type still throws.
  const auto parsed = nlohmann::json::parse(kKokoroModelManifestJSON, nullptr, false);
  KokoroModelManifest manifest;
  if (parsed.is_discarded()) return manifest;
  manifest.url = parsed.value("url", "");
  manifest.size = parsed.value("size", std::int64_t{0});
  manifest.sha256 = parsed.value("sha256", "");
  manifest.unpackedSize = parsed.value("unpackedSize", std::int64_t{0});
  manifest.maxSize = parsed.value("maxSize", std::int64_t{0});
  manifest.files = parsed.value("files", std::vector<std::string>{});
  return manifest;
}

// The argument is moved into options_ first and the other initializers read options_, so it must
// stay declared ahead of them in the class. A missing HTTP client or main queue throws before the
// body runs.
KokoroModelDownloader::KokoroModelDownloader(KokoroModelDownloaderOptions options)
    : options_(std::move(options)),
      manifest_(options_.manifest.value_or(KokoroModelManifest::builtIn())),
      modelDirectory_(options_.storageBase / options_.modelFolderName),
      http_(options_.http && options_.mainQueue
                ? *options_.http
                : throw std::invalid_argument("the model download needs the HTTP client and the main queue")),
      mainQueue_(*options_.mainQueue),
      workQueue_(std::make_unique<SerialQueue>("com.mivela.keyboard.kokoro.download")) {
  // The digest is later compared as text with the output of sha256HexText, so capitals in the
  // manifest are folded once here.
  std::transform(manifest_.sha256.begin(), manifest_.sha256.end(), manifest_.sha256.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  state = presenceState();
}

// The flag falls first, so a callback set off by the cancel or already posted finds it false and
// leaves the object alone. It is a plain bool without a lock, so destruction belongs on the same
// thread as those callbacks. The queue goes last because its job uses this object's members.
KokoroModelDownloader::~KokoroModelDownloader() {
  *alive_ = false;
  if (task_) task_->cancel();
  workQueue_.reset();  // waits for an unpacking in progress
}

// A model folder that is itself a link (to anywhere) is not an installed
// model: it was not put there by this downloader.
bool KokoroModelDownloader::modelPresent() const {
  std::error_code error;
  if (fs::is_symlink(modelDirectory_, error)) return false;
  // The overload with an error code answers false for a missing or unreadable path instead of
  // throwing, so such a folder counts as not downloaded.
  return fs::is_regular_file(modelDirectory_ / options_.markerFile, error);
}

KokoroDownloadState KokoroModelDownloader::presenceState() const {
  return KokoroDownloadState::of(modelPresent() ? KokoroDownloadState::Case::installed
                                                : KokoroDownloadState::Case::notDownloaded);
}

void KokoroModelDownloader::refreshState() {
  // A transfer or an installation under way keeps its state.
  const auto kind = state->kind;
  if (task_ || kind == KokoroDownloadState::Case::installing) return;
  state = presenceState();
}

void KokoroModelDownloader::deleteModel() {
  std::error_code ignored;
  fs::remove_all(modelDirectory_, ignored);
  state = KokoroDownloadState::of(KokoroDownloadState::Case::notDownloaded);
}

// Only the transfer can be cancelled. The completion handler ignores a cancelled result, so the
// state is set here from what is on disk. An archive already handed to verifyAndInstall is still
// processed and posts its own outcome.
void KokoroModelDownloader::cancelDownload() {
  if (task_) task_->cancel();
  task_.reset();
  state = presenceState();
}

// A model on disk settles the matter before anything else. The state is tested as well as the
// task, because the task is dropped when the transfer ends while hashing and unpacking go on.
void KokoroModelDownloader::startDownload(bool) {
  using Case = KokoroDownloadState::Case;
  if (modelPresent()) {
    state = KokoroDownloadState::of(Case::installed);
    return;
  }
  if (task_ || state->kind == Case::downloading || state->kind == Case::installing) return;
  const bool pinned = isPinned();
  if (!pinned && !(manifest_.url.starts_with("https://") && manifest_.maxSize > 0 && !manifest_.files.empty())) {
    // Without a digest, only an https download within a byte cap whose
    // members the manifest lists can be trusted: otherwise nothing is fetched.
    log().error("KokoroModelDownloader: no pinned digest and no bounds for the archive; refusing to install");
    state = KokoroDownloadState::failed(kChecksumFailed, KokoroDownloadState::Failure::checksum);
    return;
  }
  state = KokoroDownloadState::downloading(0.0);
  std::error_code error;
  fs::create_directories(options_.storageBase, error);
  // The random name keeps this attempt apart from the leftovers of an earlier one.
  const fs::path archive = options_.storageBase / (".kokoro-" + UUID::random().uuidString() + ".download");
  HttpRequest request;
  request.url = manifest_.url;
  request.timeout = std::chrono::milliseconds(0);  // a stalled transfer still ends
  // Bytes no digest proves come over https only, redirects included.
  request.httpsOnly = !pinned;
  // This is the divisor for progress when the server names no total. It is above zero either way:
  // isPinned demands a positive size, and the check above a positive maxSize.
  const std::int64_t expected = pinned ? manifest_.size : manifest_.maxSize;
  // A pinned archive gets a small margin over its stated size, as the digest decides in the end.
  // Without a digest the cap is exact.
  const std::int64_t cap = pinned ? manifest_.size + kSizeMargin : manifest_.maxSize;
  auto alive = alive_;
  // The progress callback is built before download returns its task, so it reaches the handle
  // through this holder, which is filled right after the call.
  auto taskHolder = std::make_shared<std::shared_ptr<HttpTask>>();
  task_ = http_.download(
      std::move(request), archive,
      [this, alive, expected, cap, taskHolder](std::int64_t received, std::int64_t total) {
        if (!*alive) return;
        // The count is checked during the transfer, so an oversized body is stopped early and not
        // after filling the disk. The failure set here stands, because the completion handler
        // leaves the state alone on cancellation.
        if (received > cap) {
          if (*taskHolder) (*taskHolder)->cancel();
          task_.reset();
          state = KokoroDownloadState::failed("下载失败：文件大小与预期不符", KokoroDownloadState::Failure::checksum);
          return;
        }
        // With no total, 75 bytes received of 300 expected shows 0.25. Received bytes may pass the
        // expected size while still under the cap, so 310 of 300 is held at 1.0.
        const double whole = static_cast<double>(total >= 1 ? total : expected);
        state = KokoroDownloadState::downloading(std::min(1.0, static_cast<double>(received) / whole));
      },
      [this, alive, archive](HttpResult result) {
        if (!*alive) return;
        task_.reset();
        if (!result.ok()) {
          const HttpError& error = *result.error;
          // Whoever cancelled has already set the state, either cancelDownload or the size check
          // above, and it must not be overwritten.
          if (error.kind == HttpError::Kind::cancelled) return;
          state = KokoroDownloadState::failed(error.kind == HttpError::Kind::httpStatus
                                                  ? "下载失败：HTTP " + std::to_string(error.status)
                                                  : "下载失败：" + localizedHttpFailure(error),
                                              downloadFailure(error.kind), error.status);
          return;
        }
        verifyAndInstall(archive, alive);
      });
  *taskHolder = task_;
}

// Runs the slow part on the work queue. The job uses this object directly, which holds because the
// destructor waits for the queue.
void KokoroModelDownloader::verifyAndInstall(const fs::path& archive, std::shared_ptr<bool> alive) {
  workQueue_->async([this, archive, alive] {
    // The state is written on the main queue only, and the flag is read there when the step runs,
    // not when it is posted, so an object destroyed in between is not touched.
    const auto post = [this, alive](KokoroDownloadState next) {
      mainQueue_.post([this, alive, next] {
        if (*alive) state = next;
      });
    };
    // The archive is removed before the outcome is announced.
    std::optional<KokoroDownloadState> outcome;
    // The digest is taken even when the manifest has none to compare with, because install stores
    // it in the record.
    const auto digest = sha256DigestOfFile(archive);
    if (!digest) {
      outcome = KokoroDownloadState::failed("校验失败：无法读取下载文件");
    } else if (isPinned() && sha256HexText(*digest) != manifest_.sha256) {
      log().error("KokoroModelDownloader: SHA256 mismatch, got " + sha256HexText(*digest));
      outcome = KokoroDownloadState::failed(kChecksumFailed, KokoroDownloadState::Failure::checksum);
    } else {
      post(KokoroDownloadState::of(KokoroDownloadState::Case::installing));
      if (auto failure = install(archive, sha256HexText(*digest))) {
        outcome = KokoroDownloadState::failed("安装失败：" + *failure);
      } else {
        log().info("KokoroModelDownloader: installed at " + modelDirectory_.string());
        outcome = KokoroDownloadState::of(KokoroDownloadState::Case::installed);
      }
    }
    std::error_code ignored;
    fs::remove(archive, ignored);
    post(*outcome);
  });
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. The size is required too, since it sets the
// cap and the progress divisor of a pinned download.
bool KokoroModelDownloader::isPinned() const { return manifest_.sha256.size() == 64 && manifest_.size > 0; }

// Returns nothing on success and a message for the user on failure. The model is built and checked
// completely in a staging folder before the installed one is touched.
std::optional<std::string> KokoroModelDownloader::install(const fs::path& archive, const std::string& digest) {
  // Staging sits in the storage base beside the model folder, because a rename cannot cross file
  // systems.
  const fs::path staging = options_.storageBase / (".kokoro-staging-" + UUID::random().uuidString());
  std::error_code error;
  // The call also returns false for a folder that already exists, so unpacking starts only in one
  // that was newly made.
  if (!fs::create_directories(staging, error)) return "无法创建临时目录：" + error.message();
  // The steps run in a lambda called on the spot, so each early return still passes the removal of
  // the staging folder below.
  auto failure = [&]() -> std::optional<std::string> {
    std::error_code sizeError;
    const auto archiveBytes = static_cast<std::int64_t>(fs::file_size(archive, sizeError));
    if (sizeError) return "无法打开压缩包";
    const std::int64_t bound =
        manifest_.unpackedSize > 0 ? manifest_.unpackedSize : archiveBytes * kUnpackedSizeMultiple;
    std::optional<MemberList> members;
    // The member list applies only without a pinned digest. A matching digest has already fixed
    // the content of the archive.
    if (!isPinned()) members = MemberList{options_.modelFolderName, manifest_.files};
    if (auto failed = extractArchive(archive, staging, bound, members)) return failed;
    const fs::path unpacked = staging / options_.modelFolderName;
    // This is the same marker modelPresent looks for. Without the check, a folder could be swapped
    // in and then be reported as not downloaded.
    if (!fs::exists(unpacked / options_.markerFile)) return "压缩包内容不完整";
    // What was installed, for the checks of every later load.
    const auto record = InstalledModelRecord::make(unpacked, digest, archiveBytes);
    // The record is written before the swap, so it moves with the folder and an installed model is
    // not left without one.
    if (!record || !record->write(unpacked)) return "无法记录模型文件";
    log().info("KokoroModelDownloader: archive SHA-256 " + digest + ", " + std::to_string(archiveBytes) + " bytes");
    // The old folder moves aside first, so the new one appears in one
    // rename and a failure in between leaves the old one to put back.
    const fs::path old = options_.storageBase / (".kokoro-old-" + UUID::random().uuidString());
    const bool hadOld = fs::exists(modelDirectory_);
    if (hadOld) {
      // If this rename fails, the old model is still in its place and nothing needs undoing.
      fs::rename(modelDirectory_, old, error);
      if (error) return "无法替换旧模型：" + error.message();
    }
    fs::rename(unpacked, modelDirectory_, error);
    if (error) {
      std::error_code restore;
      if (hadOld) fs::rename(old, modelDirectory_, restore);
      return "无法移动模型：" + error.message();
    }
    std::error_code ignored;
    // The old folder goes only once the new one is in place. An error here is ignored, because the
    // installation has already succeeded.
    fs::remove_all(old, ignored);
    return std::nullopt;
  }();
  std::error_code ignored;
  fs::remove_all(staging, ignored);
  return failure;
}

}  // namespace mivela
