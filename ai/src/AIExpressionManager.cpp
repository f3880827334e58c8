/*
 * Turns one sentence into a short list of alternative expressions, produced by the on-device model
 * or a cloud chat provider. requestExpressions builds the prompt, picks the route and returns a
 * task handle; startLocal or startCloud then runs the model and hands the reply text to the
 * parsers in ai_expression_reply. Both routes end in deliver, which posts the answer to the main
 * queue. The task is the shared state: its cancelled flag is checked at each later step, and a
 * cancelled request gets no completion call at all. Failure, refusal and an unreadable reply all
 * reach the caller as nullopt.
 */
#include "mivela/ai/AIExpressionManager.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "ChatFormat.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/ai/AIExpressionReply.h"
#include "JsonObjectGrammar.h"
#include "mivela/core/OpenAIResponse.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Folds an empty list into nullopt, so that the completion sees one form of "no result" whether
// the model failed or its reply held no sentence.
std::optional<std::vector<LearningRecord>> nonEmpty(std::vector<LearningRecord> records) {
  if (records.empty()) return std::nullopt;
  return records;
}

}  // namespace

// Stops a cloud request through its HTTP load. A local run has no load, so only the flag takes
// effect there: a run that has not started is skipped, and one in progress finishes with its
// result dropped.
void AIExpressionTask::cancel() {
  cancelled_ = true;
  if (load_) load_->cancel();
}

AIExpressionManager::AIExpressionManager(AIExpressionManagerServices services) : services_(std::move(services)) {
  // The local model may be absent when generateLocally is set, because startLocal prefers that
  // function and then never touches localModel.
  if (!services_.sharedDefaults || !services_.httpClient || !services_.mainQueue ||
      (!services_.localModel && !services_.generateLocally)) {
    throw std::invalid_argument(
        "the expression manager needs the defaults, the HTTP client, the main queue and the local model");
  }
}

