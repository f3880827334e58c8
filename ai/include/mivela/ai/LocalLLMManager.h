#pragma once
// The process's entry to the local language model: loads the chosen GGUF
// model on first need, runs every load, unload and generation on its own
// serial queue "com.mivela.keyboard.localllm", strips reasoning blocks from
// replies and publishes a load state for the settings page. Created and
// called on the main thread; results come back there.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/ai/LocalModelFolder.h"
#include "mivela/platform/Published.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {

class LlamaRunner;
class MainQueue;
class ModelProbe;
class UserDefaults;

// The defaults and the main queue are required; the main queue must outlive
// the manager.
struct LocalLLMManagerServices {
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  std::filesystem::path modelDirectory = {};
  MainQueue* mainQueue = nullptr;
  int contextSize = 4096;
  // Checks a model file in a child process before it is loaded here, and
  // again whenever the file changed.
  std::shared_ptr<const ModelProbe> probe = nullptr;
};

// The reply, or the user-facing text of what failed.
struct LocalLLMResult {
  std::optional<std::string> text = std::nullopt;
  std::string error = {};
  // The caller's `stillWanted` answered false when the request's turn came:
  // nothing was loaded or generated.
  bool declined = false;
  bool ok() const { return text.has_value(); }
};

class LocalLLMManager : public std::enable_shared_from_this<LocalLLMManager> {
 public:
  enum class LoadState { idle, loading, ready, failed };

  static constexpr std::string_view kSelectedModelKey = local_model::kSelectedModelKey;
  static constexpr std::string_view kNoModelSelected = "未选择模型，请先在设置里下载并选用一个模型";

  // Throws std::invalid_argument without the defaults or the main queue.
  static std::shared_ptr<LocalLLMManager> create(LocalLLMManagerServices services);
  ~LocalLLMManager();

  Published<LoadState> loadState{LoadState::idle};
  Published<std::string> loadInfo;

  // Generates on the model queue; `shouldStop` and `onToken` run there too.
  // `completion` runs on the main thread. A failure drops the loaded model,
  // so the next request loads it afresh. `stillWanted`, when given, runs on
  // the model queue when the request's turn comes, before the model is
  // loaded or called; false declines the request.
  void generate(std::string systemPrompt, std::string prompt, std::optional<std::string> grammar, int maxTokens,
                std::function<bool()> shouldStop, std::function<void(const std::string&)> onToken,
                std::function<void(LocalLLMResult)> completion, std::function<bool()> stillWanted = nullptr);
  // Loads the chosen model in the background; errors are only published.
  void load();
  // Drops the loaded model after whatever the queue is running.
  void unload();

  // Removes every closed "<think>" ... "</think>" block (an unclosed one
  // stays with what follows it), then trims white space at both ends.
  static std::string stripThinkBlocks(std::string text);

 private:
  explicit LocalLLMManager(LocalLLMManagerServices services);
  // On the queue. Throws LlamaRunner::RunError, also for a file the probe
  // refuses (which is then never loaded in this process).
  LlamaRunner& ensureLoaded();
  void publish(LoadState state, std::string info);

  const LocalLLMManagerServices services_;
  // Only on queue_.
  std::unique_ptr<LlamaRunner> runner_;
  std::optional<std::string> loadedModelName_;
  // Last: stops before the runner it works on goes.
  SerialQueue queue_{"com.mivela.keyboard.localllm"};
};

}  // namespace mivela
