// The key path of the input controller: shortcuts, the modifier rules (Command
// and Control pass, Option passes except with digits, Caps Lock, the lone
// Shift that toggles English) and the dispatch of each kind of key to the
// composition model, plus the candidate operations that the panels share
// with the keys.

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "mivela/core/KeyShortcut.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/Representative.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {
namespace {

// Shift, Control, Option and Command: the bits under which shortcuts compare.
constexpr std::uint64_t kShortcutModifierMask =
    ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;

bool has(std::uint64_t flags, std::uint64_t bit) { return (flags & bit) != 0; }

// The schemes in which the semicolon key spells a final.
bool spellsWithSemicolon(DoublePinyinScheme scheme) {
  return scheme == DoublePinyinScheme::sogou || scheme == DoublePinyinScheme::mspy ||
         scheme == DoublePinyinScheme::ziguang;
}

// The decimal point and the time separator: "3.14" and "10:30" keep them
// half-width after a digit.
bool staysHalfWidthAfterDigit(std::string_view ascii) { return ascii == "." || ascii == ":"; }

// How often `mark` occurs in `text`.
std::size_t occurrences(std::string_view text, std::string_view mark) {
  std::size_t count = 0;
  for (auto at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + mark.size())) ++count;
  return count;
}

}  // namespace

// ---- Entry points ----

// Keys and text of a client whose controller is not bound to the shared
// composition model go nowhere: they would land in the bound client's
// composition and be committed into another application.
bool MivelaIMEController::handleEvent(const KeyEvent& event, const Sender& sender) {
  if (!context_->isBound(*this)) return false;
  const bool handled = handleKeyEvent(event, sender);
  routes_.voice->compositionMayHaveEnded();
  return handled;
}

bool MivelaIMEController::inputText(const std::string& text, const Sender& sender) {
  if (!context_->isBound(*this)) return false;
  setCurrentClient(sender);
  const bool handled = handleInputText(text);
  routes_.voice->compositionMayHaveEnded();
  return handled;
}

// ---- Dispatch ----

bool MivelaIMEController::matchesShortcut(const KeyShortcut& shortcut, const KeyEvent& event) const {
  return event.keyCode == shortcut.keyCode && (event.modifierFlags & kShortcutModifierMask) == shortcut.modifiers;
}

bool MivelaIMEController::handleKeyEvent(const KeyEvent& event, const Sender& sender) {
  setCurrentClient(sender ? sender : client());
  const std::uint64_t flags = event.modifierFlags;
  currentModifierFlags_ = flags;
  const KeyboardSettingsStore& settings = *context_->services().settings;
  const bool isKeyDown = event.type == KeyEvent::Type::keyDown;
  // A key typed after a punctuation whose word has not come back yet acts
  // after both.
  if (isKeyDown && deferredPunctuation_) settleDeferredPunctuation();
  const bool isTranslationShortcut = matchesShortcut(settings.translationShortcut.get(), event);

  if (isKeyDown) {
    if (isTranslationShortcut) {
      routes_.translation->translateSelection();
      return true;
    }
    if (matchesShortcut(settings.voiceOptimizeShortcut.get(), event)) {
      routes_.ai->showVoiceOptimization();
      return true;
    }
    if (matchesShortcut(settings.aiPolishShortcut.get(), event)) {
      routes_.ai->showPolishing();
      return true;
    }
    // The layer toggle takes its key only while there is something to
    // toggle: its default is Tab, which the client needs whenever nothing is
    // composed.
    if (matchesShortcut(settings.tabToggleShortcut.get(), event) &&
        performIfComposing([](KeyViewModel& model) { model.toggleActiveLayer(); })) {
      return true;
    }
    VoiceInputRoute& voice = *routes_.voice;
    if (voice.isAvailable()) {
      if (matchesShortcut(settings.voiceInputShortcut.get(), event)) {
        if (!voice.isRecording()) commitPendingComposition(resolvedClient());
        if (voice.isRecording()) {
          voice.stopRecording();
        } else {
          voice.startRecording();
        }
        return true;
      }
      if (voice.isRecording() && !isComposing() && !isWaiting()) {
        if (const auto answer = voice.handleKeyWhileRecording(event)) return *answer;
      }
    }
  }

  if (has(flags, ModifierFlag::control | ModifierFlag::command)) return false;
  const Representative key(event.keyCode);
  if (key.kind() != Representative::Kind::number && has(flags, ModifierFlag::option) && !isTranslationShortcut) {
    return false;
  }
  const bool capsLockEnglish = has(flags, ModifierFlag::capsLock) && !isShiftToggledEnglish_;
  if (!isKeyDown) {
    handleLoneShift(flags);
    return false;
  }
  if (isShiftDown_) wasOtherKeyPressedDuringShift_ = true;
  return capsLockEnglish ? handleCapsLockKey(key, flags) : dispatchKey(key, flags);
}

