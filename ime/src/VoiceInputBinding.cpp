/*
 * Connects the dictation manager to an input controller: provisional speech becomes marked text,
 * final segments are committed, and finished turns are sent for translation. The manager may be
 * created lazily, so binding can be requested early and completed when manager() first makes it.
 * Text being composed takes precedence: final segments queue in heldFinals_ until the composition
 * is empty. Dictated turns are remembered as speak sources, here and in the translation route,
 * until their lifetime ends or dictation is cancelled. While recording, key events are also routed
 * here to pause, resume, stop or cancel.
 */
#include "mivela/ime/VoiceInputBinding.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <utility>

#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/ime/Representative.h"
#include "mivela/ime/TranslationPanelRoute.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/WorkItem.h"
#include <stdexcept>
#include "mivela/speech/VoiceInputManager.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

namespace {

// The schemes in which the semicolon key spells a final.
bool spellsWithSemicolon(DoublePinyinScheme scheme) {
  return scheme == DoublePinyinScheme::sogou || scheme == DoublePinyinScheme::mspy ||
         scheme == DoublePinyinScheme::ziguang;
}

using unicode_text::trimmed;

// Decodes UTF-8 and looks for one letter or digit. Ideographs count as letters, so "好" passes
// while "。！" does not.
bool hasLetterOrDigit(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT yields a negative value for malformed bytes and still advances, so bad input is
    // skipped and the loop ends.
    if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<VoiceInputBinding> VoiceInputBinding::make(std::weak_ptr<MivelaIMEController> controller,
                                                           VoiceInputBindingOptions options) {
  return std::shared_ptr<VoiceInputBinding>(new VoiceInputBinding(std::move(controller), std::move(options)));
}

VoiceInputBinding::VoiceInputBinding(std::weak_ptr<MivelaIMEController> controller, VoiceInputBindingOptions options)
    : controller_(std::move(controller)), options_(std::move(options)) {
  // One of manager and managerSlot is enough. existingManager() relies on this check when it uses
  // the slot without testing it.
  if ((!options_.manager && !options_.managerSlot) || !options_.mainQueue || !options_.stopSpeechOutput) {
    throw std::invalid_argument("the dictation binding needs the dictation manager, the main queue and the speech stop");
  }
}

VoiceInputManager& VoiceInputManagerSlot::get() {
  if (!manager_) manager_ = make_();
  return *manager_;
}

// Does not create a manager, which lets callers ask about state without starting one.
VoiceInputManager* VoiceInputBinding::existingManager() const {
  return options_.manager ? options_.manager : options_.managerSlot->ifMade();
}

VoiceInputManager& VoiceInputBinding::manager() {
  if (!options_.manager) {
    // Has to be read before get(), which makes the manager. A postponed binding is completed only
    // if this call was the one that made it.
    const bool made = options_.managerSlot->ifMade() != nullptr;
    options_.manager = &options_.managerSlot->get();
    // options_.manager is already set at this point, so the manager() call inside bindVoiceInput()
    // returns at once instead of coming back here.
    if (!made && std::exchange(bindsWhenMade_, false)) bindVoiceInput();
  }
  return *options_.manager;
}

MainQueue& VoiceInputBinding::mainQueue() { return *options_.mainQueue; }

bool VoiceInputBinding::isRecording() const {
  const VoiceInputManager* voice = existingManager();
  return voice && *voice->isRecording;
}

void VoiceInputBinding::startRecording() { manager().startRecording(); }

void VoiceInputBinding::stopRecording() { manager().stop(); }

void VoiceInputBinding::bindVoiceInput() {
  // Dropping the old subscriptions first keeps a repeated binding from handling a change twice.
  voiceCancellables_.clear();
  if (!existingManager()) {
    bindsWhenMade_ = true;
    return;
  }
  VoiceInputManager& voice = manager();
  std::weak_ptr<MivelaIMEController> weak = controller_;
  voice.onVolatileText = [weak](const std::string& text) {
    auto controller = weak.lock();
    // Provisional text would overwrite the marked text of a composition, so it is ignored while
    // there is input.
    if (!controller || !controller->context().viewModel().currentInput().empty()) return;
    controller->updateMarkedText(text, MarkedTextRange{0, 0}, {});
  };
  std::weak_ptr<VoiceInputBinding> self = weak_from_this();
  // A segment never goes into the middle of a composition, nor is it lost:
  // it waits until the composition ends.
  voice.onFinalText = [self](const std::string& text) {
    auto binding = self.lock();
    if (!binding) return;
    // Goes through the queue even when it can be committed at once, so a new segment cannot
    // overtake one already waiting.
    binding->heldFinals_.push_back(text);
    binding->commitHeldFinals();
  };
  voice.onTurnComplete = [self](const std::string& text) {
    if (auto binding = self.lock()) binding->handleTurnComplete(text);
  };
  // The values standing at binding time were handled by the controller
  // bound then; only changes count here.
  lastRecording_ = *voice.isRecording;
  voiceCancellables_.push_back(voice.isRecording.subscribe([self](const bool& recording) {
    auto binding = self.lock();
    if (!binding || binding->lastRecording_ == recording) return;
    binding->lastRecording_ = recording;
    binding->handleRecordingChange(recording);
  }));
  // The first call of this subscription is swallowed as the value already standing. The flag is
  // shared so that copies of the handler agree on whether that call has happened.
  auto initial = std::make_shared<bool>(true);
  voiceCancellables_.push_back(
      voice.errorMessage.subscribe([self, initial](const std::optional<std::string>& message) {
        // The exchange must stand on the left of the test, so that the flag is cleared even when
        // the first value holds no message.
        if (std::exchange(*initial, false) || !message) return;
        if (auto binding = self.lock()) binding->showError(*message);
      }));
  auto initialDownload = std::make_shared<bool>(true);
  voiceCancellables_.push_back(voice.downloadingLocaleIdentifier.subscribe(
      [self, initialDownload](const std::optional<std::string>& locale) {
        if (std::exchange(*initialDownload, false)) return;
        if (auto binding = self.lock()) binding->showModelPreparation(locale.has_value());
      }));
}

void VoiceInputBinding::compositionMayHaveEnded() {
  if (!heldFinals_.empty()) commitHeldFinals();
}

void VoiceInputBinding::commitHeldFinals() {
  auto controller = controller_.lock();
  // Returning here leaves the queue untouched, so the segments wait for a later attempt.
  if (!controller || !controller->context().viewModel().currentInput().empty()) return;
  if (heldFinals_.empty()) return;
  while (!heldFinals_.empty()) {
    // The segment leaves the queue before it is committed, so a nested call from commitText()
    // cannot commit it twice.
    const std::string text = std::move(heldFinals_.front());
    heldFinals_.pop_front();
    controller->commitText(text);
  }
  controller->context().viewModel().reset();
}

// " 你好。 " is trimmed to "你好。" and sent once; the same turn again is ignored until a recording ends
// or is cancelled. Turns of punctuation alone are dropped. The trimmed form matters because the
// route matches results by their trimmed original text.
void VoiceInputBinding::handleTurnComplete(const std::string& text) {
  const std::string turn = trimmed(text);
  if (turn.empty() || turn == lastVoiceTranslatedText_ || !hasLetterOrDigit(turn)) return;
  lastVoiceTranslatedText_ = turn;
  pendingVoiceSpeakSources_.insert(turn);
  // The translation route sends the result of a dictated turn to the bar and
  // speaks it.
  if (auto controller = controller_.lock()) controller->routes().translation->addVoiceSpeakSource(turn);
  // Comes after the source is registered, so even a result that arrives at once is recognised as
  // dictated.
  if (options_.translateTurn) options_.translateTurn(turn);
}

void VoiceInputBinding::handleRecordingChange(bool recording) {
  if (recording) {
    // A turn started while the model's download is under way waits for it.
    if (manager().downloadingLocaleIdentifier->has_value()) markModelPreparation();
    return;
  }
  showsPreparation_ = false;
  // Lets the same sentence be translated again in the next recording.
  lastVoiceTranslatedText_.clear();
  // Translations may still arrive after recording stops, so the sources live on for
  // kSpeakSourceLifetime. The timer removes the copy taken now, which leaves different turns added
  // later in place.
  if (!pendingVoiceSpeakSources_.empty()) {
    std::weak_ptr<VoiceInputBinding> self = weak_from_this();
    (void)mainQueue().postAfter(kSpeakSourceLifetime, [self, sources = pendingVoiceSpeakSources_] {
      auto binding = self.lock();
      if (!binding) return;
      for (const std::string& source : sources) binding->pendingVoiceSpeakSources_.erase(source);
      if (auto controller = binding->controller_.lock()) controller->routes().translation->removeVoiceSpeakSources(sources);
    });
  }
  auto controller = controller_.lock();
  // With an error present the marked text is left alone, so the message shown by showError() stays
  // until its own timer clears it.
  if (controller && controller->context().viewModel().currentInput().empty() && !*manager().errorMessage) {
    controller->updateMarkedText({}, std::nullopt, {});
  }
}

void VoiceInputBinding::showModelPreparation(bool preparing) {
  if (preparing) {
    // A download asked for by the voice settings, with no turn waiting, is
    // not the field's business.
    if (*manager().isRecording) markModelPreparation();
    return;
  }
  // The turn goes on (capture starts) or fails (its error follows).
  auto controller = controller_.lock();
  if (!controller || !controller->context().viewModel().currentInput().empty()) return;
  // Clears the marked text only if the preparation notice was put up, so provisional speech text
  // is not wiped.
  if (std::exchange(showsPreparation_, false)) controller->updateMarkedText({}, std::nullopt, {});
}

void VoiceInputBinding::markModelPreparation() {
  auto controller = controller_.lock();
  if (!controller || !controller->context().viewModel().currentInput().empty()) return;
  showsPreparation_ = true;
  controller->updateMarkedText(controller->context().localized("Speech_Model_Preparing"), MarkedTextRange{0, 0}, {});
}

void VoiceInputBinding::showError(const std::string& message) {
  auto controller = controller_.lock();
  if (!controller) return;
  controller->updateMarkedText(std::string(kErrorPrefix) + message, MarkedTextRange{0, 0}, {});
  // The timer holds the controller rather than this binding, so the message is removed even if the
  // binding has been replaced.
  std::weak_ptr<MivelaIMEController> weak = controller_;
  (void)mainQueue().postAfter(kErrorDisplayTime, [weak] {
    if (auto later = weak.lock()) later->updateMarkedText({}, std::nullopt, {});
  });
}

void VoiceInputBinding::cancelVoiceInput() {
  manager().discardCurrentText();
  options_.stopSpeechOutput();
  lastVoiceTranslatedText_.clear();
  // The translations still on their way are no longer spoken either.
  if (auto controller = controller_.lock()) {
    // Must run before the set is cleared below, because it tells the route which sources to
    // forget.
    controller->routes().translation->removeVoiceSpeakSources(pendingVoiceSpeakSources_);
  }
  pendingVoiceSpeakSources_.clear();
}

// Returns true once the key has been acted on here, and nullopt where it is left to others, as
// with letters after pausing for typing. Control and command are tested before option, so control
// with option gives false, not nullopt.
std::optional<bool> VoiceInputBinding::handleKeyWhileRecording(const KeyEvent& event) {
  const std::uint64_t flags = event.modifierFlags;
  if (flags & (ModifierFlag::control | ModifierFlag::command)) return false;
  if (flags & ModifierFlag::option) return std::nullopt;
  auto controller = controller_.lock();
  if (!controller) return std::nullopt;
  VoiceInputManager& voice = manager();
  const Representative key(event.keyCode);
  const bool shifted = (flags & ModifierFlag::shift) != 0;
  switch (key.kind()) {
    case Representative::Kind::alphabet:
      voice.pauseForTyping();
      return std::nullopt;
    case Representative::Kind::punctuation: {
      const KeyViewModel& model = controller->context().viewModel();
      // In a scheme such as sogou, a plain semicolon is spelling input: dictation pauses and the
      // key is passed on. With shift, in forced English or with double pinyin off, it is inserted
      // as punctuation instead.
      const bool semicolonSpells = key.punctuationKey() == PunctuationKey::semicolon() && !shifted &&
                                   model.cachedIsDoublePinyinEnabled() && !model.isForcedEnglish() &&
                                   spellsWithSemicolon(model.cachedDoublePinyinScheme());
      if (semicolonSpells && !controller->isShiftToggledEnglish()) {
        voice.pauseForTyping();
        return std::nullopt;
      }
      // The running segment is closed before the mark is inserted. While dictation is paused, both
      // calls are skipped.
      if (*voice.isRecording && !*voice.isPaused) {
        voice.suppressStaleFinals();
        voice.finalizeSegment(true);
      }
      controller->insertPunctuation(key.punctuationKey(), shifted);
      return true;
    }
    case Representative::Kind::escape:
      cancelVoiceInput();
      return true;
    case Representative::Kind::space:
      if (*voice.isPaused) {
        voice.resumeRecording();
      } else {
        voice.pauseRecording();
      }
      return true;
    case Representative::Kind::returnKey:
      // Unlike escape, which discards the current text and silences speech output, return just
      // stops the recording.
      voice.stop();
      return true;
    default:
      return std::nullopt;
  }
}

}  // namespace mivela
