// Construction and the typing operations of the composition model: append,
// space, backspace and reset.

#include "mivela/engine/KeyViewModel.h"

#include <stdexcept>

#include "mivela/platform/UnicodeText.h"
#include "CachingCandidatePresentationService.h"
#include "CandidatePresentationService.h"
#include "CompositionText.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/IdleTranslationIntegrationService.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {
namespace {

// Builds the composition model and handles the keys that edit it. Construction fills in missing
// services, and the model is then wired with callbacks that hold it weakly. Typing and backspace
// change currentInput_ and schedule a query whose answer arrives later, so these methods return
// before the list is up to date. Work for the query service goes through onQueryQueue, work on the
// composition through onMainQueue. reset raises queryGeneration_, so that answers to earlier
// queries count as stale when they arrive.
KeyViewModelServices withStandIns(KeyViewModelServices services) {
  if (!services.defaults || !services.mainQueue || !services.queryService) {
    throw std::invalid_argument("KeyViewModel needs the defaults, the main queue and a query service");
  }
  if (!services.translationService) {
    services.translationService = std::make_shared<IdleTranslationIntegrationService>(services.defaults);
  }
  if (!services.presentationService) {
    services.presentationService = std::make_shared<CachingCandidatePresentationService>(services.translationService);
  }
  if (!services.userBehaviorService) services.userBehaviorService = std::make_shared<IdleUserBehaviorService>();
  if (!services.englishFlags) services.englishFlags = std::make_shared<EnglishSegmenterFlags>();
  return services;
}

// Spaces and tabs (not line breaks) trimmed from both ends.
std::string trimmingSpacesAndTabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Blank text comes back empty, which captureContextBeforeInput takes as the start of a sentence.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

KeyViewModel::KeyViewModel(KeyViewModelServices services)
    : defaults_(services.defaults),
      mainQueue_(services.mainQueue),
      center_(services.center),
      queryService_(services.queryService),
      translationService_(services.translationService),
      presentationService_(services.presentationService),
      userBehaviorService_(services.userBehaviorService),
      speaker_(services.speaker),
      aiQuickPinyin_(services.aiQuickPinyin),
      segmentValidator_(services.segmentValidator),
      correctionEngine_(services.correctionEngine),
      syllableValidator_(services.syllableValidator),
      englishFlags_(services.englishFlags),
      isDatabaseReady_(services.isDatabaseReady),
      shapeCodes_(services.shapeCodes),
      queryQueue_(std::make_unique<SerialQueue>(std::string(kQueryQueueLabel))) {}

// The wiring waits until a shared_ptr owns the model. During construction weak_from_this gives an
// empty pointer, so callbacks bound there would never find the model.
std::shared_ptr<KeyViewModel> KeyViewModel::create(KeyViewModelServices services) {
  std::shared_ptr<KeyViewModel> model(new KeyViewModel(withStandIns(std::move(services))));
  model->applySettings();
  model->bindServiceCallbacks();
  model->observeSettingsNotifications();
  model->checkDatabaseReady();
  return model;
}

KeyViewModel::~KeyViewModel() {
  if (center_) {
    for (const auto& token : observers_) center_->removeObserver(token);
  }
  // Finishes the block that may be running and drops the rest before any
  // other member goes away; see onQueryQueue.
  queryQueue_.reset();
}

// Blocks run one at a time in the order queued, and callers build on that: a block queued before a
// query has taken effect by the time the query runs.
void KeyViewModel::onQueryQueue(std::function<void(KeyViewModel&)> work) {
  // The block never owns the model, so the model is never destroyed on the
  // query queue. A block that finds it alive may use it to the end: the
  // destructor joins the queue before any member goes away, and a block that
  // starts after the last owner let go sees the reference expired.
  queryQueue_->async([weak = weak_from_this(), model = this, work = std::move(work)] {
    if (!weak.expired()) work(*model);
  });
}

// Unlike onQueryQueue, the block owns the model while it runs. If the last other owner lets go
// meanwhile, the model is destroyed here, on the main thread.
void KeyViewModel::onMainQueue(std::function<void(KeyViewModel&)> work) {
  mainQueue_->post([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// With no callback set, the model counts as not waiting.
bool KeyViewModel::awaitsSelectionTranslation() const {
  return isAwaitingSelectionTranslation && isAwaitingSelectionTranslation();
}

bool KeyViewModel::isOnMainThread() const { return mainQueue_->isCurrentThread(); }

void KeyViewModel::bindServiceCallbacks() {
  // Weak because the model holds the service: a strong pointer stored in its callbacks would close
  // a cycle and keep both alive for good.
  const std::weak_ptr<KeyViewModel> weak = weak_from_this();
  translationService_->onCandidatesWithTranslationsUpdate = [weak](const std::vector<Candidate>& candidates,
                                                                   const TranslationLists&) {
    auto self = weak.lock();
    if (!self) return;
    // Publication reads the translations from the cache.
    self->pages_.setCandidates(candidates);
    self->publishCandidates();
  };
  translationService_->onAITranslationUpdate = [weak] {
    if (auto self = weak.lock()) self->publishCandidates();
  };
}

void KeyViewModel::checkDatabaseReady() {
  // Without a readiness check the database is taken as ready.
  if (!isDatabaseReady_ || isDatabaseReady_()) return;
  // Posted, because create calls this before its caller has the model and can set onDatabaseError.
  onMainQueue([](KeyViewModel& model) {
    if (model.onDatabaseError) model.onDatabaseError();
  });
}

// Confirmed words come first and raw letters last: with 你 confirmed and "hao" still typed, the
// result is "你hao".
std::string KeyViewModel::composedText() const {
  std::string text;
  for (const auto& candidate : confirmedCandidates_) text += candidate.text;
  for (const auto& segment : shapeSegments_) text += segment.text;
  return text + currentInput_;
}

void KeyViewModel::appendInput(std::string_view text) {
  if (awaitsSelectionTranslation()) {
    if (endAwaitingSelectionTranslation) endAwaitingSelectionTranslation();
    pages_.clearCandidates();
    if (onCandidatesUpdate) onCandidatesUpdate({});
  }
  if (!currentInput_.empty()) {
    currentInput_ += text;
  } else {
    // Reached while currentInput_ is empty: at the first letter, and again when backspace has
    // removed the letters behind confirmed words. The letters are shown at once here; later ones
    // wait for the query's result.
    captureContextBeforeInput();
    currentInput_ += text;
    showRawMarkedText();
  }
  scheduleQuery();
}

void KeyViewModel::captureContextBeforeInput() {
  std::string before;
  if (onRequestTextBeforeCursor) before = onRequestTextBeforeCursor().value_or("");
  inputContext_ = unicode_text::lastCharacters(before, 3);
  const auto trimmed = trimmingSpacesAndTabs(before);
  // Trimming first lets the test see the "." in "Done. " and not the space. A line break is not
  // trimmed, so it is itself the character tested.
  contextIsSentenceStart_ = trimmed.empty() || isSentenceTerminator(unicode_text::lastCharacters(trimmed, 1));
}

void KeyViewModel::showRawMarkedText() {
  if (!isOnMainThread()) return;
  const auto text = unicode_text::lowercased(composedText());
  if (!text.empty() && onMarkedTextUpdate) onMarkedTextUpdate(text, std::nullopt, {});
}

void KeyViewModel::handleSpace() {
  if (awaitsSelectionTranslation()) return;
  // reset runs before the output and sets liveInsertedCount_ to zero, so the space goes out with
  // no composition left.
  if (liveInsertedCount_ >= 1) {
    // The typed letters are already in the client: keep them, add the space.
    reset();
    if (onTextOutput) onTextOutput(" ");
  } else if (!currentInput_.empty() || !pages_.empty()) {
    // If the result for the typed letters is still out, selectCandidate stores the choice and
    // applyQueryResult carries it out.
    selectCandidate(pages_.highlightedIndex(), std::nullopt);
  } else if (onTextOutput) {
    onTextOutput(" ");
  }
}

// Returns false only when there is no input, no confirmed word and no list, so the caller learns
// that the key found nothing to delete here.
bool KeyViewModel::handleBackspace() {
  if (currentInput_.empty() && confirmedCandidates_.empty()) {
    if (pages_.empty()) return false;
    // A list without a composition, such as predictions: clear it.
    pages_.clearCandidates();
    translationService_->resetSession();
    if (onCandidatesUpdate) onCandidatesUpdate({});
    if (onCandidatesWithTranslationsUpdate) onCandidatesWithTranslationsUpdate({}, {});
    lastSelectedWord_.clear();
    if (onClearMarkedText) onClearMarkedText();
    return true;
  }
  if (currentInput_.empty()) {
    // Undo the last confirmation: its letters become the input again.
    currentInput_ = consumedInputs_.empty() ? std::string() : consumedInputs_.back();
    if (!consumedInputs_.empty()) consumedInputs_.pop_back();
    // At least one entry is left here, since the first branch returned when both the input and the
    // confirmed words were empty.
    confirmedCandidates_.pop_back();
    lastOperationIsLock_ = false;
    scheduleQuery();
    return true;
  }
  currentInput_ = unicode_text::droppingLastCharacter(currentInput_);
  // An empty input behind confirmed words keeps the composition open, so that the next backspace
  // can undo the last word.
  if (!currentInput_.empty() || !confirmedCandidates_.empty()) {
    scheduleQuery();
  } else {
    reset();
  }
  return true;
}

// Main-thread state is cleared at once, while the query-side state is cleared by queued blocks
// that run ahead of whatever is scheduled after this call. inputContext_ is left alone.
void KeyViewModel::reset() {
  if (endAwaitingSelectionTranslation) endAwaitingSelectionTranslation();
  aiQuickPinyinTask_.cancel();
  if (translationCheckTask_) translationCheckTask_->cancel();
  // applyQueryResult and deliverPredictions compare generations, so lists still on their way are
  // dropped.
  ++queryGeneration_;
  pendingSelectionIndex_.reset();
  onQueryQueue([](KeyViewModel& model) { model.queryService_->resetSession(); });

  currentInput_.clear();
  liveInsertedCount_ = 0;
  lastSuccessfulEnglishDisplayInput_.clear();
  pages_.reset();
  shapeSegments_.clear();
  confirmedCandidates_.clear();
  consumedInputs_.clear();
  lastOperationIsLock_ = false;
  lastSelectedWord_.clear();
  lastCommittedSourceText_.reset();

  onQueryQueue([](KeyViewModel& model) { model.presentationService_->clearSessionCaches(); });
  translationService_->resetSession();

  // The callbacks come last, so one that reads the model finds it already empty.
  if (onClearMarkedText) onClearMarkedText();
  if (onCandidatesUpdate) onCandidatesUpdate({});
  if (onCandidatesWithTranslationsUpdate) onCandidatesWithTranslationsUpdate({}, {});
}

// The candidate decides, but the space goes behind the whole text: "hello" becomes "hello ", while
// text that already ends in a space stays as it is.
std::string KeyViewModel::appendingEnglishSpace(std::string text, const Candidate& candidate) const {
  if (candidate.isEnglish && !text.empty() && text.back() != ' ' && candidate.pinyin != "emoji" &&
      candidate.pinyin != "symbols" && isEnglishSpaceInsertionEnabled_) {
    text += ' ';
  }
  return text;
}

}  // namespace mivela
