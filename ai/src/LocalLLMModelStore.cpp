/*
 * Keeps a folder of GGUF model files: lists them, remembers which one is selected, deletes them
 * and downloads new ones one at a time. A download passes through startDownload, finishDownload
 * and acceptDownload: the body lands in a .part file, its first bytes are checked, a probe tests
 * it on a worker queue, and back on the main queue it is renamed into place. task_ stays set along
 * that whole path and marks the store as busy, while downloadNumber_ lets a late probe result see
 * that its download has ended. Callbacks hold the store weakly, so pending work does not keep it
 * alive.
 */
#include "mivela/ai/LocalLLMModelStore.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "mivela/ai/ModelProbe.h"
#include "mivela/core/HttpFailureText.h"
#include "mivela/core/UUID.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace {

constexpr std::string_view kExtension = ".gguf";

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void removeQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

LocalLLMModelStore::LocalLLMModelStore(LocalLLMModelStoreServices services)
    : services_(std::move(services)), probeQueue_(std::make_unique<SerialQueue>("com.mivela.keyboard.localllm.probe")) {}

std::shared_ptr<LocalLLMModelStore> LocalLLMModelStore::create(LocalLLMModelStoreServices services) {
  if (services.modelDirectory.empty() || !services.sharedDefaults || !services.http || !services.mainQueue ||
      !services.announceSettingsChanged || !services.unloadModel) {
    throw std::invalid_argument(
        "the model store needs its folder, the defaults, the HTTP client, the main queue, the settings announcement "
        "and the model's unload");
  }
  // A folder that cannot be created is logged and the store is still made; refresh() then finds
  // nothing to list.
  std::error_code error;
  std::filesystem::create_directories(services.modelDirectory, error);
  if (error) {
    logLine("MivelaKeyboard: ❌ [LocalLLM] 创建模型目录失败 " + services.modelDirectory.string() + ": " + error.message());
  }
  // The shared_ptr must own the store before refresh() runs, because refresh() publishes through
  // weak_from_this().
  auto store = std::shared_ptr<LocalLLMModelStore>(new LocalLLMModelStore(std::move(services)));
  store->refresh();
  return store;
}

// Turns the last component of a URL into a plain file name ending in .gguf. For example,
// "..%2Fa.gguf" arrives as "../a.gguf", becomes ".._a.gguf" and ends as "_a.gguf".
std::string LocalLLMModelStore::fileNameForDownload(std::string_view url) {
  std::string name = HttpClient::lastPathComponent(url).value_or("");
  // The component arrives decoded, so "%2F" is a "/" by now: it must not
  // name a folder, and no dot file or ".." may come of it.
  for (char& c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  // For a name made of dots alone the search gives npos, and the min() turns that into the full
  // length, so the name becomes empty and takes the default below.
  name.erase(0, std::min(name.find_first_not_of('.'), name.size()));
  if (name.empty() || name == std::string(kExtension).substr(1)) return "model.gguf";
  // The ending is compared byte for byte: "Model.GGUF" becomes "Model.GGUF.gguf", which the
  // equally exact test in refresh() accepts.
  if (!endsWith(name, kExtension)) name += kExtension;
  return name;
}

void LocalLLMModelStore::refresh() {
  std::vector<ModelFile> files;
  std::error_code error;
  // Errors go to the error code instead of being thrown; a missing folder gives an empty list.
  for (std::filesystem::directory_iterator it(services_.modelDirectory, error), end; !error && it != end;
       it.increment(error)) {
    const auto name = it->path().filename().string();
    if (it->path().extension() != kExtension) continue;
    std::error_code sizeError;
    const auto bytes = it->file_size(sizeError);
    // Whole mebibytes, rounded down: 5,000,000 bytes show as 4. A file whose size cannot be read
    // is still listed, with 0.
    ModelFile file{name, sizeError ? 0 : static_cast<std::int64_t>(bytes / 1048576)};
    if (services_.probe) {
      // Only a stored verdict is consulted, so listing does not start the probe program. A file
      // without a current record is listed with no broken mark.
      if (const auto verdict = services_.probe->recorded(it->path()); verdict && !verdict->ok) file.broken = verdict->reason;
    }
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const ModelFile& a, const ModelFile& b) { return a.name < b.name; });
  std::weak_ptr<LocalLLMModelStore> weak = weak_from_this();
  auto publish = [weak, files = std::move(files)] {
    if (auto self = weak.lock()) self->models = files;
  };
  if (weak.expired()) {
    models = std::move(files);
  } else {
    services_.mainQueue->runOrPost(std::move(publish));
  }
}

// The choice lives in the shared defaults, not in a member, so each call reads the current value.
std::optional<std::string> LocalLLMModelStore::selectedModel() const {
  return services_.sharedDefaults->stringForKey(kSelectedModelKey);
}

void LocalLLMModelStore::selectModel(const std::optional<std::string>& name) {
  if (name) {
    services_.sharedDefaults->set(kSelectedModelKey, PropertyValue(*name));
  } else {
    services_.sharedDefaults->removeObject(kSelectedModelKey);
  }
  // The value is synchronized before the announcement, so that a listener reacting to it can read
  // the new choice.
  services_.sharedDefaults->synchronize();
  if (services_.announceSettingsChanged) services_.announceSettingsChanged();
}

void LocalLLMModelStore::deleteModel(const std::string& name) {
  // The name is joined to the folder path, so one with a separator or ".." must not reach the
  // removal. The selection below is cleared even when this check fails.
  if (isSafeFileName(name)) {
    removeQuietly(services_.modelDirectory / name);
    ModelProbe::forget(services_.modelDirectory / name);
  }
  if (selectedModel() == name) {
    selectModel(std::nullopt);
    if (services_.unloadModel) services_.unloadModel();
  }
  refresh();
}

