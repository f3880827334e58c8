#pragma once
// The composition model that the input-method controller drives from key
// events: the letters typed so far, the candidates confirmed inside the
// composition, the candidate list on show with its pages, and the callbacks
// through which it tells the controller what to display or commit. Main
// thread, apart from the candidate queries, which run on its own serial queue
// "com.mivela.keyboard.query" on copies of the state and come back to the
// main queue. The input method's composition root builds the program's one
// (makeLexiconKeyViewModel); tests build their own with create().

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/AtomicGeneration.h"
#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateBarOrientation.h"
#include "mivela/core/CandidateFontSize.h"
#include "mivela/core/CandidateSpacing.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/CandidateBarState.h"
#include "mivela/engine/CandidatePages.h"
#include "mivela/engine/Direction.h"
#include "mivela/engine/MarkedTextRange.h"
#include "mivela/engine/ShapeCodeServices.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/engine/TranslationResult.h"
#include "mivela/pinyin/DoublePinyinScheme.h"
#include "mivela/pinyin/SegmenterMode.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

class AIQuickPinyin;
class AIQuickPinyinManager;
struct CandidateQueryResult;
class CandidatePresentationService;
class CandidateSpeaker;
class EnglishSegmenterFlags;
class InputQueryService;
class MainQueue;
class PinyinCorrectionEngine;
class PinyinSegmentValidator;
class PinyinValidator;
class SerialQueue;
struct ShapeCodeComposition;
class TranslationIntegrationService;
class UserBehaviorService;
class UserDefaults;

// What the model works with. `defaults`, `mainQueue` and `queryService` are
// required; the main queue and the notification center must outlive the
// model. Other empty entries take the stand-in named beside them.
struct KeyViewModelServices {
  std::shared_ptr<UserDefaults> defaults = nullptr;  // the shared suite
  MainQueue* mainQueue = nullptr;
  // Delivers "keyboardSettingsDidChange" and "inputMethodDidChange"; null:
  // the model takes a snapshot at construction only.
  NotificationCenter* center = nullptr;
  std::shared_ptr<InputQueryService> queryService = nullptr;
  // Null: IdleTranslationIntegrationService over `defaults`.
  std::shared_ptr<TranslationIntegrationService> translationService = nullptr;
  // Null: CachingCandidatePresentationService over the translation service.
  std::shared_ptr<CandidatePresentationService> presentationService = nullptr;
  // Null: IdleUserBehaviorService.
  std::shared_ptr<UserBehaviorService> userBehaviorService = nullptr;
  // Null: nothing is spoken.
  std::shared_ptr<CandidateSpeaker> speaker = nullptr;
  // The AI conversion behind the quick-pinyin candidate; null: none is
  // requested.
  std::shared_ptr<AIQuickPinyin> aiQuickPinyin = nullptr;
  // Receive the correction switches of the snapshot; null: not handed over.
  std::shared_ptr<PinyinSegmentValidator> segmentValidator = nullptr;
  std::shared_ptr<PinyinCorrectionEngine> correctionEngine = nullptr;
  // The syllable list behind the give-back of over-claimed letters; null:
  // no letters are given back.
  std::shared_ptr<const PinyinValidator> syllableValidator = nullptr;
  // Null: a set of its own.
  std::shared_ptr<EnglishSegmenterFlags> englishFlags = nullptr;
  // Whether the lexicon is open; null: always ready.
  std::function<bool()> isDatabaseReady = nullptr;
  // The lookups of the Cangjie, Sucheng and Wubi modes; empty: those modes
  // show the typed code without candidates.
  ShapeCodeServices shapeCodes = {};
};

// A choice by position typed while no candidates were on show; an empty
// layer means the active layer.
struct PendingSelection {
  std::int64_t index = 0;
  std::optional<ActiveLayer> layer = std::nullopt;

  friend bool operator==(const PendingSelection&, const PendingSelection&) = default;
};

class KeyViewModel : public std::enable_shared_from_this<KeyViewModel> {
 public:
  static constexpr std::string_view kQueryQueueLabel = "com.mivela.keyboard.query";
  static constexpr double kVerticalPanelHeight = 306.0;
  static constexpr std::int64_t kVerticalPageSize = CandidatePages::kVerticalPageSize;
  static constexpr std::int64_t kInitialPageSize = CandidatePages::kInitialPageSize;

  // Builds the model, applies the settings snapshot, binds the services'
  // callbacks and observes the settings notifications. Main thread.
  static std::shared_ptr<KeyViewModel> create(KeyViewModelServices services);

