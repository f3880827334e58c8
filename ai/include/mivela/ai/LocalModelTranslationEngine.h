#pragma once
// The system translator of Linux, which has none of its own: it translates
// through the local language model, one text after another, asking for a
// flat JSON object with the key "translated". Without a chosen and enabled
// local model every batch fails, which the bridge reports as
// "system_download". Main thread.

#include <memory>
#include <optional>
#include <string>

#include "mivela/ai/SystemTranslationEngine.h"

namespace mivela {

class LocalTranslationModel;
class MainQueue;

class LocalModelTranslationEngine final : public SystemTranslationEngine {
 public:
  static constexpr int kMaxTokens = 1024;

  // `model` may be null (no local route); the queue must outlive the engine.
  LocalModelTranslationEngine(std::shared_ptr<LocalTranslationModel> model, MainQueue& mainQueue,
                              int maxTokens = kMaxTokens);

  std::shared_ptr<SystemTranslationTask> translations(const std::string& source, const std::string& target,
                                                      std::vector<SystemTranslationRequest> requests,
                                                      Completion completion) override;

  // The translation in a reply of the model; nothing when the reply is no
  // flat JSON object with a non-empty text under "translated".
  static std::optional<std::string> translatedText(const std::string& reply);

 private:
  struct Run;
  void translateNext(const std::shared_ptr<Run>& run);

  const std::shared_ptr<LocalTranslationModel> model_;
  MainQueue& mainQueue_;
  const int maxTokens_;
};

}  // namespace mivela
