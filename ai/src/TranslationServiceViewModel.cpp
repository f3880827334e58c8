#include "mivela/ai/TranslationServiceViewModel.h"

#include "mivela/ai/SystemTranslationEngine.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

TranslationServiceViewModel::TranslationServiceViewModel(MainQueue& mainQueue, NotificationCenter& center)
    : mainQueue_(mainQueue), center_(center) {}

std::shared_ptr<TranslationServiceViewModel> TranslationServiceViewModel::create(MainQueue& mainQueue,
                                                                                 NotificationCenter& center) {
  return std::shared_ptr<TranslationServiceViewModel>(new TranslationServiceViewModel(mainQueue, center));
}

const std::shared_ptr<TranslationServiceViewModel>& TranslationServiceViewModel::shared() {
  static const auto* instance =
      new std::shared_ptr<TranslationServiceViewModel>(create(MainQueue::shared(), NotificationCenter::shared()));
  return *instance;
}

void TranslationServiceViewModel::requestBatch(std::vector<std::string> texts, const std::string& sourceCode,
                                               const std::string& targetCode, Completion completion) {
  mainQueue_.post([weak = weak_from_this(), texts = std::move(texts), sourceCode, targetCode,
                   completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    logLine("📖 [TranslationService] 批量翻译请求 | 数量=" + std::to_string(texts.size()));
    ++self->currentToken_;
    self->currentBatchTexts_ = std::move(texts);
    self->pendingBatchCompletion_ = std::move(completion);
    const auto& current = self->configuration.get();
    if (current && current->source == sourceCode && current->target == targetCode) {
      auto invalidated = *current;
      ++invalidated.generation;
      self->configuration = invalidated;
    } else {
      self->configuration = TranslationSessionConfiguration{sourceCode, targetCode, 0};
    }
  });
}

void TranslationServiceViewModel::completeBatch(std::vector<TranslationResult> pairs, std::int64_t token) {
  if (token != currentToken_) return;
  if (auto completion = std::exchange(pendingBatchCompletion_, nullptr)) completion(std::move(pairs));
}

std::shared_ptr<SystemTranslationTask> TranslationServiceViewModel::runTranslationTask(
    SystemTranslationEngine& engine, const TranslationSessionConfiguration& session, std::shared_ptr<bool> cancelled) {
  const std::vector<std::string> texts = currentBatchTexts_;
  if (texts.empty()) return nullptr;
  const std::int64_t token = currentToken_;
  logLine("🔄 [TranslationService] 执行批量翻译 | 数量=" + std::to_string(texts.size()));
  std::vector<SystemTranslationRequest> requests;
  requests.reserve(texts.size());
  for (const auto& text : texts) requests.push_back({text, text});
  return engine.translations(
      session.source, session.target, std::move(requests),
      [weak = weak_from_this(), token, cancelled = std::move(cancelled)](SystemTranslationOutcome outcome) {
        auto self = weak.lock();
        if (!self || *cancelled) return;
        if (const auto* failure = std::get_if<SystemTranslationFailure>(&outcome)) {
          if (failure->cancelled) return;
          logLine("❌ [TranslationService] 批量翻译失败: " + failure->description);
          SharedUserDefaults::postTranslationEngineFailed("system_download", self->mainQueue_, self->center_);
          return;
        }
        std::vector<TranslationResult> pairs;
        for (auto& response : std::get<std::vector<SystemTranslationResponse>>(outcome)) {
          logLine("✅ [TranslationService] 翻译完成 | " + response.sourceText + " -> " + response.targetText);
          pairs.push_back({std::move(response.sourceText), std::move(response.targetText)});
        }
        self->completeBatch(std::move(pairs), token);
      });
}

}  // namespace mivela