void MivelaIMEController::handleLoneShift(std::uint64_t flags) {
  if (has(flags, ModifierFlag::shift)) {
    if (!isShiftDown_) {
      isShiftDown_ = true;
      wasOtherKeyPressedDuringShift_ = false;
    }
    return;
  }
  if (!isShiftDown_) return;
  isShiftDown_ = false;
  if (wasOtherKeyPressedDuringShift_) return;
  if (isComposing() || isWaiting()) commitPendingComposition(resolvedClient());
  isShiftToggledEnglish_ = !isShiftToggledEnglish_;
  context_->viewModel().setForcedEnglish(isShiftToggledEnglish_);
}

bool MivelaIMEController::handleCapsLockKey(const Representative& key, std::uint64_t flags) {
  if (isComposing() || !context_->viewModel().displayedCandidates().empty()) {
    commitPendingComposition(resolvedClient());
  }
  switch (key.kind()) {
    case Representative::Kind::punctuation: {
      const PunctuationKey& punctuation = key.punctuationKey();
      commitText(has(flags, ModifierFlag::shift) ? punctuation.shiftingKeyText : punctuation.keyText);
      return true;
    }
    case Representative::Kind::escape:
      if (routes_.ai->isPanelVisible() || routes_.translation->isPanelVisible()) {
        closeResultPanels();
        return true;
      }
      return false;
    default:
      // Letters included: the client types them itself.
      return false;
  }
}

bool MivelaIMEController::dispatchKey(const Representative& key, std::uint64_t flags) {
  using Kind = Representative::Kind;
  const bool shifted = has(flags, ModifierFlag::shift);
  KeyViewModel& model = context_->viewModel();
  // Letters may come faster than their lookups: any other key acts on the
  // candidates of every letter typed before it.
  if (key.kind() != Kind::alphabet) model.waitForQueries();

  if (hasOnlyPredictions()) {
    const bool keepsPredictions =
        key.kind() == Kind::alphabet || key.kind() == Kind::number ||
        (key.kind() == Kind::punctuation && key.punctuationKey() == PunctuationKey::semicolon() &&
         isDoublePinyinSemicolon(shifted));
    if (!keepsPredictions) {
      model.reset();
      hideCandidatePanel(false);
      if (key.kind() == Kind::escape) {
        closeResultPanels();
        return true;
      }
    }
  }

  switch (key.kind()) {
    case Kind::alphabet:
      if (isShiftToggledEnglish_ && shifted) {
        if (isComposing()) commitPendingComposition(resolvedClient());
        std::string upper = key.letter();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        commitText(upper);
        return true;
      }
      insertLetter(key.letter());
      return true;
    case Kind::number: {
      if (shifted) {
        settleComposition();
        return false;
      }
      const std::int64_t index = key.value() == 0 ? 9 : key.value() - 1;
      if (has(flags, ModifierFlag::option)) return showWordDetailAt(index);
      return selectCandidateByNumber(index, std::nullopt);
    }
    case Kind::arrow:
      return moveHighlight(key.direction());
    case Kind::punctuation:
      return handlePunctuationKey(key.punctuationKey(), shifted);
    case Kind::backspace:
      return handleBackspace();
    case Kind::escape:
      return handleEscape();
    case Kind::space:
      return commitHighlightedCandidate();
    case Kind::returnKey:
      return handleReturnKey();
    case Kind::previousPage:
    case Kind::nextPage:
      // Page up and down turn the pages of a composition's candidates;
      // with nothing composed they are the client's.
      if (isComposing() || isWaiting()) return key.kind() == Kind::previousPage ? pageUp() : pageDown();
      return false;
    default:
      // Tab, forward delete and every other key: the client acts on it
      // after the composition is settled.
      settleComposition();
      return false;
  }
}

