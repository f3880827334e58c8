#pragma once
// The GGUF model files of the local language model: the model folder
// "LLMModels" under the storage base, its listing, deletion, the chosen model
// (shared with the other program) and one download at a time with a check
// that the result is a GGUF file. Main thread; one instance per program,
// made by its composition root; the settings page is its main user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/LocalModelFolder.h"
#include "mivela/platform/Published.h"

namespace mivela {

class HttpClient;
class HttpTask;
class MainQueue;
class ModelProbe;
class SerialQueue;
class UserDefaults;

// All but the probe are required; the HTTP client and the main queue must
// outlive the store.
struct LocalLLMModelStoreServices {
  std::filesystem::path modelDirectory = {};
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  HttpClient* http = nullptr;
  MainQueue* mainQueue = nullptr;
  // Sends "com.mivela.keyboard.settings_changed" to both programs.
  std::function<void()> announceSettingsChanged = nullptr;
  // Drops the loaded local model (the manager's unload).
  std::function<void()> unloadModel = nullptr;
  // Loads each downloaded file in a child process before it is accepted.
  std::shared_ptr<const ModelProbe> probe = nullptr;
};

class LocalLLMModelStore : public std::enable_shared_from_this<LocalLLMModelStore> {
 public:
  static constexpr std::string_view kSelectedModelKey = local_model::kSelectedModelKey;

  struct ModelFile {
    std::string name;        // including ".gguf"
    std::int64_t sizeMB = 0;  // bytes / 1,048,576, rounded down; 0 when unreadable
    // Why the model check refused the file as it is now; absent when it
    // passed or was not checked yet.
    std::optional<std::string> broken = std::nullopt;
    bool operator==(const ModelFile&) const = default;
  };

  // Creates the folder when missing (a failure is logged) and lists it.
  // Throws std::invalid_argument when a required collaborator is missing.
  static std::shared_ptr<LocalLLMModelStore> create(LocalLLMModelStoreServices services);

  // The file name a download from `url` is saved under: the URL's last path
  // component, decoded, made safe as one name inside the folder ("/", "\"
  // and control characters become "_", leading dots go), with ".gguf"
  // appended when missing; "model.gguf" when nothing is left.
  static std::string fileNameForDownload(std::string_view url);
  // True for a plain file name that stays inside the folder.
  static bool isSafeFileName(std::string_view name) { return local_model::isSafeFileName(name); }

  const std::filesystem::path& modelDirectory() const { return services_.modelDirectory; }

  Published<std::vector<ModelFile>> models;
  Published<std::optional<double>> downloadProgress;
  Published<std::optional<std::string>> downloadingName;
  Published<std::optional<std::string>> downloadError;

  // Lists the folder now: files ending in ".gguf", sorted by name.
  void refresh();
  // Removes the file; when it was the chosen model, clears the choice and
  // unloads the model. Refreshes the list.
  void deleteModel(const std::string& name);
  // Stores or clears the choice and announces it to both programs.
  void selectModel(const std::optional<std::string>& name);
  std::optional<std::string> selectedModel() const;

  // Starts a download unless one runs. A finished download is accepted
  // (and selected when nothing is) only once the model check loaded it in a
  // child process; until then it counts as running.
  void startDownload(const std::string& url);
  // Cancels the running download silently; nothing is left behind.
  void cancelDownload();
  bool isDownloading() const { return task_ != nullptr; }

 private:
  explicit LocalLLMModelStore(LocalLLMModelStoreServices services);
  void finishDownload(const std::string& url, const std::filesystem::path& partFile, const struct HttpResult& result);
  void acceptDownload(const std::string& url, const std::filesystem::path& partFile);
  void endDownload();

  const LocalLLMModelStoreServices services_;
  std::shared_ptr<HttpTask> task_;
  // Counts downloads, so a check that ends after a cancel is dropped.
  std::uint64_t downloadNumber_ = 0;
  // Runs the model checks; last, so it stops before the rest goes.
  std::unique_ptr<SerialQueue> probeQueue_;
};

}  // namespace mivela
