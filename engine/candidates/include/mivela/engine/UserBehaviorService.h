#pragma once
// Learning from what the user commits: frequencies, user n-grams and
// learning records. Callers stay on the main thread; implementations run
// the database work on their own serial queue. Owned by the composition
// model; the input-method controller also calls it.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/core/Candidate.h"

namespace mivela {

class TranslationIntegrationService;

// True when the whole text is ASCII letters, digits, white space and the
// characters - . ' , ! ? ( ); false for the empty text. Any thread.
bool isEnglishText(std::string_view text);

class UserBehaviorService {
 public:
  UserBehaviorService() = default;
  virtual ~UserBehaviorService() = default;
  UserBehaviorService(const UserBehaviorService&) = delete;
  UserBehaviorService& operator=(const UserBehaviorService&) = delete;

  // Frequency, unigram and bigram learning; learning records and their
  // translation requests. Written on the main thread by the settings
  // snapshot, read on the learning queue.
  bool isSelectionFrequencyEnabled() const { return selectionFrequency_.load(std::memory_order_acquire); }
  void setSelectionFrequencyEnabled(bool enabled) { selectionFrequency_.store(enabled, std::memory_order_release); }
  bool isSelectionRecordEnabled() const { return selectionRecord_.load(std::memory_order_acquire); }
  void setSelectionRecordEnabled(bool enabled) { selectionRecord_.store(enabled, std::memory_order_release); }

  // A candidate committed on the Chinese layer of the pinyin path joins the
  // words learnt when the composition completes.
  virtual void appendSessionCandidate(const Candidate& candidate,
                                      const std::shared_ptr<TranslationIntegrationService>& translation) = 0;
  // The composition completed: learn its words and forget them.
  virtual void updateSelectionFrequency() = 0;
  // A translation (or a shape-mode English word) was committed in place of
  // the candidate.
  virtual void recordSelection(const std::string& text, const Candidate& candidate,
                               const std::shared_ptr<TranslationIntegrationService>& translation) = 0;
  // The word follows `context`, the ideographs before it.
  virtual void learnContext(const std::string& context, const std::string& word) = 0;

 private:
  std::atomic<bool> selectionFrequency_{false};
  std::atomic<bool> selectionRecord_{false};
};

// Learns nothing; stands in until the learning service is wired.
class IdleUserBehaviorService final : public UserBehaviorService {
 public:
  void appendSessionCandidate(const Candidate&, const std::shared_ptr<TranslationIntegrationService>&) override {}
  void updateSelectionFrequency() override {}
  void recordSelection(const std::string&, const Candidate&,
                       const std::shared_ptr<TranslationIntegrationService>&) override {}
  void learnContext(const std::string&, const std::string&) override {}
};

}  // namespace mivela
