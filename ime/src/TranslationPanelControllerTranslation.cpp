// The translations of the translation panel: the shortcut that translates
// the client's selection (or the text before the caret, or the clipboard),
// the automatic translation of the sentence before the caret after a
// commit, where each result goes (dictated and automatic sources to the
// candidate bar, the rest to the panel), and the dictionary action.

#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/ime/EngineTipPresenter.h"
#include "mivela/ime/HostContext.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/TranslationResultView.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

const Logger& logger() {
  static const Logger log("Translation");
  return log;
}

}  // namespace

bool TranslationPanelController::requestSelectionTranslation() {
  const auto controller = controller_.lock();
  if (!controller) return false;
  const auto client = controller->resolvedClient();
  if (!client) {
    logger().error("translateSelection: no client");
    return false;
  }
  // The card stands at the selection it translates.
  if (auto* panels = controller->panels()) panels->anchorAtSelection();
  const HostContext host = fetchHostContext(client, true, services_.clipboardText);
  if (!host.text) return false;
  KeyViewModel& model = controller->context().viewModel();
  if (const auto& learning = model.userBehaviorService()) learning->updateSelectionFrequency();
  controller->context().beginAwaitingSelectionTranslation(*host.text);
  model.translationService()->translateText(*host.text);
  return true;
}

void TranslationPanelController::runAutoTranslation() {
  const auto controller = controller_.lock();
  if (!controller) return;
  controller->logCaretTrace("autoTranslation start");
  const HostContext host = fetchHostContext(controller->resolvedClient(), false, services_.clipboardText);
  if (!host.text) return;
  const std::string sentence = lastSentence(trimmedWhitespaceAndNewlines(*host.text));
  if (sentence.empty() || !containsLetterOrNumber(sentence) || sentence == lastAutoTranslatedText_) return;
  lastAutoTranslatedText_ = sentence;
  controller->setAutoReplaceOriginal(sentence);
  controller->setAutoReplaceCursorText(sentence);
  pendingAutoTranslationSources_ = {sentence};
  controller->context().viewModel().translationService()->translateText(sentence);
  // A result later than this is shown in the panel instead of the bar.
  std::weak_ptr<TranslationPanelController> weak = weak_from_this();
  controller->context().services().mainQueue->postAfter(kAutoTranslationSourceLifetime, [weak, sentence] {
    if (auto self = weak.lock()) self->pendingAutoTranslationSources_.erase(sentence);
  });
}

void TranslationPanelController::translationResultArrived(const TranslationResult& result) {
  const auto controller = controller_.lock();
  if (!controller) return;
  // An empty translation has nothing to show; the wait for it has ended.
  if (result.translatedText.empty()) return;
  const std::string source = trimmedWhitespaceAndNewlines(result.originalText);
  KeyViewModel& model = controller->context().viewModel();
  if (pendingVoiceSpeakSources_.erase(source) > 0) {
    dropTranslationPanel();
    model.showTextWithTranslation(source, result.translatedText);
    controller->context().speakDictationTranslation(result.translatedText);
    return;
  }
  if (pendingAutoTranslationSources_.erase(source) > 0) {
    dropTranslationPanel();
    model.showTextWithTranslation(source, result.translatedText);
    return;
  }
  currentDetailContent_ = TranslationContent::translation(result.translatedText);
  currentDetailOnDelete_ = nullptr;
  currentAIState_ = AIExpressionState::none();
  currentTranslationOriginalText_ = result.originalText;
  lastLookupText_ = result.originalText;
  presentTranslationResult();
}

void TranslationPanelController::addVoiceSpeakSource(const std::string& source) {
  pendingVoiceSpeakSources_.insert(trimmedWhitespaceAndNewlines(source));
}

void TranslationPanelController::removeVoiceSpeakSources(const std::set<std::string>& sources) {
  for (const auto& source : sources) pendingVoiceSpeakSources_.erase(source);
}

void TranslationPanelController::resetPlacement() {
  if (translationPanel_) translationPanel_->resetUserDelta();
}

void TranslationPanelController::dropTranslationPanel() {
  hidePanel();
  view_ = nullptr;
  // Not deleted at once: the result may arrive while the panel's own event
  // is being handled.
  if (translationPanel_) translationPanel_.release()->deleteLater();
}

void TranslationPanelController::openDictionary(const std::string& word) {
  const auto addresses = dictionaryAddresses(word);
  if (!addresses || !services_.openURL) return;
  const bool eudic = services_.hasSchemeHandler && services_.hasSchemeHandler("eudic");
  const std::string& address = eudic ? addresses->first : addresses->second;
  const Workspace::OpenResult opened = services_.openURL(address);
  if (opened == Workspace::OpenResult::opened) return;
  const auto controller = controller_.lock();
  if (!controller) return;
  IMEControllerContext& context = controller->context();
  const std::string message =
      context.localized(opened == Workspace::OpenResult::openerMissing ? "Dictionary_Opener_Missing"
                                                                        : "Dictionary_Open_Failed");
  logger().error("dictionary not opened: " + message);
  if (const auto& tips = context.services().engineTips) {
    tips->present(context.localized("Dictionary_Unavailable_Title"), message, context.localized("OK"), std::string(),
                  nullptr);
  }
}

}  // namespace mivela