void MivelaIMEController::settleComposition() {
  if (deferredPunctuation_) settleDeferredPunctuation();
  if (!isComposing()) return;
  KeyViewModel& model = context_->viewModel();
  model.waitForQueries();
  if (model.liveInsertedCount() > 0) {
    // The live letters already stand in the client as typed.
    model.reset();
    return;
  }
  if (!model.displayedCandidates().empty() && !model.pendingSelectionIndex()) commitHighlightedCandidate();
  // What a candidate left uncovered goes in as typed.
  if (isComposing()) commitPendingComposition(resolvedClient());
}

bool MivelaIMEController::handlePunctuationKey(const PunctuationKey& key, bool shifted) {
  if (key == PunctuationKey::semicolon() && isDoublePinyinSemicolon(shifted)) {
    insertLetter(";");
    return true;
  }
  KeyViewModel& model = context_->viewModel();
  if (isComposing() || isWaiting() || !model.displayedCandidates().empty()) {
    if (key == PunctuationKey::minus()) return pageUp();
    if (key == PunctuationKey::equals()) return pageDown();
    if (key == PunctuationKey::leftBracket()) {
      return model.currentPage() != 0 ? pageUp() : expandCandidates(false);
    }
    if (key == PunctuationKey::rightBracket()) return model.isExpanded() ? pageDown() : expandCandidates(true);
    if (key == PunctuationKey::quote() && isComposing() && !shifted && !isShiftToggledEnglish_) {
      appendSyllableSeparator();
      return true;
    }
  }
  insertPunctuation(key, shifted);
  return true;
}

bool MivelaIMEController::handleBackspace() {
  KeyViewModel& model = context_->viewModel();
  const std::int64_t live = model.liveInsertedCount();
  if (live > 0) model.setLiveInsertedCount(live - 1);
  const bool consumed = model.handleBackspace();
  // Live English letters stand in the client, which deletes them itself.
  return live == 0 && consumed;
}

bool MivelaIMEController::handleEscape() {
  const bool panelVisible = routes_.ai->isPanelVisible() || routes_.translation->isPanelVisible();
  hideCandidatePanel(false);
  closeResultPanels();
  const bool reset = performIfComposing([](KeyViewModel& model) { model.reset(); });
  return panelVisible || reset;
}

void MivelaIMEController::closeResultPanels() {
  routes_.translation->hidePanel();
  isShowingGrammar_ = false;
  routes_.ai->orderOut();
}

// ---- Per-key handlers ----

void MivelaIMEController::insertLetter(const std::string& letter) {
  KeyViewModel& model = context_->viewModel();
  if (model.isForcedEnglish() && !isWaiting()) {
    const auto client = resolvedClient();
    if (client && !isLiveInsertExcludedClient(*client)) {
      if (model.liveInsertedCount() == 0) {
        const TextRange caret = client->selectedRange();
        liveWordStart_ = caret.isNotFound() ? std::nullopt : std::optional<std::int64_t>(caret.location);
      }
      // Counted first, so the raw letters the model shows at once are not
      // set as marked text over the letters standing in the client.
      model.setLiveInsertedCount(model.liveInsertedCount() + 1);
      model.appendInput(letter);
      client->insertText(letter, TextRange::notFound());
      return;
    }
  }
  model.appendInput(letter);
}

bool MivelaIMEController::selectCandidateByNumber(std::int64_t index, std::optional<ActiveLayer> layer) {
  if (isIdle()) return false;
  KeyViewModel& model = context_->viewModel();
  armAutoReplace(model.candidateAtPageIndex(index));
  model.selectCandidate(index, layer);
  autoReplaceArmed_ = false;
  scheduleAutoTranslation();
  return true;
}