  ~KeyViewModel();
  KeyViewModel(const KeyViewModel&) = delete;
  KeyViewModel& operator=(const KeyViewModel&) = delete;

  // Where chosen candidates are read aloud: the program hands its speech
  // output over once at launch (the shared model is built before speech
  // exists). Null: nothing is spoken. Main thread.
  void setSpeaker(std::shared_ptr<CandidateSpeaker> speaker) { speaker_ = std::move(speaker); }
  const std::shared_ptr<CandidateSpeaker>& speaker() const { return speaker_; }

  // ---- Callbacks, set by the controller; an unset one is skipped. ----
  // Marked text with an optional selection and highlight ranges (UTF-16).
  std::function<void(const std::string&, const std::optional<MarkedTextRange>&, const std::vector<MarkedTextRange>&)>
      onMarkedTextUpdate;
  std::function<void(const std::vector<Candidate>&)> onCandidatesUpdate;
  std::function<void(const std::vector<Candidate>&, const TranslationLists&)> onCandidatesWithTranslationsUpdate;
  std::function<void(const std::string&)> onTextOutput;
  std::function<std::optional<std::string>()> onRequestTextBeforeCursor;
  std::function<void()> onPredictionsEmpty;
  std::function<void()> onClearMarkedText;
  std::function<void()> onDatabaseError;
  // The selection-translation wait, kept by the input controllers: whether
  // it holds (a space then waits, a letter ends it and clears the list), and
  // ending it (a reset does). Unset: nothing is awaited.
  std::function<bool()> isAwaitingSelectionTranslation;
  std::function<void()> endAwaitingSelectionTranslation;

  // ---- Composition ----
  // Confirmed texts, then shape-code segments, then the typed input.
  std::string composedText() const;
  // Appends typed text and starts a query; the first key of a composition
  // captures the text before the cursor and shows the raw letters at once.
  void appendInput(std::string_view text);
  // Appends the syllable separator "|" to a running composition without a
  // query; the next key's query sees it. Nothing when the input is empty.
  void appendSyllableSeparator() {
    if (!currentInput_.empty()) currentInput_ += "|";
  }
  void handleSpace();
  // True when the composition consumed the key; false when the controller
  // should pass it to the client.
  bool handleBackspace();
  // Ends the composition; a query still in flight is dropped on arrival.
  void reset();
  // Starts a query for the current state under a new generation.
  void scheduleQuery();
  // Waits for the pinyin queries scheduled so far and shows the latest one's
  // result at once, so that a choice made next (space, a digit, punctuation)
  // sees every letter typed before it, however fast they came. Nothing
  // when the list on show is already the latest. Main thread.
  void waitForQueries();
  // Runs `work` on the main queue right after the queries scheduled so far
  // have handed their results to it: after the result of the letters typed
  // last is shown (or dropped as stale), and after a query that brought
  // nothing. Dropped when the model is gone. Main thread.
  void afterCurrentQuery(std::function<void()> work);
  // English post-processing of a query result: lower-case, "I" and "I'...",
  // a capital at a sentence start, repeated English texts dropped. Query
  // queue.
  std::vector<Candidate> finalizeCandidates(const std::vector<Candidate>& candidates) const;
  // Shows a result: marked text after the confirmed prefix, then the list.
  // Publication stays on the main thread: called from another thread, the
  // call is posted to the main queue.
  void applyCandidates(std::string display, std::vector<Candidate> candidates, TranslationLists translations,
                       std::int64_t selectionLength, std::vector<MarkedTextRange> highlightRanges);
  // The text with one space after an English word, when that is on.
  std::string appendingEnglishSpace(std::string text, const Candidate& candidate) const;
  // A pending Cangjie or Sucheng code as its key radicals ("a" shows 日);
  // the code itself when English is forced or neither method is on. Query
  // queue.
  std::string shapeCodeDisplay(std::string_view code) const;

  // ---- Pages, highlight and layers ----
  // Pages the displayed list again, keeping the highlighted candidate.
  void recomputePageBreakpoints(const std::optional<TranslationLists>& translations);
  // Moves to a page with the highlight clamped to it; false when nothing
  // changed (out of range or the current page).
  bool goToPage(std::int64_t pageIndex, std::int64_t highlight);
  // One arrow key, as the layout maps it; always publishes the list again.
  void moveHighlight(Direction direction);
  // Flips the layer in the bilingual preview; nothing in the plain mode.
  void toggleActiveLayer();

