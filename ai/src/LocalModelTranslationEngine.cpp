/*
 * Translates a list of texts with the local language model, one request after another.
 * translations() returns a task at once and posts the work to the main queue; translateNext()
 * sends one text to the model, stores the answer and calls itself until there are as many
 * responses as requests. The Run object carries all state of one batch between those steps. The
 * prompt, the grammar and the reply parser must agree on the single key "translated".
 */
#include "mivela/ai/LocalModelTranslationEngine.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "mivela/ai/JsonObjectGrammar.h"
#include "mivela/ai/LocalTranslationModel.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

std::string systemPrompt(const std::string& source, const std::string& target) {
  return "You are a native-level translator. Translate the user's text from '" + source + "' to '" + target +
         "' the way a native speaker would naturally say it. Convey the real meaning of idioms and set phrases "
         "instead of translating word for word. Keep it concise and do not add explanations.\nOutput strictly in "
         "JSON format with a single key \"translated\". Do not include markdown code blocks.";
}

std::string trimmedWhitespace(const std::string& text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Cancelling sets a flag that is tested before each step and on each reply. A generation already
// running is not interrupted; its reply is dropped and the completion is not called.
class RunTask final : public SystemTranslationTask {
 public:
  void cancel() override { cancelled = true; }
  bool cancelled = false;
};

}  // namespace

// The number of responses doubles as the index of the next request, so each request must add
// exactly one response.
struct LocalModelTranslationEngine::Run {
  std::string source;
  std::string target;
  std::vector<SystemTranslationRequest> requests;
  std::vector<SystemTranslationResponse> responses;
  Completion completion;
  std::shared_ptr<RunTask> task;
};

LocalModelTranslationEngine::LocalModelTranslationEngine(std::shared_ptr<LocalTranslationModel> model,
                                                         MainQueue& mainQueue, int maxTokens)
    : model_(std::move(model)), mainQueue_(mainQueue), maxTokens_(maxTokens) {}

// Takes an object whose values are all strings and returns the trimmed "translated" text.
// {"translated":" hi "} gives "hi", while {"translated":"hi","n":1} or a blank text gives nothing.
std::optional<std::string> LocalModelTranslationEngine::translatedText(const std::string& reply) {
  try {
    const auto object = nlohmann::json::parse(reply);
    if (!object.is_object()) return std::nullopt;
    for (const auto& [key, value] : object.items()) {
      if (!value.is_string()) return std::nullopt;
    }
    const auto found = object.find("translated");
    if (found == object.end()) return std::nullopt;
    auto text = trimmedWhitespace(found->get<std::string>());
    if (text.empty()) return std::nullopt;
    return text;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::shared_ptr<SystemTranslationTask> LocalModelTranslationEngine::translations(
    const std::string& source, const std::string& target, std::vector<SystemTranslationRequest> requests,
    Completion completion) {
  auto task = std::make_shared<RunTask>();
  if (!model_ || !model_->isAvailable()) {
    // Posted rather than called directly, so the caller holds the task before the completion can
    // run and can still cancel.
    mainQueue_.post([completion = std::move(completion), task] {
      if (task->cancelled) return;
      completion(SystemTranslationFailure{"No system translator, and no local model is chosen and enabled."});
    });
    return task;
  }
  auto run = std::make_shared<Run>(Run{source, target, std::move(requests), {}, std::move(completion), task});
  // The step captures the engine as a plain pointer, so the engine has to outlive the run.
  mainQueue_.post([this, run] { translateNext(run); });
  return task;
}

void LocalModelTranslationEngine::translateNext(const std::shared_ptr<Run>& run) {
  if (run->task->cancelled) return;
  const std::size_t index = run->responses.size();
  // An empty request list gets here on the first step and completes with no responses.
  if (index == run->requests.size()) {
    run->completion(std::move(run->responses));
    return;
  }
  const std::string text = run->requests[index].sourceText;
  std::vector<ChatMessage> messages = {{"system", systemPrompt(run->source, run->target)}, {"user", text}};
  model_->generate(std::move(messages), jsonObjectGrammar({"translated"}).value_or(""), maxTokens_,
                   [this, run, text](std::optional<std::string> reply, std::string error) {
                     if (run->task->cancelled) return;
                     // The first failed generation ends the batch, and the responses gathered so
                     // far are not delivered.
                     if (!reply) {
                       run->completion(SystemTranslationFailure{error});
                       return;
                     }
                     // A reply without a usable translation leaves the text as
                     // it is: the translation service neither caches that nor
                     // counts it as failed.
                     run->responses.push_back({text, translatedText(*reply).value_or(text)});
                     translateNext(run);
                   });
}

}  // namespace mivela