bool MivelaIMEController::commitHighlightedCandidate() {
  if (isIdle()) return false;
  KeyViewModel& model = context_->viewModel();
  // The candidate that the space chooses: the highlighted one of the page.
  armAutoReplace(model.candidateAtPageIndex(model.highlightedIndex()));
  model.handleSpace();
  autoReplaceArmed_ = false;
  scheduleAutoTranslation();
  return true;
}

bool MivelaIMEController::selectCandidate(const Candidate& candidate, std::optional<ActiveLayer> layer) {
  if (deferredPunctuation_) settleDeferredPunctuation();
  if (isIdle()) return false;
  armAutoReplace(candidate);
  context_->viewModel().selectCandidate(candidate, layer);
  autoReplaceArmed_ = false;
  scheduleAutoTranslation();
  return true;
}

void MivelaIMEController::selectAITranslation(const Candidate& candidate, const std::string& translation) {
  if (deferredPunctuation_) settleDeferredPunctuation();
  armAutoReplace(candidate);
  context_->viewModel().commitPanelCandidate(translation, candidate);
  autoReplaceArmed_ = false;
  scheduleAutoTranslation();
}

void MivelaIMEController::scheduleAutoTranslation() {
  KeyViewModel& model = context_->viewModel();
  if (!context_->services().settings->isAutoTranslationEnabled.get() || isWaiting() ||
      !model.lastCommittedSourceText()) {
    return;
  }
  model.clearLastCommittedSourceText();
  const std::uint64_t generation = ++autoTranslationGeneration_;
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();
  context_->services().mainQueue->postAfter(kAutoTranslationDelay, [weak, generation] {
    auto self = weak.lock();
    if (self && self->autoTranslationGeneration_ == generation) self->routes_.translation->runAutoTranslation();
  });
}

bool MivelaIMEController::handleReturnKey() {
  KeyViewModel& model = context_->viewModel();
  const std::int64_t live = model.liveInsertedCount();
  if (live <= 0) {
    const std::string composed = model.composedText();
    if (!composed.empty() || isWaiting() || !model.displayedCandidates().empty()) {
      commitText(composed);
      model.reset();
      return true;
    }
  } else {
    // The live letters stay in the client as typed.
    model.reset();
  }
  recordReturnedText();
  return false;
}

bool MivelaIMEController::moveHighlight(Direction direction) {
  KeyViewModel& model = context_->viewModel();
  if (isComposing() || isWaiting()) {
    model.moveHighlight(direction);
    return true;
  }
  if (!model.displayedCandidates().empty()) {
    hideCandidatePanel(false);
    model.reset();
  }
  return false;
}

bool MivelaIMEController::pageUp() {
  if (isIdle()) return false;
  KeyViewModel& model = context_->viewModel();
  if (model.goToPage(model.currentPage() - 1, 0)) model.publishCandidates();
  return true;
}

bool MivelaIMEController::pageDown() {
  if (isIdle()) return false;
  KeyViewModel& model = context_->viewModel();
  if (model.goToPage(model.currentPage() + 1, 0)) model.publishCandidates();
  return true;
}

bool MivelaIMEController::expandCandidates(std::optional<bool> expanded) {
  if (isIdle()) return false;
  KeyViewModel& model = context_->viewModel();
  model.setExpanded(expanded.value_or(!model.isExpanded()));
  model.publishCandidates();
  return true;
}

void MivelaIMEController::appendSyllableSeparator() {
  if (isComposing()) context_->viewModel().appendSyllableSeparator();
}

bool MivelaIMEController::cancelComposition() {
  if (deferredPunctuation_) settleDeferredPunctuation();
  return performIfComposing([](KeyViewModel& model) { model.reset(); });
}

bool MivelaIMEController::showWordDetailAt(std::int64_t index) {
  KeyViewModel& model = context_->viewModel();
  const auto candidate = model.candidateAtPageIndex(index);
  if (!candidate) return false;
  std::string lookup = candidate->text;
  if (model.activeLayer() == ActiveLayer::english) {
    const auto translations = model.translationService()->cache().translations(candidate->text);
    if (translations && !translations->empty()) lookup = translations->front();
  }
  showWordDetail(*candidate, lookup);
  return true;
}

