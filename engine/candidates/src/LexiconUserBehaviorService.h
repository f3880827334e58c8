#pragma once
// Learning from what the user commits, over the lexicon: each committed
// word is found or added in the lexicon, its frequency raised and its use
// counted in the user unigrams, a learning record kept (with a translation
// asked for when the word has no mapped partner yet), the phrase of a
// completed composition learnt as one word, and the words that follow the
// last characters before them counted as user bigrams. Callers stay on the
// main thread; every database step runs in commit order on the service's
// own serial queue "com.mivela.keyboard.userBehavior". Owned by the
// composition model (the programs' one, over the process's lexicon);
// create() it, so that queued work can hold it weakly.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/engine/UserBehaviorService.h"

namespace mivela {

class PinyinRepository;
class SerialQueue;

class LexiconUserBehaviorService final : public UserBehaviorService,
                                         public std::enable_shared_from_this<LexiconUserBehaviorService> {
 public:
  static constexpr std::string_view kQueueLabel = "com.mivela.keyboard.userBehavior";
  // Context keys are learnt only before words of at most this many characters.
  static constexpr std::size_t kMaxContextWordLength = 5;

  using SessionCandidate = std::pair<Candidate, std::shared_ptr<TranslationIntegrationService>>;

  // `repository` must outlive the service.
  static std::shared_ptr<LexiconUserBehaviorService> create(PinyinRepository& repository);
  ~LexiconUserBehaviorService() override;

  // UserBehaviorService (main thread). Emoji and symbol candidates are
  // never learnt.
  void appendSessionCandidate(const Candidate& candidate,
                              const std::shared_ptr<TranslationIntegrationService>& translation) override;
  void updateSelectionFrequency() override;
  void recordSelection(const std::string& text, const Candidate& candidate,
                       const std::shared_ptr<TranslationIntegrationService>& translation) override;
  // Counts `word` after the last two (and, from three characters of
  // context on, the last three) characters of `context`, when frequency
  // learning is on, the context has two characters or more and the word is
  // one to five CJK ideographs.
  void learnContext(const std::string& context, const std::string& word) override;

  // One learning step for a committed text and the candidate it came from
  // (the text differs from the candidate's when a translation was
  // committed). Learning queue only.
  void upsertLearningRecord(const std::string& text, const Candidate& candidate,
                            const std::shared_ptr<TranslationIntegrationService>& translation);

  // The candidates committed in the current composition (main thread).
  const std::vector<SessionCandidate>& sessionCandidates() const { return sessionCandidates_; }
  // Returns once every step queued so far has run. Not from the queue itself.
  void waitUntilIdle();

 private:
  explicit LexiconUserBehaviorService(PinyinRepository& repository);

  // Runs `work` on the learning queue while the service exists; the work
  // never keeps it alive.
  void enqueue(std::function<void(LexiconUserBehaviorService&)> work);

  PinyinRepository& repository_;
  // Main thread only.
  std::vector<SessionCandidate> sessionCandidates_;
  // Learning steps queued and not yet finished.
  std::atomic<int> pendingSteps_{0};
  // Joined first by the destructor, while the rest of the service exists.
  std::unique_ptr<SerialQueue> backgroundQueue_;
};

}  // namespace mivela