  // ---- Settings ----
  // Takes the settings snapshot from the shared defaults and hands each
  // value to the component that uses it.
  void applySettings();
  // English forced by the user (a lone Shift); re-queries the composition.
  void setForcedEnglish(bool forced);

  // ---- Choosing and publishing ----
  // The candidate at a position of the current page, or nothing.
  std::optional<Candidate> candidateAtPageIndex(std::int64_t pageIndex) const;
  // A digit, space or punctuation choice; remembered until the result of the
  // letters typed last when it is not on show yet. An empty layer means the
  // active one.
  void selectCandidate(std::int64_t pageIndex, std::optional<ActiveLayer> layer);
  // A mouse choice.
  void selectCandidate(const Candidate& candidate, std::optional<ActiveLayer> layer);
  // Chooses on the Chinese layer.
  void commitCandidate(const Candidate& candidate);
  // Commits the translation of a candidate (English layer, translation panel).
  void commitPanelCandidate(const std::string& translation, const Candidate& candidate);
  // Hands the displayed list to the view layer (with translations in the
  // bilingual preview, from the cache when none are given). Main thread.
  void publishCandidates(std::optional<TranslationLists> translations = std::nullopt);
  // Shows a text and its translation as the list (the translation first,
  // outside the bilingual preview) and caches the translation.
  void showTextWithTranslation(const std::string& text, const std::string& translation);
  // Offers the words likely to follow the last committed word; shown only
  // while nothing was typed or queried since. Reads "isAutoSuggestionEnabled".
  void requestPredictions();

  // ---- State read by the controller and the panels (main thread) ----
  const std::string& currentInput() const { return currentInput_; }
  const std::vector<Candidate>& displayedCandidates() const { return pages_.candidates(); }
  const std::vector<Candidate>& confirmedCandidates() const { return confirmedCandidates_; }
  const std::vector<std::string>& consumedInputs() const { return consumedInputs_; }
  const std::vector<Candidate>& shapeSegments() const { return shapeSegments_; }
  bool lastOperationIsLock() const { return lastOperationIsLock_; }
  const std::optional<std::string>& pendingSyllableHint() const { return pendingSyllableHint_; }
  const std::optional<PendingSelection>& pendingSelectionIndex() const { return pendingSelectionIndex_; }
  std::uint64_t queryGeneration() const { return queryGeneration_; }
  const AtomicGeneration& latestDispatchedGeneration() const { return latestDispatchedGeneration_; }
  std::int64_t highlightedIndex() const { return pages_.highlightedIndex(); }
  std::int64_t currentPage() const { return pages_.currentPage(); }
  std::int64_t pageSize() const { return pages_.pageSize(); }
  const std::vector<std::int64_t>& pageBreakpoints() const { return pages_.breakpoints(); }
  // The height of the vertical panel, the same for every list.
  double verticalPanelHeight() const { return kVerticalPanelHeight; }
  ActiveLayer activeLayer() const { return activeLayer_; }
  CandidateFontSize cachedFontSize() const { return pages_.fontSize(); }
  CandidateSpacing cachedSpacing() const { return cachedSpacing_; }
  CandidateBarOrientation barOrientation() const { return pages_.orientation(); }
  bool cachedIsDoublePinyinEnabled() const { return cachedIsDoublePinyinEnabled_; }
  DoublePinyinScheme cachedDoublePinyinScheme() const { return cachedDoublePinyinScheme_; }
  bool isEnglishSpaceInsertionEnabled() const { return isEnglishSpaceInsertionEnabled_; }
  bool isForcedEnglish() const { return isForcedEnglish_; }
  const std::string& lastSelectedWord() const { return lastSelectedWord_; }
  // A word chosen outside the candidates (the translation panel), for the
  // next-word predictions.
  void setLastSelectedWord(std::string word) { lastSelectedWord_ = std::move(word); }
  const std::optional<std::string>& lastCommittedSourceText() const { return lastCommittedSourceText_; }
  // The controller takes the text over for its automatic translation.
  void clearLastCommittedSourceText() { lastCommittedSourceText_.reset(); }
  const std::string& inputContext() const { return inputContext_; }
  bool contextIsSentenceStart() const { return contextIsSentenceStart_; }
  const std::string& lastSuccessfulEnglishDisplayInput() const { return lastSuccessfulEnglishDisplayInput_; }
  // Query queue only: an English candidate chosen now would start a sentence.
  bool englishAtSentenceStart() const { return englishAtSentenceStart_; }

