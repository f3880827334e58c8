/*
 * Loads the details of a chosen word for display and saves or deletes words. Repository work goes
 * to a background queue and its results come back over the main queue to the callbacks; both hops
 * hold weak references, so work whose coordinator has gone is dropped. Showing a word resets the
 * currentViewing fields, and the delete methods read them later to decide what to remove. AI
 * expressions are requested beside the look-up, as one task that each new request replaces.
 */
#include "mivela/ime/WordDetailCoordinator.h"

#include <algorithm>
#include <cctype>

#include "mivela/ai/AIExpressionManager.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

using unicode_text::lowercased;

// What the English look-up found, with the viewing state that goes with it.
struct EnglishLookup {
  LearningRecord record;
  std::optional<std::int64_t> enId;
  bool isSub = false;
};

// Tries the sources from most to least exact: the row of the given id, the sub-entry under that
// id, a search by text, then a placeholder. With id 7 on a row for "apple", the text "Apple"
// matches at once, while "apples" goes on to the sub-entry.
EnglishLookup lookUpEnglish(PinyinRepository& repository, const std::string& text,
                            std::optional<std::int64_t> id) {
  const std::string lower = lowercased(text);
  if (id) {
    // The candidate's own row, when its record carries this very word (a
    // plural or other form on that row is not the word asked for).
    const auto records = repository.fetchLearningRecords(*id);
    if (!records.empty() && lowercased(records.front().englishWord) == lower) {
      return {.record = records.front(), .enId = id, .isSub = false};
    }
    // isSub matters later: deleteEnglishWord uses it to delete the sub-entry instead of the main
    // word with the same id.
    if (const auto sub = repository.fetchSubEnglishEntry(*id); sub && lowercased(sub->englishWord) == lower) {
      return {.record = *sub, .enId = id, .isSub = true};
    }
  }
  // The id now comes from the record found, not from the candidate, whose row did not match.
  if (const auto record = repository.fetchLearningRecord(text)) {
    return {.record = *record, .enId = record->enId, .isSub = false};
  }
  // A word stored nowhere still gives the card something to show. Without an id, deleteEnglishWord
  // does nothing for it.
  return {.record = WordDetailCoordinator::placeholderRecord(text), .enId = std::nullopt, .isSub = false};
}

}  // namespace

WordDetailCoordinator::WordDetailCoordinator(WordDetailCoordinatorServices services)
    : services_(std::move(services)), queue_(std::make_unique<SerialQueue>("com.mivela.keyboard.wordDetail")) {}

WordDetailCoordinator::~WordDetailCoordinator() = default;

// weak_from_this gives an empty pointer unless a shared_ptr owns the object, and then all queued
// work would be skipped without a word. Instances therefore have to be made here.
std::shared_ptr<WordDetailCoordinator> WordDetailCoordinator::create(WordDetailCoordinatorServices services) {
  return std::shared_ptr<WordDetailCoordinator>(new WordDetailCoordinator(std::move(services)));
}

LearningRecord WordDetailCoordinator::placeholderRecord(const std::string& text) {
  LearningRecord record;
  record.englishWord = text;
  record.categoryType = std::string(kPlaceholderCategory);
  return record;
}

// A missing setting and "auto" both give "en"; another stored value, such as "fr", is returned
// unchanged.
std::string WordDetailCoordinator::targetLanguage() const {
  const auto stored = services_.sharedDefaults->stringForKey(kTargetLanguageKey);
  if (!stored || *stored == "auto") return "en";
  return *stored;
}

