#pragma once
// The system's own translator as the translation bridge sees it: a session
// for one language pair that translates a list of requests at once. Linux
// has no system translator; the programs plug in LocalModelTranslationEngine.
// Main thread: sessions are made and completions run there.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace mivela {

struct SystemTranslationRequest {
  std::string sourceText;
  std::string clientIdentifier;
};

struct SystemTranslationResponse {
  std::string sourceText;
  std::string targetText;
};

// A translation that did not happen; `cancelled` when the caller stopped it.
struct SystemTranslationFailure {
  std::string description;
  bool cancelled = false;
};

using SystemTranslationOutcome = std::variant<std::vector<SystemTranslationResponse>, SystemTranslationFailure>;

class SystemTranslationTask {
 public:
  virtual ~SystemTranslationTask() = default;
  // The completion of a task cancelled on the main thread runs with a
  // cancelled failure or not at all.
  virtual void cancel() = 0;
};

class SystemTranslationEngine {
 public:
  using Completion = std::function<void(SystemTranslationOutcome)>;

  virtual ~SystemTranslationEngine() = default;
  // Translates every request from `source` to `target` (language codes);
  // `completion` runs once on the main queue, asynchronously.
  virtual std::shared_ptr<SystemTranslationTask> translations(const std::string& source, const std::string& target,
                                                              std::vector<SystemTranslationRequest> requests,
                                                              Completion completion) = 0;
};

}  // namespace mivela
