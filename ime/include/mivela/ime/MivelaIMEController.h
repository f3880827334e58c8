#pragma once
// The input controller of one client connection: the input-method server
// creates one per client. It turns the client's key events into composition,
// selection, paging, English typing and shortcuts, shows the composition as
// marked text and commits text into the client. The controller activated
// last is bound to the process-wide composition model and receives its
// callbacks; it commits the composition when its client loses focus, offers
// the input menu (settings, quit) and shows translation-engine tips. Main
// thread only; owned by the server's connection, with the process-wide state
// in its context.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/Direction.h"
#include "mivela/engine/MarkedTextRange.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/ime/AIPanelRoute.h"
#include "mivela/ime/KeyboardActionHandler.h"
#include "mivela/ime/PunctuationKey.h"
#include "mivela/ime/TranslationPanelRoute.h"
#include "mivela/ime/VoiceInputRoute.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/InputController.h"
#include "mivela/platform/TextRange.h"

namespace mivela {

class ControllerPanels;
class IMEControllerContext;
class KeyViewModel;
class Representative;
class WorkItem;
struct KeyShortcut;

// The panels and dictation that the key handling routes to; each defaults
// to its base, which does nothing.
struct ControllerRoutes {
  std::shared_ptr<TranslationPanelRoute> translation = std::make_shared<TranslationPanelRoute>();
  std::shared_ptr<AIPanelRoute> ai = std::make_shared<AIPanelRoute>();
  std::shared_ptr<VoiceInputRoute> voice = std::make_shared<VoiceInputRoute>();
};

// What the text before the caret says about punctuation: Chinese, unless
// the character right before the caret is an ASCII letter.
struct PunctuationContext {
  bool isChinese = true;
  // Up to 30 UTF-16 units before the caret; none without a client or caret.
  std::optional<std::string> text = std::nullopt;
  // The character before the caret is an ASCII digit.
  bool afterDigit = false;
};

class MivelaIMEController final : public InputController,
                                  public KeyboardActionHandler,
                                  public std::enable_shared_from_this<MivelaIMEController> {
 public:
  static constexpr std::chrono::milliseconds kCandidatePanelHideDelay{50};
  static constexpr std::chrono::milliseconds kAutoTranslationDelay{50};
  static constexpr std::string_view kSettingsAddress = "mivelakeyboard://settings";

  // The controller of a new client connection: subscribes to the settings
  // and engine notifications, starts the settings relay and the database
  // bootstrap, and creates the translation bridge once per context.
  static std::shared_ptr<MivelaIMEController> create(std::shared_ptr<IMEControllerContext> context,
                                                     const Sender& client);
  // Cancels its delayed work and orders its panels out on the main queue.
  ~MivelaIMEController() override;

  // ---- Entry points of the input-method server ----
  void activateServer(const Sender& sender) override;
  void deactivateServer(const Sender& sender) override;
  void commitComposition(const Sender& sender) override;
  // Key downs and modifier changes.
  std::uint64_t recognizedEvents() const override;
  bool handleEvent(const KeyEvent& event, const Sender& sender) override;
  bool inputText(const std::string& text, const Sender& sender) override;
  InputMenu menu() override;

  // ---- Lifecycle ----
  // Makes this controller current: binds the composition model to it, resets
  // the composition and switches English typing off.
  void activateSession(const Sender& sender);
  // Commits the composition, hides the candidate panel and starts a lexicon
  // sync; nothing at all while a selection translation is awaited.
  void deactivateSession(const Sender& sender);
  // Inserts the composed text unless its letters already stand in the client
  // (live English), then resets the composition.
  void commitPendingComposition(const Sender& sender);
  // Deactivates and activates again with the current client.
  void reactivate();
  // After a settings change: applies the settings again and keeps the
  // composition, whose query runs again under them.
  void applyChangedSettings();
  // Shows the tip for a failed translation engine ("api_auth",
  // "api_network", "system_download") unless shown today or dismissed.
  void showEngineFailureAlert(const std::string& reason);
  // Opens the host's settings page, on `tab` when given. A tab name outside
  // [A-Za-z0-9._~-] does not make an address, and nothing opens. The desktop
  // is asked and its opener waited for away from the main thread, so typing
  // goes on meanwhile. When it cannot open (no application handles the
  // address, no opener, the opener failed or did not answer in time) the
  // client that chose it is told why, and the log.
  void openSettings(const std::optional<std::string>& tab = std::nullopt);
  // Registers the input method again and ends this process: the copy that
  // serves this session, not those of other sessions or users.
  void terminateService();
  InputMenu buildMenu();
  // The settings address for `tab`, or nothing when it would not be one.
  static std::optional<std::string> settingsAddress(const std::optional<std::string>& tab);

  // The panels and dictation behind the shortcuts; set by the program's
  // wiring right after create().
  void setRoutes(ControllerRoutes routes);
  const ControllerRoutes& routes() const { return routes_; }

  // ---- Keys ----
  // True: handled, the client never sees the key. Shortcuts first, then
  // Command and Control pass, Option passes except with digits, Caps Lock
  // routes keys to the client, a lone Shift toggles English, and the key's
  // kind decides the rest.
  bool handleKeyEvent(const KeyEvent& event, const Sender& sender);
  // Text typed without a key event: taken when it would have been a key of
  // the composition; while composing, other text goes in after the settled
  // composition.
  bool handleInputText(const std::string& text);
  // A letter of the composition; in forced English it also goes into the
  // client at once (live English), except for excluded clients.
  void insertLetter(const std::string& letter);
  // Chooses the candidate at a position of the current page; not handled
  // when idle. An empty layer means the active one.
  bool selectCandidateByNumber(std::int64_t index, std::optional<ActiveLayer> layer);
  // Finishes the composition before a key that passes to the client: the
  // highlighted candidate is chosen (as space does) and what it leaves goes
  // in as typed; live English letters stay as they stand.
  void settleComposition();
  // Space: chooses the highlighted candidate; not handled when idle.
  bool commitHighlightedCandidate();
  // Commits the composition or lets the client break the line (recording
  // the line as returned text).
  bool handleReturnKey();
  bool moveHighlight(Direction direction);
  bool pageUp();
  bool pageDown();
  // Closes the composition and commits the key's ASCII or Chinese text.
  // While the composition's query is still running, the word it closes
  // with arrives with the query's result: the punctuation then follows that
  // word instead of going in ahead of it.
  void insertPunctuation(const PunctuationKey& key, bool shifted);
  // Whether a punctuation waits for the word of a running query.
  bool hasDeferredPunctuation() const { return deferredPunctuation_.has_value(); }
  void appendSyllableSeparator();
  // Schedules the automatic translation of what was just committed, when
  // that is on; a later selection within the delay replaces it.
  void scheduleAutoTranslation();
  // Not composing, no selection translation awaited, but candidates shown.
  bool hasOnlyPredictions();
  // Runs `operation` on the composition model unless idle; whether it ran.
  bool performIfComposing(const std::function<void(KeyViewModel&)>& operation);

  // ---- Operations for the panels (KeyboardActionHandler) ----
  // A mouse choice; not handled when idle. An empty layer means the active one.
  bool selectCandidate(const Candidate& candidate, std::optional<ActiveLayer> layer);
  bool selectCandidate(const Candidate& candidate, ActiveLayer layer) override {
    return selectCandidate(candidate, std::optional<ActiveLayer>(layer));
  }
  void showWordDetail(const Candidate& candidate, const std::string& lookupText) override;
  // True expands, false collapses, none toggles.
  void setCandidatesExpanded(std::optional<bool> expanded) override { expandCandidates(expanded); }
  // The same, answering for the key path: not handled when idle.
  bool expandCandidates(std::optional<bool> expanded);
  bool cancelComposition() override;
  void selectAITranslation(const Candidate& candidate, const std::string& translation) override;

  // ---- Writing into the client ----
  // Inserts final text at `replacementRange` (not found: at the caret,
  // replacing live English letters or an armed automatic replacement). An
  // empty text only clears marked text that is shown.
  void commitText(const std::string& text, TextRange replacementRange = TextRange::notFound());
  // Shows the composition as marked text, single-underlined with the active
  // range thick and the invalid ranges red (UTF-16 ranges, clamped into the
  // text); an empty text clears it.
  void updateMarkedText(const std::string& text, const std::optional<MarkedTextRange>& activeRange,
                        const std::vector<MarkedTextRange>& invalidRanges);
  // The client's text of a range, read in pieces of at most 128 units; what
  // was read when the client stops giving text.
  static std::string clientText(TextInputClient& client, std::int64_t location, std::int64_t length);
  PunctuationContext punctuationContext();
  // Return with nothing composed: learns the current line (or, when the
  // setting asks for it, the text around the caret) as the user's text.
  void recordReturnedText();
  // Learns `text` as the user's own returned text (a chosen correction).
  void recordReturnedText(const std::string& text) { recordReturned(text); }
  // Clients that get neither live English nor automatic replacement.
  static bool isLiveInsertExcludedClient(TextInputClient& client);
  // Some byte of the UTF-8 text lies outside 32 to 126.
  static bool containsNonPrintableASCII(std::string_view text);
  // Arms the automatic replacement for a selection about to happen.
  void armAutoReplace(const std::optional<Candidate>& candidate);
  // The text that a chosen translation may replace (the translation panel
  // sets it).
  void setAutoReplaceOriginal(std::optional<std::string> original) { autoReplaceOriginal_ = std::move(original); }
  void setAutoReplaceCursorText(std::optional<std::string> text) { autoReplaceCursorText_ = std::move(text); }
  const std::optional<std::string>& autoReplaceCursorText() const { return autoReplaceCursorText_; }
  // One line of the caret trace under "HostTrace".
  void logCaretTrace(const std::string& message);
  // The client's bundle identifier; "-" without one.
  static std::string clientBundleIdentifier(TextInputClient* client);
  // Whether committed text itself appears in the caret trace (a debugging
  // aid; off: only its length). Process-wide.
  static void setTracesCommittedText(bool traces);
  // The client of the latest framework call while it lives, else the
  // connection's client; null when neither exists.
  Sender resolvedClient() const;

  // ---- State ----
  InputMode currentInputMode() const { return currentInputMode_; }
  bool hasMarkedText() const { return hasMarkedText_; }
  bool isShiftToggledEnglish() const { return isShiftToggledEnglish_; }
  bool isShowingGrammar() const { return isShowingGrammar_; }
  void setShowingGrammar(bool showing) { isShowingGrammar_ = showing; }
  const std::optional<std::int64_t>& liveWordStart() const { return liveWordStart_; }
  const std::optional<std::string>& lastLookupText() const { return lastLookupText_; }
  const std::optional<Candidate>& lastLongPressedCandidate() const { return lastLongPressedCandidate_; }
  ControllerPanels* panels() const { return panels_.get(); }
  IMEControllerContext& context() const { return *context_; }

 private:
  MivelaIMEController(std::shared_ptr<IMEControllerContext> context, const Sender& client);

  void subscribeToNotifications();
  void bindViewModelCallbacks();
  // Hides the candidate panel now, or after kCandidatePanelHideDelay.
  void hideCandidatePanel(bool immediately);
  void setCurrentClient(const Sender& sender);
  // The next composition finds its caret (and the bar its side) afresh.
  void unlockAnchor();
  // Hands the client the candidate page on show when it changed (clients
  // that draw it themselves use it; an empty page when none is shown).
  void publishCandidatePage();
  // Shows `candidates` (with their translations, when given) on the
  // candidate panel, or keeps the panel hidden where the client draws the
  // page itself.
  void showCandidates(const std::vector<Candidate>& candidates, std::optional<TranslationLists> translations);

  // Key handling steps.
  bool matchesShortcut(const KeyShortcut& shortcut, const KeyEvent& event) const;
  void handleLoneShift(std::uint64_t flags);
  bool handleCapsLockKey(const Representative& key, std::uint64_t flags);
  bool dispatchKey(const Representative& key, std::uint64_t flags);
  bool handlePunctuationKey(const PunctuationKey& key, bool shifted);
  bool handleBackspace();
  bool handleEscape();
  bool showWordDetailAt(std::int64_t index);
  // Hides the translation panel and the AI panel.
  void closeResultPanels();
  bool isComposing() const;
  bool isWaiting() const;
  bool isIdle() const;
  bool isDoublePinyinSemicolon(bool shifted) const;
  // The English word that an accented Latin letter typed as text ends, with
  // the composition's letters: an English candidate spelled with it, or the
  // letters as typed and the letter when they begin an English candidate.
  // Nothing when the letters are pinyin.
  std::optional<std::string> englishWordEndingWith(const std::string& text);
  static bool isLatinLetter(std::string_view text);
  // The lower-case ASCII letter an accented letter is made on ("é": 'e'),
  // or 0.
  static char baseLetter(std::string_view text);

  // A punctuation key typed while the composition's query was running.
  struct DeferredPunctuation {
    PunctuationKey key;
    bool shifted = false;
    // Chosen when the key was typed (English toggled or Caps Lock on).
    bool asciiOutput = false;
    // Tells this punctuation's check from a later one's.
    std::uint64_t number = 0;
  };
  // Commits the punctuation, closing first what is left of the composition.
  void commitPunctuation(const PunctuationKey& key, bool shifted, bool asciiOutput);
  // Holds the punctuation until the running query's result has chosen the
  // word, and checks right after that result.
  void deferPunctuation(const PunctuationKey& key, bool shifted, bool asciiOutput);
  // Commits the deferred punctuation after its word. Without the word (the
  // result is still out, as when another key comes first, or it had no
  // candidate) the composition goes in as typed, so both keep their order.
  void settleDeferredPunctuation();

  // Writing steps.
  void scheduleCaretProbes();
  void recordReturned(const std::string& text);

  const std::shared_ptr<IMEControllerContext> context_;
  std::unique_ptr<ControllerPanels> panels_;

  InputMode currentInputMode_ = InputMode::chinesePreview;
  std::weak_ptr<TextInputClient> currentClient_;
  std::vector<Cancellable> cancellables_;
  std::shared_ptr<WorkItem> pendingHideCandidateTask_;
  bool isShiftToggledEnglish_ = false;
  bool hasMarkedText_ = false;

  ControllerRoutes routes_;
  // The modifier flags of the latest event: the keyboard's state as the
  // controller last saw it.
  std::uint64_t currentModifierFlags_ = 0;
  bool isShiftDown_ = false;
  bool wasOtherKeyPressedDuringShift_ = false;
  std::uint64_t autoTranslationGeneration_ = 0;
  std::optional<std::int64_t> liveWordStart_;
  std::optional<std::string> autoReplaceOriginal_;
  std::optional<std::string> autoReplaceCursorText_;
  bool autoReplaceArmed_ = false;
  bool isShowingGrammar_ = false;
  std::optional<std::string> lastLookupText_;
  std::optional<Candidate> lastLongPressedCandidate_;
  std::optional<DeferredPunctuation> deferredPunctuation_;
  std::vector<std::string> publishedPage_;
  std::int64_t publishedHighlight_ = -1;
  CandidatePagePosition publishedPosition_;
  std::uint64_t deferredPunctuationCount_ = 0;
};

}  // namespace mivela
