#pragma once
// The translation panel of one input controller: the word-detail card that a
// long press on a candidate (or Option with a digit) opens. It asks the
// process's word-detail coordinator for the data, keeps what the card shows
// (content, delete action, AI expression state) and shows it in a floating
// panel placed at the caret; the card's actions come back here (insert a
// word, close, delete, ask for AI expressions, favourite and history).
// Main thread; owned by its controller through its routes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivela/core/Candidate.h"
#include "mivela/ime/TranslationPanelRoute.h"
#include "mivela/ime/views/TranslationResultView.h"

namespace mivela {

class AudioPlayerManager;
class FloatingPanel;
class MivelaIMEController;
class WordDetailCoordinator;

// The player is required and must outlive the panel.
struct TranslationPanelControllerServices {
  // Null: WordDetailCoordinator::shared(), made on the first detail.
  std::shared_ptr<WordDetailCoordinator> coordinator = nullptr;
  AudioPlayerManager* audioPlayer = nullptr;
  // Opens an address with the user's handler of its scheme; false when
  // nothing opened it. Null: the dictionary action does nothing.
  std::function<bool(const std::string& url)> openURL = nullptr;
};

class TranslationPanelController final : public TranslationPanelRoute,
                                         public std::enable_shared_from_this<TranslationPanelController> {
 public:
  static constexpr double kFontSize = 16;

  static std::shared_ptr<TranslationPanelController> create(std::weak_ptr<MivelaIMEController> controller,
                                                            TranslationPanelControllerServices services);
  // The panel of a controller of the input-method process: the shared
  // coordinator, the process's pronunciation player and the desktop's
  // handlers of addresses.
  static std::shared_ptr<TranslationPanelController> forProcess(std::weak_ptr<MivelaIMEController> controller);
  ~TranslationPanelController() override;

  // ---- TranslationPanelRoute ----
  // Clears what the card shows and asks the coordinator for the detail of
  // `lookupText`; the card appears when the data arrives.
  void showWordDetail(const Candidate& candidate, const std::string& lookupText) override;
  bool isPanelVisible() const override;
  // Clears the content, cancels the AI request and orders the panel out.
  void hidePanel() override;

  // Builds the card for the current content and shows the panel; nothing
  // without content.
  void presentTranslationResult();

  // ---- What is on show ----
  const std::optional<TranslationContent>& currentDetailContent() const { return currentDetailContent_; }
  const AIExpressionState& currentAIState() const { return currentAIState_; }
  bool hasDeleteAction() const { return static_cast<bool>(currentDetailOnDelete_); }
  // Null until first shown.
  FloatingPanel* panel() const { return translationPanel_.get(); }
  TranslationResultView* view() const { return view_; }

  // The dictionary addresses of a word: the Eudic one, then the system
  // dictionary's; nothing when the word cannot be encoded.
  static std::optional<std::pair<std::string, std::string>> dictionaryAddresses(const std::string& word);

 private:
  TranslationPanelController(std::weak_ptr<MivelaIMEController> controller,
                             TranslationPanelControllerServices services);
  // The coordinator, made on first need.
  WordDetailCoordinator& coordinator();
  // Points the coordinator's callbacks at this panel.
  void bindCoordinator();
  void showTranslationPanel();
  void wordDeleted();
  TranslationResultViewState viewState();
  // The card's actions.
  void select(const std::string& text);
  void requestAIExpression();
  void wordAction(WordAction action, const std::string& word);

  const std::weak_ptr<MivelaIMEController> controller_;
  const TranslationPanelControllerServices services_;
  std::shared_ptr<WordDetailCoordinator> coordinator_;
  std::optional<TranslationContent> currentDetailContent_;
  std::function<void()> currentDetailOnDelete_;
  AIExpressionState currentAIState_ = AIExpressionState::none();
  std::optional<std::string> currentTranslationOriginalText_;
  std::optional<std::string> lastLookupText_;
  std::optional<Candidate> lastLongPressedCandidate_;
  std::unique_ptr<FloatingPanel> translationPanel_;
  TranslationResultView* view_ = nullptr;  // owned by the panel
};

}  // namespace mivela
