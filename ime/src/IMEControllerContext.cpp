/*
 * Holds the services that the input controllers share, and the state that goes with them. Messages
 * to the user go to the log, to the current client or a pending line, and to the desktop. The wait
 * for a selection translation is spread over the view model's flag, a deadline and a task on the
 * main queue; endAwaitingSelectionTranslation clears all three together. The settings and the main
 * queue are used without a null check, while most other services may be absent.
 */
#include "mivela/ime/IMEControllerContext.h"

#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/Localization.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/engine/CandidateSpeaker.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/EngineTipPresenter.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/WorkItem.h"

namespace mivela {

IMEControllerContext::IMEControllerContext(IMEControllerServices services) : services_(std::move(services)) {}

IMEControllerContext::~IMEControllerContext() {
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
}

void IMEControllerContext::reportDatabaseRecovery(const std::string& movedTo) {
  // A repair after typing started: the composition's last lookups may have
  // read the damaged file, so it asks the fresh copy again.
  if (services_.viewModel && !services_.viewModel->currentInput().empty()) services_.viewModel->scheduleQuery();
  // Told before the presenter is looked for, so the user hears of the recovery even when no tip
  // can be shown.
  tellUser(localized("Database_Recovered_Title"), localized("Database_Recovered_Message") + movedTo);
  if (!services_.engineTips) {
    Logger("IMEController").notice("database recovery tip not shown: no presenter");
    return;
  }
  services_.engineTips->present(localized("Database_Recovered_Title"), localized("Database_Recovered_Message") + movedTo,
                                localized("OK"), std::string(), nullptr);
}

void IMEControllerContext::reportDatabaseUnavailable() {
  tellUser(localized("Database_Unavailable_Title"), localized("Database_Unavailable_Message"));
}

void IMEControllerContext::tellUser(const std::string& title, const std::string& message) {
  const std::string line = title + ": " + message;
  Logger("IMEController").notice("told the user: " + line);
  const auto controller = currentController();
  const auto client = controller ? controller->resolvedClient() : nullptr;
  if (client) {
    client->showStatus(line);
  } else {
    // Holds one line: a second message before a client is there replaces the first.
    pendingStatus_ = line;
  }
  if (services_.notifyDesktop) services_.notifyDesktop(title, message);
}

std::string IMEControllerContext::localized(std::string_view key) const {
  return services_.localize ? services_.localize(key) : localizedString(key);
}

void IMEControllerContext::speakDictationTranslation(const std::string& translation) {
  // The speaker is tested first, so settings are read only when there is something to speak with.
  if (!services_.speaker || !services_.settings->isSimultaneousInterpretationEnabled.get()) return;
  services_.speaker->speak(translation, services_.settings->translationTargetLanguage.get());
}

void IMEControllerContext::stopSpeech() {
  if (services_.speaker) services_.speaker->stop();
}

AudioPlayerManager& IMEControllerContext::audioPlayer() const {
  // Static, so the reference stays valid after the return; all contexts without a player share it.
  static SilentAudioPlayerManager silent;
  return services_.audioPlayer ? *services_.audioPlayer : silent;
}

void IMEControllerContext::ensureTranslationBridge() {
  if (hasTranslationBridge_) return;
  // Set before the call, so that creation runs at most once even if it leads back here.
  hasTranslationBridge_ = true;
  if (services_.createTranslationBridge) services_.createTranslationBridge();
}

// Starting again during a wait replaces the source and gives the new wait its full timeout.
void IMEControllerContext::beginAwaitingSelectionTranslation(std::string source) {
  viewModel().setLastSelectionTranslationSource(std::move(source));
  viewModel().setWaitingForSelectionTranslation(true);
  selectionTranslationDeadline_.reset();
  armSelectionTranslationExpiry();
}

void IMEControllerContext::endAwaitingSelectionTranslation() {
  // Can be called with no wait running: there is then no task to cancel, and the resets change
  // nothing.
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
  selectionTranslationExpiry_.reset();
  selectionTranslationDeadline_.reset();
  viewModel().setWaitingForSelectionTranslation(false);
}

// More than a query: it also brings the three parts of the wait back into step, ending a wait that
// is over and arming one that has no deadline.
bool IMEControllerContext::isAwaitingSelectionTranslation() {
  if (!viewModel().isWaitingForSelectionTranslation()) {
    // Ended by the composition model itself (a result, new typing, a reset).
    if (selectionTranslationDeadline_) endAwaitingSelectionTranslation();
    return false;
  }
  // The view model's flag can be up without a deadline here; the timeout then counts from this
  // first question.
  if (!selectionTranslationDeadline_) armSelectionTranslationExpiry();
  // The expiry may not have had its turn on the main queue yet.
  if (services_.mainQueue->clock()->uptime() >= *selectionTranslationDeadline_) {
    endAwaitingSelectionTranslation();
    return false;
  }
  return true;
}

void IMEControllerContext::armSelectionTranslationExpiry() {
  // An older task left running would end the new wait too early.
  if (selectionTranslationExpiry_) selectionTranslationExpiry_->cancel();
  MainQueue& mainQueue = *services_.mainQueue;
  // Uses the same timeout as the task below, so the deadline test and the task agree on when the
  // wait ends.
  selectionTranslationDeadline_ = mainQueue.clock()->uptime() + kSelectionTranslationTimeout;
  // Cancelled by the destructor, so `this` outlives it.
  selectionTranslationExpiry_ =
      mainQueue.postAfter(kSelectionTranslationTimeout, [this] { endAwaitingSelectionTranslation(); });
}

}  // namespace mivela