  // ---- State the controller sets (main thread) ----
  InputMode inputMode() const { return inputMode_; }
  void setInputMode(InputMode mode) { inputMode_ = mode; }
  SegmenterMode currentMode() const { return currentMode_; }
  void setCurrentMode(SegmenterMode mode) { currentMode_ = mode; }
  bool isExpanded() const { return pages_.isExpanded(); }
  // What the candidate panels draw for `candidates`: this model's page,
  // highlight, layout and composition, and its translation service's AI
  // translation line.
  CandidateBarState candidateBarState(std::vector<Candidate> candidates,
                                      std::optional<TranslationLists> translations) const;
  void setExpanded(bool expanded) { pages_.setExpanded(expanded); }
  std::int64_t liveInsertedCount() const { return liveInsertedCount_; }
  void setLiveInsertedCount(std::int64_t count) { liveInsertedCount_ = count; }
  std::int64_t liveReplaceCount() const { return liveReplaceCount_; }
  void setLiveReplaceCount(std::int64_t count) { liveReplaceCount_ = count; }

  // ---- Collaborators ----
  const std::shared_ptr<InputQueryService>& queryService() const { return queryService_; }
  const std::shared_ptr<TranslationIntegrationService>& translationService() const { return translationService_; }
  const std::shared_ptr<CandidatePresentationService>& presentationService() const { return presentationService_; }
  const std::shared_ptr<UserBehaviorService>& userBehaviorService() const { return userBehaviorService_; }
  // The query queue; tests flush it with a sync call.
  SerialQueue& queryQueue() const { return *queryQueue_; }

 private:
  explicit KeyViewModel(KeyViewModelServices services);

  // Construction steps.
  void bindServiceCallbacks();
  void observeSettingsNotifications();
  void checkDatabaseReady();

  // Typing and queries.
  void captureContextBeforeInput();
  void showRawMarkedText();
  void updateQueryContext();
  void runQuery(const std::string& input, InputMode mode, const std::optional<std::string>& syllableHint,
                std::uint64_t generation);
  // Takes what a query found beside its list: the matches go into the
  // presentation caches, an AI quick-pinyin request to the main queue.
  // Query queue.
  void keepQueryMatches(CandidateQueryResult& result, const std::string& input);
  void applyQueryResult(std::uint64_t generation, bool isEnglishDisplay, const std::string& display,
                        std::vector<Candidate> candidates, InputMode mode);
  // The shape-code queries (query queue): the composition of the typed
  // codes, handed to the main queue unless a later query or a reset came
  // first.
  void queryShapeCodes(const std::string& input, std::uint64_t generation, InputMode mode);
  void queryWubi(const std::string& input, std::uint64_t generation, InputMode mode);
  // The fixed words and the pending code's list, or nothing when the query
  // is dropped (the method switched off, or a later query dispatched).
  // Query queue.
  std::optional<ShapeCodeComposition> composeShapeCodes(const std::string& input, InputMode mode) const;
  std::optional<ShapeCodeComposition> composeWubi(const std::string& input, std::uint64_t generation,
                                                  InputMode mode) const;
  bool isLatestShapeQuery(std::uint64_t generation) const;
  void postShapeResult(std::uint64_t generation, ShapeCodeComposition composition, InputMode mode);
  // The shape-code result on the main thread: dropped when stale, otherwise
  // the fixed words and the list are shown and translations requested.
  void applyShapeResult(std::uint64_t generation, ShapeCodeComposition composition, InputMode mode);
  // The commit of a choice while a shape-code method is on (main thread);
  // false when none is, and the pinyin path commits it.
  bool commitShapeCodeCandidate(const Candidate& candidate);
  void commitShapeCandidate(const Candidate& candidate);
  void commitWubiCandidate(const Candidate& candidate);
  // Both commits: the fixed words and the chosen one as one text (an English
  // word alone, with a trailing space when `spaceAfterEnglish`), the chosen
  // row's frequency raised by `bump` on the query queue, then predictions.
  void commitShapeCodeText(const Candidate& chosen, bool spaceAfterEnglish,
                           void (*bump)(KeyViewModel&, const Candidate&));
  // Makes the chosen Wubi word the most frequent entry of the table. Query
  // queue.
  void bumpWubiFrequency(const Candidate& candidate);
  void requestAIQuickPinyin(const std::string& pinyin, const std::string& inputAtRequest);
  void scheduleTranslationCheck(const std::vector<Candidate>& candidates);

