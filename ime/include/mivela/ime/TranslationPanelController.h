#pragma once
// The translation panel of one input controller: the word-detail card that a
// long press on a candidate (or Option with a digit) opens. It asks the
// process's word-detail coordinator for the data, keeps what the card shows
// (content, delete action, AI expression state) and shows it in a floating
// panel placed at the caret; the card's actions come back here (insert a
// word, close, delete, ask for AI expressions, favourite and history).
// Main thread; owned by its controller through its routes.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "mivela/core/Candidate.h"
#include "mivela/ime/TranslationPanelRoute.h"
#include "mivela/ime/views/TranslationCardState.h"
#include "mivela/platform/Workspace.h"

namespace mivela {

class AudioPlayerManager;
class FloatingPanel;
class FloatingPanelRegistry;
class MivelaIMEController;
class TranslationResultView;
class WordDetailCoordinator;

// The coordinator, the player and the registry are required; the player and
// the registry must outlive the panel.
struct TranslationPanelControllerServices {
  std::shared_ptr<WordDetailCoordinator> coordinator = nullptr;
  AudioPlayerManager* audioPlayer = nullptr;
  // Opens an address with the desktop's opener. Null: the dictionary
  // action does nothing.
  std::function<Workspace::OpenResult(const std::string& url)> openURL = nullptr;
  // Whether a desktop application handles addresses of a scheme; null: none.
  std::function<bool(const std::string& scheme)> hasSchemeHandler = nullptr;
  // The clipboard's text, the last source of a translation; null: Qt's.
  std::function<std::optional<std::string>()> clipboardText = nullptr;
  // Every floating panel of the process, which a close button orders out
  // when its controller has gone. Required.
  FloatingPanelRegistry* panelRegistry = nullptr;
};

class TranslationPanelController final : public TranslationPanelRoute,
                                         public std::enable_shared_from_this<TranslationPanelController> {
 public:
  static constexpr double kFontSize = 16;
  // How long the result of an automatic translation goes to the candidate
  // bar; a later one goes to the panel.
  static constexpr std::chrono::seconds kAutoTranslationSourceLifetime{15};

  static std::shared_ptr<TranslationPanelController> create(std::weak_ptr<MivelaIMEController> controller,
                                                            TranslationPanelControllerServices services);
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

  // ---- Translations (TranslationPanelControllerTranslation.cpp) ----
  // The translation shortcut: anchors the panel at the selection and asks
  // for the translation of the selection, else of the text before the
  // caret, else of the clipboard, awaiting it. False without a client or
  // text.
  bool requestSelectionTranslation();
  void translateSelection() override { requestSelectionTranslation(); }
  // After a commit: translates the sentence before the caret unless it is
  // the one sent last; its result goes to the candidate bar for 15 s.
  void runAutoTranslation() override;
  // Dictated and automatic sources go to the candidate bar (dictated ones
  // are also spoken); the others are shown in the panel.
  void translationResultArrived(const TranslationResult& result) override;
  void addVoiceSpeakSource(const std::string& source) override;
  void removeVoiceSpeakSources(const std::set<std::string>& sources) override;
  void resetPlacement() override;

  const std::set<std::string>& pendingVoiceSpeakSources() const { return pendingVoiceSpeakSources_; }
  const std::set<std::string>& pendingAutoTranslationSources() const { return pendingAutoTranslationSources_; }
  const std::string& lastAutoTranslatedText() const { return lastAutoTranslatedText_; }
  const std::optional<std::string>& currentTranslationOriginalText() const { return currentTranslationOriginalText_; }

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
  // The dictionary action: Eudic when a handler is registered, else the
  // system dictionary; tells the user when there is no opener.
  void openDictionary(const std::string& word);
  // Hides the panel and lets it go (a result shown in the candidate bar).
  void dropTranslationPanel();

  const std::weak_ptr<MivelaIMEController> controller_;
  const TranslationPanelControllerServices services_;
  std::shared_ptr<WordDetailCoordinator> coordinator_;
  std::optional<TranslationContent> currentDetailContent_;
  std::function<void()> currentDetailOnDelete_;
  AIExpressionState currentAIState_ = AIExpressionState::none();
  std::optional<std::string> currentTranslationOriginalText_;
  std::optional<std::string> lastLookupText_;
  std::optional<Candidate> lastLongPressedCandidate_;
  std::set<std::string> pendingVoiceSpeakSources_;
  std::set<std::string> pendingAutoTranslationSources_;
  std::string lastAutoTranslatedText_;
  std::unique_ptr<FloatingPanel> translationPanel_;
  TranslationResultView* view_ = nullptr;  // owned by the panel
};

}  // namespace mivela
