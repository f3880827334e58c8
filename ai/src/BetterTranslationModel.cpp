/*
 * Asks the passage explainer for other English translations of one Chinese text and publishes the
 * progress as phases. start() publishes loading and runs the request; the reply goes through
 * decodeOptions and ends as a loaded phase with options or a failed phase with a message. publish
 * is the one place that changes the phase and tells the listener.
 */
#include "mivela/ai/BetterTranslationModel.h"

#include <nlohmann/json.hpp>

#include "StudyReplyLog.h"
#include "mivela/ai/PassageAnalysisModel.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

BetterTranslationModel::BetterTranslationModel(const PassageExplainer& explainer, std::string chinese,
                                               std::string current)
    : explainer_(explainer), chinese_(std::move(chinese)), current_(std::move(current)) {}

// The running request's callback holds a bare this pointer, so the run has to be cancelled before
// the object is gone.
BetterTranslationModel::~BetterTranslationModel() {
  if (task_) task_->cancel();
}

std::string BetterTranslationModel::systemPrompt() {
  return "你是英语翻译老师。把用户给的中文翻译成英文，给出 3 种地道、自然的说法，口吻像母语者日常会说的，语气和原文一致，"
         "不要逐字硬译。3 种说法之间要有差别，也不要和下面「现有译文」重复。\n"
         "只输出一个 JSON 对象，不要任何其他文字，格式：{\"options\":[\"\",\"\",\"\"]}";
}

// Restricts the model to the object the prompt describes, with one to three strings: one is
// required and {0,2} allows two more. White space is capped at eight characters per gap, so the
// model cannot spend its tokens on blanks.
std::string BetterTranslationModel::grammar() {
  return R"(root ::= "{" ws "\"options\"" ws ":" ws "[" ws string ( ws "," ws string ){0,2} ws "]" ws "}")"
         "\n"
         R"(string ::= "\"" ( [^"\\\x00-\x1f] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F]{4} ) )* "\"")"
         "\n"
         R"(ws ::= [ \t\n]{0,8})";
}

// The prompt refers to the existing translation by its label 「现有译文」, so the label in the user text
// must stay the same as the one there.
ExplainRequest BetterTranslationModel::makeRequest(std::string_view chinese, std::string_view current) {
  return {.system = systemPrompt(),
          .user = "中文：" + std::string(chinese) + "\n现有译文：" + std::string(current),
          .maxTokens = kMaxTokens,
          .grammar = grammar()};
}

// A single entry that is not text rejects the whole reply, while blank entries are just left out.
// If nothing remains the result is nullopt, so a loaded phase has at least one option.
std::optional<std::vector<std::string>> BetterTranslationModel::decodeOptions(std::string_view reply) {
  const std::string object = PassageExplainer::extractJSON(reply);
  if (object.empty() || object.front() != '{' || object.back() != '}') return std::nullopt;
  const auto json = nlohmann::json::parse(object, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto found = json.find("options");
  if (found == json.end() || !found->is_array()) return std::nullopt;
  std::vector<std::string> options;
  for (const auto& item : *found) {
    if (!item.is_string()) return std::nullopt;
    auto option = unicode_text::trimmedUnicodeWhitespace(item.get<std::string>());
    if (!option.empty()) options.push_back(std::move(option));
  }
  if (options.empty()) return std::nullopt;
  return options;
}

void BetterTranslationModel::start() {
  started_ = true;
  // A restart drops the earlier run first, or its late answer could overwrite the phase of the new
  // one.
  if (task_) task_->cancel();
  // Published before the run begins, so that loading cannot replace a result.
  publish({.kind = Phase::Kind::loading});
  // A cancelled run never calls back; the model cancels its run when it goes away.
  task_ = explainer_.run(makeRequest(chinese_, current_), [this](AIResult<std::string> result) {
    if (!result.ok()) {
      publish({.kind = Phase::Kind::failed, .message = result.error.description});
      return;
    }
    parseReply(*result.value);
  });
}

void BetterTranslationModel::parseReply(std::string_view reply) {
  if (auto options = decodeOptions(reply)) {
    publish({.kind = Phase::Kind::loaded, .options = std::move(*options)});
    return;
  }
  logUnusableReply("Retranslate", "[Retranslate] 解析失败，模型原文：", reply);
  publish({.kind = Phase::Kind::failed, .message = PassageAnalysisModel::kUnusableReply});
}

void BetterTranslationModel::publish(Phase phase) {
  // The new phase is stored before the listener is called, so a listener that reads the phase sees
  // the new one.
  phase_ = std::move(phase);
  if (onPhaseChange) onPhaseChange();
}

}  // namespace mivela