void MivelaIMEController::showWordDetail(const Candidate& candidate, const std::string& lookupText) {
  lastLookupText_ = lookupText;
  lastLongPressedCandidate_ = candidate;
  routes_.translation->showWordDetail(candidate, lookupText);
}

void MivelaIMEController::insertPunctuation(const PunctuationKey& key, bool shifted) {
  if (deferredPunctuation_) settleDeferredPunctuation();
  KeyViewModel& model = context_->viewModel();
  const bool asciiOutput = isShiftToggledEnglish_ || has(currentModifierFlags_, ModifierFlag::capsLock);

  // Close the composition: its first candidate goes before the punctuation.
  if (model.liveInsertedCount() <= 0) {
    if (isComposing()) {
      // A choice typed while the query is running (a digit, a space) stays
      // the one that closes the composition.
      if (!model.pendingSelectionIndex()) model.selectCandidate(0, std::nullopt);
      if (model.pendingSelectionIndex()) {
        // No candidates yet: the query's result brings the word, and the
        // punctuation follows it.
        deferPunctuation(key, shifted, asciiOutput);
        return;
      }
    } else if (!model.displayedCandidates().empty() || isWaiting()) {
      model.reset();
    }
  } else {
    model.reset();
  }
  commitPunctuation(key, shifted, asciiOutput);
}

void MivelaIMEController::commitPunctuation(const PunctuationKey& key, bool shifted, bool asciiOutput) {
  // A first candidate that covered only part of the letters leaves the rest
  // composing; it goes in as it stands, ahead of the punctuation.
  if (isComposing()) commitPendingComposition(resolvedClient());

  const std::string& ascii = shifted ? key.shiftingKeyText : key.keyText;
  if (asciiOutput) {
    commitText(ascii);
    return;
  }
  const PunctuationContext context = punctuationContext();
  if (!context.isChinese || (context.afterDigit && staysHalfWidthAfterDigit(ascii))) {
    commitText(ascii);
    return;
  }
  if (key == PunctuationKey::quote()) {
    // Closing when more marks were opened than closed before the caret.
    const std::string_view opening = shifted ? "\u201C" : "\u2018";
    const std::string_view closing = shifted ? "\u201D" : "\u2019";
    const std::string_view before = context.text ? std::string_view(*context.text) : std::string_view();
    commitText(std::string(occurrences(before, closing) < occurrences(before, opening) ? closing : opening));
    return;
  }
  commitText(shifted ? key.chineseShiftingSymbol : key.chineseSymbol);
}

void MivelaIMEController::deferPunctuation(const PunctuationKey& key, bool shifted, bool asciiOutput) {
  const std::uint64_t number = ++deferredPunctuationCount_;
  deferredPunctuation_ = DeferredPunctuation{key, shifted, asciiOutput, number};
  // The check runs right after the running query's result, or after a
  // result that brought no candidate.
  std::weak_ptr<MivelaIMEController> weak = weak_from_this();
  context_->viewModel().afterCurrentQuery([weak, number] {
    auto self = weak.lock();
    if (self && self->deferredPunctuation_ && self->deferredPunctuation_->number == number) {
      self->settleDeferredPunctuation();
    }
  });
}

void MivelaIMEController::settleDeferredPunctuation() {
  if (!deferredPunctuation_) return;
  const DeferredPunctuation punctuation = *std::exchange(deferredPunctuation_, std::nullopt);
  KeyViewModel& model = context_->viewModel();
  // No word came (the result is still out, or it had nothing to choose):
  // the letters go in as typed, and a late result is dropped.
  if (model.pendingSelectionIndex()) commitPendingComposition(resolvedClient());
  commitPunctuation(punctuation.key, punctuation.shifted, punctuation.asciiOutput);
}

