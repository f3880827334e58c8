#pragma once
// The bridge between the translation service's batches and the system
// translator: it holds the newest batch (texts, token, completion) and the
// language configuration whose every change makes TranslationServiceView run
// the translation task again. Only the newest batch may complete. Main
// thread; one per process (shared()), tests make their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/engine/TranslationResult.h"
#include "mivela/platform/Published.h"

namespace mivela {

class MainQueue;
class NotificationCenter;
class SystemTranslationEngine;
class SystemTranslationTask;

// The languages of the translation task. A configuration invalidated in
// place keeps its languages and takes the next `generation`.
struct TranslationSessionConfiguration {
  std::string source;
  std::string target;
  std::uint64_t generation = 0;

  friend bool operator==(const TranslationSessionConfiguration&, const TranslationSessionConfiguration&) = default;
};

class TranslationServiceViewModel : public std::enable_shared_from_this<TranslationServiceViewModel> {
 public:
  using Completion = std::function<void(std::vector<TranslationResult>)>;

  // The queue and center must outlive the model.
  static std::shared_ptr<TranslationServiceViewModel> create(MainQueue& mainQueue, NotificationCenter& center);
  static const std::shared_ptr<TranslationServiceViewModel>& shared();

  // Set or invalidated by every batch; none until the first.
  Published<std::optional<TranslationSessionConfiguration>> configuration;

  const std::vector<std::string>& currentBatchTexts() const { return currentBatchTexts_; }
  std::int64_t currentToken() const { return currentToken_; }

  // Returns at once; on the main queue the batch replaces the pending one
  // (whose completion is dropped) and the configuration changes.
  void requestBatch(std::vector<std::string> texts, const std::string& sourceCode, const std::string& targetCode,
                    Completion completion);
  // Completes the batch of `token` when it is still the newest.
  void completeBatch(std::vector<TranslationResult> pairs, std::int64_t token);

  // The translation task: translates the newest batch with `engine` for the
  // configuration's languages. `cancelled` becomes true when the task is
  // replaced; a cancelled run completes nothing. A failure other than
  // cancellation posts "TranslationEngineFailed" with "system_download".
  // Returns the engine's task; null when there was nothing to translate.
  std::shared_ptr<SystemTranslationTask> runTranslationTask(SystemTranslationEngine& engine, const TranslationSessionConfiguration& session,
                          std::shared_ptr<bool> cancelled);

 private:
  TranslationServiceViewModel(MainQueue& mainQueue, NotificationCenter& center);

  MainQueue& mainQueue_;
  NotificationCenter& center_;
  std::vector<std::string> currentBatchTexts_;
  std::int64_t currentToken_ = 0;
  Completion pendingBatchCompletion_;
};

}  // namespace mivela