void LocalLLMModelStore::startDownload(const std::string& url) {
  // Also true while a finished body is still being probed, so a second download cannot start until
  // endDownload() has run.
  if (task_) return;
  downloadError = std::nullopt;
  downloadingName = HttpClient::lastPathComponent(url).value_or("");
  downloadProgress = 0.0;
  std::error_code ignored;
  std::filesystem::create_directories(services_.modelDirectory, ignored);
  // The body goes straight into the folder under a temporary name; the
  // client removes it on any failure or cancel.
  const auto partFile = services_.modelDirectory / ("download-" + UUID::random().uuidString() + ".part");
  std::weak_ptr<LocalLLMModelStore> weak = weak_from_this();
  task_ = services_.http->download(
      HttpRequest{.method = "GET", .url = url, .headers = {}, .body = {}, .timeout = std::chrono::milliseconds(0)},
      partFile,
      [weak](std::int64_t received, std::int64_t total) {
        auto self = weak.lock();
        // Reports that come after endDownload() are dropped, and a total below 1 would give no
        // usable fraction. With 50 of 200 bytes received the progress is 0.25.
        if (self && self->task_ && total >= 1) {
          self->downloadProgress = static_cast<double>(received) / static_cast<double>(total);
        }
      },
      [weak, url, partFile](HttpResult result) {
        if (auto self = weak.lock()) self->finishDownload(url, partFile, result);
      });
}

void LocalLLMModelStore::cancelDownload() {
  if (!task_) return;
  task_->cancel();
  endDownload();
}

// Raising the number makes a probe result still under way stale. downloadError is left alone, so a
// message set just before this call stays until the next start.
void LocalLLMModelStore::endDownload() {
  ++downloadNumber_;
  task_.reset();
  downloadProgress = std::nullopt;
  downloadingName = std::nullopt;
}

void LocalLLMModelStore::finishDownload(const std::string& url, const std::filesystem::path& partFile,
                                        const HttpResult& result) {
  std::optional<std::string> failure;
  if (!result.ok()) {
    const auto& error = *result.error;
    // A cancelled transfer matches neither branch, so it ends without an error message.
    if (error.kind == HttpError::Kind::httpStatus) {
      failure = "下载失败（HTTP " + std::to_string(error.status) + "），请检查链接";
    } else if (error.kind != HttpError::Kind::cancelled) {
      failure = localizedHttpFailure(error);
    }
  } else {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(partFile, sizeError);
    std::ifstream in(partFile, std::ios::binary);
    // The file needs the four magic bytes and at least one more: a file holding just "GGUF" has
    // size 4 and counts as empty.
    char magic[4] = {};
    // The magic is a format check, not an integrity check: it keeps an error
    // page of a mirror from being offered as a model. Nothing downloaded is
    // ever executed; llama.cpp parses the file when it is loaded.
    if (sizeError || size < 5 || !in) {
      failure = "下载内容为空，请检查链接";
    } else if (!in.read(magic, 4) || std::string_view(magic, 4) != "GGUF") {
      failure = "下载到的不是 GGUF 模型文件（可能是镜像站的错误页），请换个链接重试";
    } else {
      // The download is not ended here: task_ stays set, so cancelDownload() still works during
      // the check.
      in.close();
      acceptDownload(url, partFile);
      return;
    }
  }
  if (failure) downloadError = *failure;
  endDownload();
  removeQuietly(partFile);
}

void LocalLLMModelStore::acceptDownload(const std::string& url, const std::filesystem::path& partFile) {
  if (!services_.probe) {
    downloadError = "模型检查程序无法运行";
    endDownload();
    removeQuietly(partFile);
    return;
  }
  std::weak_ptr<LocalLLMModelStore> weak = weak_from_this();
  // If this is 3 and the user cancels during the check, the counter becomes 4 and the verdict
  // carrying 3 is thrown away.
  const auto number = downloadNumber_;
  // The probe waits for another program, so it runs off the main queue. The job captures what it
  // needs and locks the store only once back on the main queue.
  probeQueue_->async([weak, probe = services_.probe, mainQueue = services_.mainQueue, url, partFile, number] {
    auto verdict = probe->probe(partFile);
    mainQueue->post([weak, url, partFile, number, verdict = std::move(verdict)] {
      auto self = weak.lock();
      if (!self || self->downloadNumber_ != number) {
        // Cancelled (or the store went) while the file was checked.
        removeQuietly(partFile);
        ModelProbe::forget(partFile);
        return;
      }
      std::optional<std::string> failure;
      const std::string name = fileNameForDownload(url);
      const auto destination = self->services_.modelDirectory / name;
      if (!verdict.ok) {
        failure = verdict.reason;
      } else {
        std::error_code moveError;
        // A model already stored under this name is replaced.
        std::filesystem::rename(partFile, destination, moveError);
        if (moveError) failure = moveError.message();
      }
      if (failure) {
        // The probe wrote its record beside the .part file, which is about to be removed.
        ModelProbe::forget(partFile);
        self->downloadError = *failure;
      } else {
        // Renaming keeps size and modification time, so the record still matches the file. It has
        // to move before refresh(), which looks it up under the new name.
        ModelProbe::moveRecord(partFile, destination);
        self->refresh();
        // The first model to arrive becomes the selected one; an existing choice is kept.
        if (!self->selectedModel()) self->selectModel(name);
      }
      self->endDownload();
      // After a successful rename nothing is left under this name and the call does nothing; after
      // a failure it removes the rejected body.
      removeQuietly(partFile);
    });
  });
}

}  // namespace mivela