bool MivelaIMEController::handleInputText(const std::string& text) {
  if (!isShiftToggledEnglish_ && !text.empty()) {
    if (text.front() >= 'a' && text.front() <= 'z') return true;
    if (text == ";" && isDoublePinyinSemicolon(false)) return true;
  }
  if (isWaiting()) return true;
  if (!isComposing() || text.empty()) return false;
  if (deferredPunctuation_) settleDeferredPunctuation();
  if (const auto word = englishWordEndingWith(text)) {
    // An accented letter that ends an English word: the letters are Latin,
    // not pinyin.
    context_->viewModel().reset();
    commitText(*word);
    return true;
  }
  // Other text while composing (an accented letter, a symbol) follows the
  // settled composition instead of being lost.
  settleComposition();
  commitText(text);
  return true;
}

std::optional<std::string> MivelaIMEController::englishWordEndingWith(const std::string& text) {
  if (!isLatinLetter(text)) return std::nullopt;
  KeyViewModel& model = context_->viewModel();
  model.waitForQueries();
  const std::string& letters = model.currentInput();
  if (letters.empty() || model.liveInsertedCount() > 0 ||
      !std::all_of(letters.begin(), letters.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const std::string appended = letters + text;
  // The accent typed over the last letter: "cafe" and "é" make "café".
  const std::string replaced = unicode_text::droppingLastCharacter(letters) + text;
  const auto sameWord = [](const std::string& candidate, const std::string& word) {
    return unicode_text::lowercased(candidate) == unicode_text::lowercased(word);
  };
  bool lettersBeginAWord = false;
  for (const Candidate& candidate : model.displayedCandidates()) {
    if (!candidate.isEnglish) continue;
    if (sameWord(candidate.text, appended) || sameWord(candidate.text, replaced)) return candidate.text;
    if (unicode_text::lowercased(candidate.text).starts_with(unicode_text::lowercased(letters))) {
      lettersBeginAWord = true;
    }
  }
  if (!lettersBeginAWord) return std::nullopt;
  // The letters begin an English word that the lexicon does not spell with
  // this accent: they go in as typed with the letter, which takes the place
  // of the last letter when it is that letter accented ("cafe" and "é").
  const char base = baseLetter(text);
  const bool accentsTheLast = base != 0 && base == std::tolower(static_cast<unsigned char>(letters.back()));
  return accentsTheLast ? replaced : appended;
}

char MivelaIMEController::baseLetter(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return 0;
  const icu::UnicodeString decomposed = decomposition->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))), status);
  if (U_FAILURE(status) || decomposed.isEmpty()) return 0;
  const char16_t first = decomposed.charAt(0);
  return first < 0x80 && std::isalpha(first) ? static_cast<char>(std::tolower(first)) : 0;
}

bool MivelaIMEController::isLatinLetter(std::string_view text) {
  const std::int32_t scalar = unicode_text::singleScalar(text);
  // Latin-1 letters (not × and ÷), Latin Extended-A and B, Latin Extended
  // Additional.
  return (scalar >= 0xC0 && scalar <= 0x24F && scalar != 0xD7 && scalar != 0xF7) ||
         (scalar >= 0x1E00 && scalar <= 0x1EFF);
}

// ---- State tests ----

bool MivelaIMEController::isComposing() const { return !context_->viewModel().currentInput().empty(); }

bool MivelaIMEController::isWaiting() const { return context_->isAwaitingSelectionTranslation(); }

bool MivelaIMEController::isIdle() const {
  return !isComposing() && !isWaiting() && context_->viewModel().displayedCandidates().empty();
}

bool MivelaIMEController::hasOnlyPredictions() {
  return !isComposing() && !isWaiting() && !context_->viewModel().displayedCandidates().empty();
}

bool MivelaIMEController::performIfComposing(const std::function<void(KeyViewModel&)>& operation) {
  if (isIdle()) return false;
  operation(context_->viewModel());
  return true;
}

bool MivelaIMEController::isDoublePinyinSemicolon(bool shifted) const {
  const KeyViewModel& model = context_->viewModel();
  return !shifted && model.cachedIsDoublePinyinEnabled() && !model.isForcedEnglish() &&
         spellsWithSemicolon(model.cachedDoublePinyinScheme());
}

}  // namespace mivela