// The lock holds the coordinator for as long as the work runs, so the reference passed to it stays
// valid. Work reached after the last owner has let go is skipped.
void WordDetailCoordinator::inBackground(std::function<void(WordDetailCoordinator&)> work) {
  std::weak_ptr<WordDetailCoordinator> weak = weak_from_this();
  queue_->async([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

// The counterpart of inBackground: the currentViewing fields and callbacks are touched from here,
// not from the background queue.
void WordDetailCoordinator::onMain(std::function<void(WordDetailCoordinator&)> work) {
  std::weak_ptr<WordDetailCoordinator> weak = weak_from_this();
  services_.mainQueue->post([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void WordDetailCoordinator::reportAIState(const AIExpressionState& state) {
  if (onAIStateChanged) onAIStateChanged(state);
}

// All four viewing fields are cleared before the branch, so a delete cannot hit the word shown
// before.
void WordDetailCoordinator::showDetail(const Candidate& candidate, const std::string& text) {
  const bool english = isEnglishText(text);
  currentViewingEnId_.reset();
  currentViewingCnId_.reset();
  currentViewingCnText_.reset();
  currentViewingIsSub_ = false;
  // The candidate's id is only a hint for an English word. currentViewingEnId_ stays empty until
  // the look-up has settled which row really holds the text.
  if (english) {
    loadEnglishDetail(text, candidate.id);
    return;
  }
  currentViewingCnId_ = candidate.id;
  currentViewingCnText_ = text;
  loadChineseDetail(text);
}

void WordDetailCoordinator::loadEnglishDetail(const std::string& text, std::optional<std::int64_t> id) {
  requestAIExpression(text, true, false);
  // The raw pointer is copied into the queued work, so the repository has to outlive whatever is
  // still queued.
  PinyinRepository* repository = services_.repository;
  inBackground([repository, text, id](WordDetailCoordinator& self) {
    EnglishLookup found = lookUpEnglish(*repository, text, id);
    self.onMain([found = std::move(found)](WordDetailCoordinator& self) {
      // The id and isSub are set just before the callback, in the same main-queue step, so a
      // delete made from the handler acts on the record it was given.
      self.currentViewingEnId_ = found.enId;
      self.currentViewingIsSub_ = found.isSub;
      if (self.onWordDetailDataReady) self.onWordDetailDataReady(found.record);
    });
  });
}

void WordDetailCoordinator::loadChineseDetail(const std::string& text) {
  requestAIExpression(text, false, false);
  PinyinRepository* repository = services_.repository;
  inBackground([repository, text](WordDetailCoordinator& self) {
    auto records = repository->searchLearningRecords(text);
    // Only the first kMaxChineseRecords are kept. An empty result is delivered too, so the card
    // hears that nothing was found.
    if (records.size() > kMaxChineseRecords) records.resize(kMaxChineseRecords);
    self.onMain([records = std::move(records)](WordDetailCoordinator& self) {
      if (self.onChineseWordDetailDataReady) self.onChineseWordDetailDataReady(records);
    });
  });
}

// Without an id nothing happens, not even a callback. An id below 1 names no stored row, so the
// callback comes at once; for a real id it comes only after a successful deletion.
void WordDetailCoordinator::deleteEnglishWord() {
  if (!currentViewingEnId_) return;
  const std::int64_t id = *currentViewingEnId_;
  if (id < 1) {
    if (onWordDeleted) onWordDeleted();
    return;
  }
  // Copied now, because another showDetail may change the field before the background work runs.
  const bool isSub = currentViewingIsSub_;
  PinyinRepository* repository = services_.repository;
  inBackground([repository, id, isSub](WordDetailCoordinator& self) {
    const bool deleted = isSub ? repository->deleteSubEnglishEntry(id) : repository->deleteEnglishWord(id);
    if (!deleted) return;
    self.onMain([](WordDetailCoordinator& self) {
      if (self.onWordDeleted) self.onWordDeleted();
    });
  });
}

// Deletes by id when the candidate had one, otherwise by the text on show. A failed deletion by id
// is not reported and the card stays.
void WordDetailCoordinator::deleteChineseWord() {
  PinyinRepository* repository = services_.repository;
  if (!currentViewingCnId_) {
    if (!currentViewingCnText_ || currentViewingCnText_->empty()) return;
    inBackground([repository, text = *currentViewingCnText_](WordDetailCoordinator& self) {
      repository->deleteChineseWordByText(text);
      // The card goes whatever the deletion found: a word without an id may
      // not be stored at all.
      self.onMain([](WordDetailCoordinator& self) {
        if (self.onChineseWordDeleted) self.onChineseWordDeleted();
      });
    });
    return;
  }
  const std::int64_t id = *currentViewingCnId_;
  if (id < 1) {
    if (onChineseWordDeleted) onChineseWordDeleted();
    return;
  }
  inBackground([repository, id](WordDetailCoordinator& self) {
    if (!repository->deleteChineseWord(id)) return;
    self.onMain([](WordDetailCoordinator& self) {
      if (self.onChineseWordDeleted) self.onChineseWordDeleted();
    });
  });
}

// The earlier task is cancelled first, even when the new request ends early. Without an API key or
// the local model, only an explicit request reports failure; one made by opening a card reports
// none.
void WordDetailCoordinator::requestAIExpression(const std::string& text, bool isEnglish, bool explicitRequest) {
  cancelAIExpression();
  if (text.empty()) {
    reportAIState(AIExpressionState::none());
    return;
  }
  const AICustomConfig config = services_.loadConfig ? services_.loadConfig() : AICustomConfig{};
  const bool available = !config.apiKey.empty() || services_.sharedDefaults->boolForKey(kUseLocalModelKey);
  if (!available) {
    reportAIState(explicitRequest ? AIExpressionState::failed() : AIExpressionState::none());
    return;
  }
  // Reported before the request starts, so that even an immediate answer comes after the loading
  // state and is not overwritten by it.
  reportAIState(AIExpressionState::loading());
  std::weak_ptr<WordDetailCoordinator> weak = weak_from_this();
  aiExpressionTask_ = services_.expressions->requestExpressions(
      text, isEnglish, targetLanguage(), config, [weak](std::optional<std::vector<LearningRecord>> records) {
        auto self = weak.lock();
        if (!self) return;
        // No list and an empty list both count as failure, so a ready state has at least one
        // record.
        if (records && !records->empty()) {
          self->reportAIState(AIExpressionState::ready(std::move(*records)));
        } else {
          self->reportAIState(AIExpressionState::failed());
        }
      });
}

void WordDetailCoordinator::cancelAIExpression() {
  if (aiExpressionTask_) aiExpressionTask_->cancel();
}

// The word's kind is settled once and then picks the insert, the side of the learning record and
// the favourite mark. No callback reports the outcome.
void WordDetailCoordinator::saveWord(const std::string& word, bool favorite) {
  const bool english = isEnglishText(word);
  PinyinRepository* repository = services_.repository;
  inBackground([repository, word, favorite, english](WordDetailCoordinator&) {
    const std::int64_t id = english ? repository->insertEnglishWord(word) : repository->insertChineseWord(word, "");
    // An id below 1 means that no row came of the insert, so there is nothing to attach a learning
    // record to.
    if (id < 1) return;
    if (english) {
      // The Chinese id comes first and the English one second: English id 12 gives (nullopt, 12),
      // Chinese id 12 gives (12, nullopt).
      repository->upsertLearningRecord(std::nullopt, id);
    } else {
      repository->upsertLearningRecord(id, std::nullopt);
    }
    if (favorite) repository->markFavorite(id, english);
  });
}

}  // namespace mivela