  // Choosing.
  void handleSelection(const Candidate& candidate);
  void chooseOnLayer(const Candidate& candidate, ActiveLayer layer);
  void speakCandidate(const Candidate& candidate);
  void speakSelectedText(const std::string& text, const std::string& languageCode);

  // Predictions and the AI candidate coming back (main thread).
  void deliverPredictions(std::uint64_t generation, std::vector<Candidate> predictions);
  void applyAIQuickPinyinResult(const std::optional<std::string>& result, const std::string& inputAtRequest,
                                const std::string& pinyin);

  // Posts work to the query queue or the main queue; it runs only while the
  // model exists and never keeps it alive.
  void onQueryQueue(std::function<void(KeyViewModel&)> work);
  void onMainQueue(std::function<void(KeyViewModel&)> work);
  bool isOnMainThread() const;
  bool awaitsSelectionTranslation() const;

  // Collaborators.
  const std::shared_ptr<UserDefaults> defaults_;
  MainQueue* const mainQueue_;
  NotificationCenter* const center_;
  const std::shared_ptr<InputQueryService> queryService_;
  const std::shared_ptr<TranslationIntegrationService> translationService_;
  const std::shared_ptr<CandidatePresentationService> presentationService_;
  const std::shared_ptr<UserBehaviorService> userBehaviorService_;
  std::shared_ptr<CandidateSpeaker> speaker_;
  const std::shared_ptr<AIQuickPinyin> aiQuickPinyin_;
  const std::shared_ptr<PinyinSegmentValidator> segmentValidator_;
  const std::shared_ptr<PinyinCorrectionEngine> correctionEngine_;
  const std::shared_ptr<const PinyinValidator> syllableValidator_;
  const std::shared_ptr<EnglishSegmenterFlags> englishFlags_;
  const std::function<bool()> isDatabaseReady_;
  // Query queue only.
  const ShapeCodeServices shapeCodes_;
  std::vector<NotificationCenter::ObserverToken> observers_;

  // Main thread: mode, layout and paging.
  SegmenterMode currentMode_ = SegmenterMode::standard;
  InputMode inputMode_ = InputMode::chinesePreview;
  CandidateSpacing cachedSpacing_ = CandidateSpacing::normal;
  ActiveLayer activeLayer_ = ActiveLayer::chinese;
  // The displayed candidates with their pages, highlight and layout.
  CandidatePages pages_;
  std::string lastSuccessfulEnglishDisplayInput_;

  // Main thread: the composition.
  std::string currentInput_;
  std::vector<Candidate> confirmedCandidates_;
  std::vector<std::string> consumedInputs_;
  bool lastOperationIsLock_ = false;
  std::optional<std::string> pendingSyllableHint_;
  std::vector<Candidate> shapeSegments_;
  std::uint64_t queryGeneration_ = 0;
  // The generation of the result on show, and of the last pinyin query
  // dispatched (whose answer always comes, unlike a shape-code query's).
  std::uint64_t displayedGeneration_ = 0;
  std::uint64_t pinyinQueryGeneration_ = 0;
  std::optional<PendingSelection> pendingSelectionIndex_;
  // Written on the main thread, read on the query queue under its own lock.
  AtomicGeneration latestDispatchedGeneration_;
  bool cachedIsDoublePinyinEnabled_ = false;
  DoublePinyinScheme cachedDoublePinyinScheme_ = DoublePinyinScheme::flypy;
  std::string lastSelectedWord_;
  std::string inputContext_;
  bool isEnglishSpaceInsertionEnabled_ = true;
  std::optional<std::string> lastCommittedSourceText_;
  Cancellable aiQuickPinyinTask_;
  std::shared_ptr<WorkItem> translationCheckTask_;
  bool isForcedEnglish_ = false;
  std::int64_t liveInsertedCount_ = 0;
  std::int64_t liveReplaceCount_ = 0;
  bool contextIsSentenceStart_ = true;

  // The latest pinyin result, also handed to the main queue, for
  // waitForQueries. Guarded by readyResultMutex_.
  struct ReadyResult {
    std::uint64_t generation = 0;
    bool isEnglishDisplay = false;
    std::string display;
    std::vector<Candidate> candidates;
    InputMode mode = InputMode::chinesePreview;
  };
  std::mutex readyResultMutex_;
  std::optional<ReadyResult> readyResult_;

  // Query queue only.
  bool englishAtSentenceStart_ = true;

  // Joined first by the destructor, while the rest of the model exists.
  std::unique_ptr<SerialQueue> queryQueue_;
};

}  // namespace mivela