// Gives the language's name in Chinese for use inside the Chinese prompts, for example "en"
// becomes "英语". Whatever ICU cannot name falls back to the code itself, so the prompt still names
// some target.
std::string AIExpressionManager::languageDisplayName(const std::string& code) {
  char localeID[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_forLanguageTag(code.c_str(), localeID, sizeof localeID, nullptr, &status);
  // ICU can leave the ID empty without a failure status when it cannot parse the tag, so both are
  // checked.
  if (U_FAILURE(status) || localeID[0] == '\0') return code;
  UChar name[256] = {};
  status = U_ZERO_ERROR;
  const std::int32_t length = uloc_getDisplayName(localeID, "zh_CN", name, 256, &status);
  // A name of exactly 256 units fills the buffer without a terminator and is only a warning in
  // ICU, not a failure; the length test catches it.
  if (U_FAILURE(status) || length <= 0 || length >= 256) return code;
  std::string result;
  icu::UnicodeString(name, length).toUTF8String(result);
  return result.empty() ? code : result;
}

// Only an English input with the exact target "en" gets the polishing prompt, whose first line is
// the corrected sentence. Other pairs, "en-US" included, get three variants in different styles.
// Both prompts ask for one sentence per line because parseLines splits the cloud reply that way.
std::string AIExpressionManager::buildPrompt(bool isEnglish, const std::string& targetLanguage) {
  if (isEnglish && targetLanguage == "en") {
    return "你是英语润色引擎。输入是一句英文：第1行输出语法修正后的句子（无错误则原样输出）；第2、3行输出两条意思相同但"
           "更地道的替代表达。每行只输出英文句子。只输出3行，禁止编号、引号和解释。";
  }
  const std::string name = languageDisplayName(targetLanguage);
  return "你是地道" + name + "表达引擎。输入是一句话，输出3条意思相同但风格不同的地道" + name +
         "表达（口语、中性、正式各一条）。每行一条，只输出" + name + "句子。只输出3行，禁止编号、引号和解释。";
}

// The added text replaces the line format with an object keyed s1 to s3. These keys must match the
// grammar built in startLocal and the "s" plus number form that the reply parser accepts.
std::string AIExpressionManager::localPrompt(bool isEnglish, const std::string& targetLanguage) {
  return buildPrompt(isEnglish, targetLanguage) +
         "\n严格输出 JSON 对象，键为 \"s1\"、\"s2\"、\"s3\"，值为对应的句子字符串。不要输出 markdown 代码块，不要输出任何"
         "解释。";
}

HttpRequest AIExpressionManager::cloudRequest(const std::string& text, const std::string& systemPrompt,
                                              const AICustomConfig& config, AIProvider provider) {
  // No JSON mode here: the cloud prompt asks for plain lines, which a forced JSON object would
  // contradict.
  const ChatRequestOptions options{
      .timeout = kCloudTimeout, .temperature = kCloudTemperature, .maxTokens = kCloudMaxTokens, .jsonObjectReply = false};
  try {
    return buildChatRequest(chatFormat(provider), config, systemPrompt, text, options);
  } catch (const nlohmann::json::exception&) {
    // Text that is not UTF-8 cannot be sent as JSON: the request goes
    // without a body and the provider refuses it.
    HttpRequest request = buildChatRequest(chatFormat(provider), config, systemPrompt, std::string(), options);
    // The rebuilt request carries a valid body with an empty user text. Clearing it keeps the
    // provider from answering a question that was never asked.
    request.body.clear();
    return request;
  }
}

// The local switch is looked at first, so a complete cloud configuration is not used while it is
// on. When the text is empty or no route is usable, the completion runs inside this call, before
// the caller has the handle; callers must be ready for that.
std::shared_ptr<AIExpressionTask> AIExpressionManager::requestExpressions(const std::string& text, bool isEnglish,
                                                                          const std::string& targetLanguage,
                                                                          const AICustomConfig& config,
                                                                          Completion completion) {
  auto task = std::make_shared<AIExpressionTask>();
  if (text.empty()) {
    completion(std::nullopt);
    return task;
  }
  std::string systemPrompt = buildPrompt(isEnglish, targetLanguage);
  if (services_.sharedDefaults->boolForKey(kUseLocalModelKey)) {
    startLocal(task, text, localPrompt(isEnglish, targetLanguage), std::move(completion));
    return task;
  }
  // Both a key and a valid endpoint are needed; without either one no request is sent and the
  // answer is nullopt.
  if (!config.apiKey.empty() && HttpClient::isValidURL(config.endpoint)) {
    startCloud(task, text, systemPrompt, config, std::move(completion));
    return task;
  }
  completion(std::nullopt);
  return task;
}

void AIExpressionManager::startLocal(const std::shared_ptr<AIExpressionTask>& task, std::string text,
                                     std::string systemPrompt, Completion completion) {
  // The task starts on the main queue after this request has returned.
  services_.mainQueue->post([this, task, text = std::move(text), systemPrompt = std::move(systemPrompt),
                             completion = std::move(completion)]() mutable {
    // Covers a cancel made between the request and this turn of the main queue; the model is not
    // started.
    if (task->isCancelled()) return;
    // The switch is read again because the user may have turned local generation off while this
    // block waited in the queue.
    if (!services_.sharedDefaults->boolForKey(kUseLocalModelKey)) {
      deliver(task, std::move(completion), std::nullopt);
      return;
    }
    // Shared by both ways of running the model below, so they treat cancellation, failure and
    // parsing alike.
    auto finish = [this, task, completion = std::move(completion)](LocalLLMResult result) mutable {
      if (task->isCancelled()) return;
      if (!result.ok()) {
        deliver(task, std::move(completion), std::nullopt);
        return;
      }
      deliver(task, std::move(completion), nonEmpty(ai_expression_reply::parseLocalReply(*result.text)));
    };
    const auto grammar = jsonObjectGrammar({"s1", "s2", "s3"});
    if (services_.generateLocally) {
      services_.generateLocally(std::move(systemPrompt), std::move(text), grammar, kLocalMaxTokens,
                                std::move(finish));
    } else {
      // The stop function always answers false, so a cancel does not end the generation early;
      // finish discards the result instead.
      services_.localModel->generate(
          std::move(systemPrompt), std::move(text), grammar, kLocalMaxTokens, [] { return false; }, nullptr,
          std::move(finish));
    }
  });
}

void AIExpressionManager::startCloud(const std::shared_ptr<AIExpressionTask>& task, const std::string& text,
                                     const std::string& systemPrompt, const AICustomConfig& config,
                                     Completion completion) {
  // The request runs whether or not the caller keeps the handle; the
  // completion holds the task until the reply is read.
  const AIProvider provider =
      services_.providerOf ? services_.providerOf(config.endpoint) : AIConfigStorage::provider(config.endpoint);
  // Captured by the reply handler below, so that the reply is decoded in the same format the
  // request was written in.
  const ChatFormat format = chatFormat(provider);
  task->load_ = services_.httpClient->send(
      cloudRequest(text, systemPrompt, config, provider),
      [this, task, format, completion = std::move(completion)](HttpResult result) mutable {
        // The load is over, so the task lets go of it; a later cancel() then only sets the flag.
        task->load_.reset();
        if (task->isCancelled()) return;
        if (!result.ok()) {
          deliver(task, std::move(completion), std::nullopt);
          return;
        }
        const auto reply = decodeChatReply(format, result.response.body);
        if (!reply.ok()) {
          deliver(task, std::move(completion), std::nullopt);
          return;
        }
        deliver(task, std::move(completion), nonEmpty(ai_expression_reply::parseLines(*reply.text)));
      });
}

// Checks the flag once more inside the posted block, since the caller can still cancel after the
// result is queued and before it is handed over.
void AIExpressionManager::deliver(const std::shared_ptr<AIExpressionTask>& task, Completion completion,
                                  std::optional<std::vector<LearningRecord>> records) {
  services_.mainQueue->post([task, completion = std::move(completion), records = std::move(records)] {
    if (!task->isCancelled()) completion(records);
  });
}

}  // namespace mivela
