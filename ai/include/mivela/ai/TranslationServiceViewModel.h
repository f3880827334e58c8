#pragma once
// The bridge between the translation integration service and the system's
// translator: one current batch at a time, identified by a token, so that a
// reply is delivered only to the batch that produced it. The translator is a
// SystemTranslationEngine; this system has no platform translator, and the
// default engine runs the local model when one is chosen and switched on.
// Main thread; one instance per process, made by its composition root.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mivela {

class LocalLLMManager;
class MainQueue;
class UserDefaults;

using TranslationPairs = std::vector<std::pair<std::string, std::string>>;

class SystemTranslationEngine {
 public:
  struct Outcome {
    std::optional<TranslationPairs> pairs = std::nullopt;  // absent: failed
    std::string error = {};
  };
  virtual ~SystemTranslationEngine() = default;
  // Answers false once a newer batch replaced this one; any thread.
  using StillCurrent = std::function<bool()>;
  // Translates the texts in order; `completion` runs once on the main queue.
  // Work for a batch that is no longer current may stop early (its outcome
  // is then dropped by the caller).
  virtual void translate(const std::vector<std::string>& texts, const std::string& source, const std::string& target,
                         StillCurrent stillCurrent, std::function<void(Outcome)> completion) = 0;
};

// The translator of this system: the local model with the "translated"
// grammar, when a model is chosen and "com.mivela.keyboard.localllm_use_for_ai"
// is on; otherwise every batch fails. A batch replaced by a newer one stops
// at the model's next token, and its texts still waiting never start.
class LocalModelTranslationEngine final : public SystemTranslationEngine {
 public:
  static constexpr const char* kUnavailable =
      "The system translator is not available here: choose a cloud translation provider or a local model";
  // Sees each generated piece with the text it translates; model queue.
  using PieceObserver = std::function<void(const std::string& text, const std::string& piece)>;

  LocalModelTranslationEngine(std::shared_ptr<UserDefaults> sharedDefaults, std::shared_ptr<LocalLLMManager> localModel,
                              PieceObserver observer = nullptr);
  void translate(const std::vector<std::string>& texts, const std::string& source, const std::string& target,
                 StillCurrent stillCurrent, std::function<void(Outcome)> completion) override;

 private:
  const std::shared_ptr<UserDefaults> sharedDefaults_;
  const std::shared_ptr<LocalLLMManager> localModel_;
  const PieceObserver observer_;
};

// All required; the main queue must outlive the model.
struct TranslationServiceViewModelServices {
  MainQueue* mainQueue = nullptr;
  std::shared_ptr<SystemTranslationEngine> engine = nullptr;
  // Posts "TranslationEngineFailed" with the reason
  // (SharedUserDefaults::postTranslationEngineFailed).
  std::function<void(std::string)> postEngineFailed = nullptr;
};

class TranslationServiceViewModel : public std::enable_shared_from_this<TranslationServiceViewModel> {
 public:
  using Completion = std::function<void(TranslationPairs)>;

  // Throws std::invalid_argument when a collaborator is missing.
  static std::shared_ptr<TranslationServiceViewModel> create(TranslationServiceViewModelServices services);

  // Returns at once; on the main queue the batch replaces the current one
  // (whose completion is dropped) and the translator runs it.
  void requestBatch(std::vector<std::string> texts, std::string source, std::string target, Completion completion);
  // Calls and clears the pending completion when `token` is the current one.
  void completeBatch(TranslationPairs pairs, int token);

  const std::vector<std::string>& currentBatchTexts() const { return currentBatchTexts_; }
  int currentToken() const { return currentToken_; }
  // The languages of the last batch (source, target).
  const std::optional<std::pair<std::string, std::string>>& configuration() const { return configuration_; }

 private:
  explicit TranslationServiceViewModel(TranslationServiceViewModelServices services);
  void runTranslationTask();

  const TranslationServiceViewModelServices services_;
  std::optional<std::pair<std::string, std::string>> configuration_;
  std::vector<std::string> currentBatchTexts_;
  int currentToken_ = 0;
  // The current token, for the translator's threads to compare with.
  std::shared_ptr<std::atomic<int>> sharedToken_ = std::make_shared<std::atomic<int>>(0);
  Completion pendingBatchCompletion_;
  // The last failure logged, with its languages: the same one again (every
  // keystroke while no translator is set up) is not logged again.
  std::optional<std::string> lastLoggedFailure_;
};

}  // namespace mivela
