/*
 * Sends one explain request either to the local model or to the configured chat service and
 * returns a task that can cancel it. The setting is read anew on each run, and both routes end in
 * the same wrapper, which drops the result once the task's cancelled flag is set.
 */
#include "mivela/ai/PassageExplainer.h"

#include <stdexcept>

#include "mivela/ai/LocalLLMManager.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

ExplainTask::ExplainTask() : cancelled_(std::make_shared<bool>(false)) {}

void ExplainTask::cancel() {
  *cancelled_ = true;
  // The flag is already set here, so a completion triggered by this cancel is swallowed. For a
  // local run http_ is empty, and the flag alone silences the result.
  if (auto http = std::exchange(http_, nullptr)) http->cancel();
}

PassageExplainer::PassageExplainer(PassageExplainerServices services) : services_(std::move(services)) {
  if (!services_.sharedDefaults || !services_.loadConfig || services_.chat == nullptr || !services_.localModel) {
    throw std::invalid_argument(
        "the explain runner needs the defaults, the configuration loader, the chat client and the local model");
  }
}

std::shared_ptr<ExplainTask> PassageExplainer::run(const ExplainRequest& request, Completion completion) const {
  auto task = std::make_shared<ExplainTask>();
  // The completion holds the flag only, so a finished request frees the task.
  auto deliver = [cancelled = task->cancelled_, completion = std::move(completion)](AIResult<std::string> result) {
    if (!*cancelled && completion) completion(std::move(result));
  };
  services_.sharedDefaults->synchronize();
  if (services_.sharedDefaults->boolForKey(CustomAPIManager::kUseLocalModelKey)) {
    auto finished = [deliver = std::move(deliver)](LocalLLMResult result) {
      if (result.ok()) {
        deliver({.value = std::move(result.text), .error = {}});
      } else {
        // Wraps the local model's error in the same result type as the chat route, so callers
        // handle one kind of failure.
        deliver({.value = std::nullopt, .error = {"LlamaRunner.RunError", -1, std::move(result.error)}});
      }
    };
    // Never stopped early, no pieces while it runs.
    services_.localModel->generate(request.system, request.user, request.grammar, request.maxTokens,
                                   [] { return false; }, nullptr, std::move(finished));
    return task;
  }
  task->http_ = services_.chat->sendChat(services_.loadConfig(), request.system, request.user, std::move(deliver));
  return task;
}

}  // namespace mivela
