// The AI quick-pinyin candidate of the composition model: a conversion
// started for the pinyin of a query, whose answer joins the list as its
// second candidate while the composition is still the one it was made for.

#include "mivela/engine/AIQuickPinyin.h"
#include "CandidatePresentationService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"

namespace mivela {

// A query's result asks for the conversion on the query queue; the model
// hands it here on the main queue together with the input of that query, so
// the task handle and the composition are only touched on the main thread
// and the answer is compared with the input it was made for.
void KeyViewModel::requestAIQuickPinyin(const std::string& pinyin, const std::string& inputAtRequest) {
  // A request of a query that typing has already overtaken: the newer
  // query asks for its own.
  if (inputAtRequest != currentInput_) return;
  aiQuickPinyinTask_.cancel();
  if (!aiQuickPinyin_) return;
  aiQuickPinyinTask_ = aiQuickPinyin_->start(
      pinyin, [weak = weak_from_this(), inputAtRequest, pinyin](std::optional<std::string> result) {
        if (auto model = weak.lock()) model->applyAIQuickPinyinResult(result, inputAtRequest, pinyin);
      });
}

void KeyViewModel::applyAIQuickPinyinResult(const std::optional<std::string>& result,
                                            const std::string& inputAtRequest, const std::string& pinyin) {
  const auto index = AIQuickPinyin::insertionIndex(result, inputAtRequest, currentInput_, pages_.candidates());
  if (!index) return;
  const auto candidate = AIQuickPinyin::candidate(*result, pinyin);
  // Kept in the composition cache, so it survives the next keystroke
  // without a second request.
  onQueryQueue([candidate](KeyViewModel& model) {
    model.presentationService_->mergeTranslations({candidate}, std::nullopt);
  });
  pages_.insertCandidate(static_cast<std::size_t>(*index), candidate);
  if (inputMode_ == InputMode::chinesePreview) translationService_->translateCandidates(pages_.candidates());
  publishCandidates();
}

}  // namespace mivela
