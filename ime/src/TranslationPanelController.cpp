/*
 * Shows the floating panel with word details, translations and AI expressions, and carries out
 * what the user picks in it. A lookup clears the old state, binds the coordinator's callbacks to
 * this object and asks for the detail; the callbacks store content and present it. Presenting
 * builds a fresh view state from the stored fields, so those fields are the single source of what
 * the panel shows. Hiding the panel clears them, so code that still needs the content or the
 * candidate must read it before hidePanel(). Callbacks capture weak references and do nothing for
 * a controller that has gone, except that closing then hides the registered panels.
 */
#include "mivela/ime/TranslationPanelController.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/WordDetailCoordinator.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/ime/views/TranslationResultView.h"

namespace mivela {
namespace {

// The characters a URL path keeps as they are.
bool isPathCharacter(unsigned char c) {
  // The percent sign, question mark, hash and space are absent and so get escaped, which keeps a
  // word from ending the path early or forming an escape of its own. The slash is kept as it is.
  static constexpr std::string_view kOthers = "!$&'()*+,-./:;=@_~";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kOthers.find(static_cast<char>(c)) != std::string_view::npos;
}

// Works byte by byte, so a UTF-8 character outside ASCII becomes one escape per byte: "a b" gives
// "a%20b", and "é", bytes C3 A9, gives "%C3%A9".
std::string percentEncodedPath(const std::string& text) {
  std::string encoded;
  for (const unsigned char c : text) {
    if (isPathCharacter(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      // Room for the percent sign, two hex digits and the terminator. Two digits are enough
      // because c is an unsigned byte, at most FF.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

}  // namespace

TranslationPanelController::TranslationPanelController(std::weak_ptr<MivelaIMEController> controller,
                                                       TranslationPanelControllerServices services)
    : controller_(std::move(controller)), services_(std::move(services)), coordinator_(services_.coordinator) {
  if (!coordinator_ || !services_.audioPlayer || !services_.panelRegistry) {
    throw std::invalid_argument(
        "the translation panel needs the word-detail coordinator, the player and the panel registry");
  }
}

TranslationPanelController::~TranslationPanelController() = default;

std::shared_ptr<TranslationPanelController> TranslationPanelController::create(
    std::weak_ptr<MivelaIMEController> controller, TranslationPanelControllerServices services) {
  return std::shared_ptr<TranslationPanelController>(
      new TranslationPanelController(std::move(controller), std::move(services)));
}

std::optional<std::pair<std::string, std::string>> TranslationPanelController::dictionaryAddresses(
    const std::string& word) {
  if (word.empty()) return std::nullopt;
  const std::string encoded = percentEncodedPath(word);
  return std::make_pair("eudic://dict/" + encoded, "dict://" + encoded);
}

WordDetailCoordinator& TranslationPanelController::coordinator() { return *coordinator_; }

// Assigning the callbacks replaces whichever were bound before, so results go to the panel
// controller that bound last.
void TranslationPanelController::bindCoordinator() {
  WordDetailCoordinator& coordinator = this->coordinator();
  std::weak_ptr<TranslationPanelController> weak = weak_from_this();
  coordinator.onWordDetailDataReady = [weak](const LearningRecord& record) {
    auto self = weak.lock();
    if (!self) return;
    self->currentDetailContent_ = TranslationContent::learningRecord(record);
    // This closure is stored in the object itself, so capturing a strong pointer would make the
    // object keep itself alive.
    self->currentDetailOnDelete_ = [weak] {
      if (auto self = weak.lock()) self->coordinator().deleteEnglishWord();
    };
    self->presentTranslationResult();
  };
  coordinator.onChineseWordDetailDataReady = [weak](const std::vector<LearningRecord>& records) {
    auto self = weak.lock();
    if (!self) return;
    // The lookup text may have been cleared by hidePanel() before the records arrive, hence the
    // empty fallback.
    self->currentDetailContent_ = TranslationContent::learningRecords(self->lastLookupText_.value_or(""), records);
    self->currentDetailOnDelete_ = [weak] {
      if (auto self = weak.lock()) self->coordinator().deleteChineseWord();
    };
    self->presentTranslationResult();
  };
  coordinator.onWordDeleted = [weak] {
    if (auto self = weak.lock()) self->wordDeleted();
  };
  coordinator.onChineseWordDeleted = [weak] {
    if (auto self = weak.lock()) self->wordDeleted();
  };
  coordinator.onAIStateChanged = [weak](const AIExpressionState& state) {
    auto self = weak.lock();
    if (!self) return;
    self->currentAIState_ = state;
    // The state is kept even without content, and the next presentation picks it up. The test also
    // stops an AI update from bringing back a panel whose content hidePanel() has cleared.
    if (self->currentDetailContent_) self->presentTranslationResult();
  };
}

void TranslationPanelController::showWordDetail(const Candidate& candidate, const std::string& lookupText) {
  // The previous lookup's state goes first, so a late repaint cannot pair old content with the new
  // word. The callbacks are bound before showDetail(), so a result delivered during that call
  // already finds them.
  currentDetailContent_.reset();
  currentDetailOnDelete_ = nullptr;
  currentAIState_ = AIExpressionState::none();
  currentTranslationOriginalText_.reset();
  lastLookupText_ = lookupText;
  lastLongPressedCandidate_ = candidate;
  // The panel asking for a detail belongs to the active controller, which
  // receives the coordinator's results.
  bindCoordinator();
  coordinator().showDetail(candidate, lookupText);
}

bool TranslationPanelController::isPanelVisible() const {
  return translationPanel_ && translationPanel_->isVisible();
}

void TranslationPanelController::hidePanel() {
  // The content must be cleared before the AI state notice below, because that callback presents
  // the panel again if content is still set.
  currentDetailContent_.reset();
  currentDetailOnDelete_ = nullptr;
  currentAIState_ = AIExpressionState::none();
  currentTranslationOriginalText_.reset();
  lastLookupText_.reset();
  lastLongPressedCandidate_.reset();
  // Before the first detail there is nothing to cancel (and the coordinator
  // is not made for a plain Escape).
  if (coordinator_) {
    coordinator_->cancelAIExpression();
    if (coordinator_->onAIStateChanged) coordinator_->onAIStateChanged(AIExpressionState::none());
  }
  // The panel is ordered out but not destroyed, so the next presentation reuses it with its view.
  if (translationPanel_) translationPanel_->orderOut();
}

void TranslationPanelController::wordDeleted() {
  hidePanel();
  if (auto controller = controller_.lock()) controller->context().viewModel().reset();
}

// Requires currentDetailContent_ to be set, since it is dereferenced unchecked;
// presentTranslationResult() makes sure of that.
TranslationResultViewState TranslationPanelController::viewState() {
  std::weak_ptr<TranslationPanelController> weak = weak_from_this();
  TranslationResultViewState state;
  state.content = *currentDetailContent_;
  state.aiState = currentAIState_;
  state.fontSize = kFontSize;
  state.onSelect = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->select(text);
  };
  // The registry is captured on its own so that the close button still works after this controller
  // is destroyed.
  state.onClose = [weak, registry = services_.panelRegistry] {
    if (auto self = weak.lock()) {
      self->hidePanel();
    } else {
      registry->hideAll();
    }
  };
  // Stays unset for plain translations, which have no stored word to delete.
  if (currentDetailOnDelete_) state.onDelete = currentDetailOnDelete_;
  state.onRequestAIExpression = [weak] {
    if (auto self = weak.lock()) self->requestAIExpression();
  };
  state.onWordAction = [weak](WordAction action, const std::string& word) {
    if (auto self = weak.lock()) self->wordAction(action, word);
  };
  state.originalText = currentTranslationOriginalText_;
  return state;
}

void TranslationPanelController::presentTranslationResult() {
  if (!currentDetailContent_) return;
  // The panel is made on first use. view_ is a plain pointer to the view handed to it, so the two
  // must be dropped together, as dropTranslationPanel() does.
  if (!translationPanel_) {
    translationPanel_ = std::make_unique<FloatingPanel>(FloatingPanel::Options{.translucent = false});
    view_ = new TranslationResultView(services_.audioPlayer);
    translationPanel_->setContent(view_);
    services_.panelRegistry->registerPanel(translationPanel_.get());
  }
  // The state is set before placing, so the panel already holds the new content when it is
  // positioned.
  view_->setState(viewState());
  showTranslationPanel();
}

void TranslationPanelController::showTranslationPanel() {
  auto controller = controller_.lock();
  // Without a live controller or its panels, placement is skipped and the panel still comes to the
  // front.
  if (auto* panels = controller ? controller->panels() : nullptr) panels->placeFloatingPanel(*translationPanel_);
  translationPanel_->orderFrontRegardless();
}

void TranslationPanelController::select(const std::string& text) {
  auto controller = controller_.lock();
  if (!controller) return;
  controller->commitText(text);
  KeyViewModel& model = controller->context().viewModel();
  const bool records = currentDetailContent_ && currentDetailContent_->kind == TranslationContent::Kind::learningRecords;
  const auto& learning = model.userBehaviorService();
  // A choice is recorded only from a list of learning records opened on a non-English candidate,
  // and only while recording is enabled. This has to precede hidePanel(), which clears both the
  // content and the candidate.
  if (records && lastLongPressedCandidate_ && !lastLongPressedCandidate_->isEnglish && learning &&
      learning->isSelectionRecordEnabled()) {
    learning->recordSelection(text, *lastLongPressedCandidate_, model.translationService());
  }
  hidePanel();
  model.setLastSelectedWord(text);
  model.reset();
  model.requestPredictions();
}

// The source text of a translation wins over what the panel displays: with "你好" translated to
// "hello", the request is about "你好". Otherwise the content decides: its own text, or the English
// word of the first record. With neither, the text passed on is empty.
void TranslationPanelController::requestAIExpression() {
  std::string text;
  if (currentTranslationOriginalText_ && !currentTranslationOriginalText_->empty()) {
    text = *currentTranslationOriginalText_;
  } else if (currentDetailContent_) {
    switch (currentDetailContent_->kind) {
      case TranslationContent::Kind::translation:
      case TranslationContent::Kind::learningRecords:
        text = currentDetailContent_->text;
        break;
      case TranslationContent::Kind::learningRecord:
        if (!currentDetailContent_->records.empty()) text = currentDetailContent_->records.front().englishWord;
        break;
    }
  }
  coordinator().requestAIExpression(text, isEnglishText(text), true);
}

void TranslationPanelController::wordAction(WordAction action, const std::string& word) {
  switch (action) {
    case WordAction::favorite:
    case WordAction::history:
      // The controller is not used here beyond checking that it still exists. The flag passed is
      // true for favorite and false for history.
      if (controller_.lock()) coordinator().saveWord(word, action == WordAction::favorite);
      break;
    case WordAction::speak:
      // The card speaks the word itself.
      break;
    case WordAction::eudic:
      openDictionary(word);
      break;
  }
}

}  // namespace mivela
