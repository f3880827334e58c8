/*
 * Lets a test drive a KeyViewModel key by key and read back all it told its surroundings. The
 * harness owns the services, the queues and the model: typed letters go to the scripted service on
 * the query queue, results return through the main queue, and the callbacks connected in bind()
 * write them to the log. Scripts have to be in place before the letters that need them are typed,
 * as the maps have no lock. While queries are held, a test may pump the main queue but must
 * release them before it settles.
 */
#pragma once
// A composition model over test doubles: a scripted query service that can
// hold a query open, recording translation, learning and speech services,
// defaults in a temporary folder, and a main queue that the test pumps on a
// manual clock. Nothing sleeps: settle() flushes the query queue and pumps
// the main queue until both are idle.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CachingCandidatePresentationService.h"
#include "mivela/engine/AIQuickPinyin.h"
#include "mivela/engine/CandidateSpeaker.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/CandidatePrint.h"
#include "support/CandidateTexts.h"
#include "support/TempDir.h"

namespace mivela::test {

// The matched length is how many typed letters the candidate uses up: 2 for "ni", so choosing it
// in "nihao" leaves "hao".
inline Candidate chinese(std::string text, std::string pinyin, std::int64_t matchedLength = 0) {
  return Candidate{.text = std::move(text), .pinyin = std::move(pinyin), .matchedLength = matchedLength};
}

inline Candidate english(std::string text, std::optional<std::string> pinyin = std::nullopt) {
  // Taken before the text is moved into the candidate; afterwards the text could already be empty.
  auto spelled = pinyin.value_or(text);
  return Candidate{.text = std::move(text), .pinyin = std::move(spelled), .isEnglish = true};
}

// Answers each input from a script; can hold every query until released.
class ScriptedQueryService final : public InputQueryService {
 public:
  // What one query was given, including the context tail and emoji switch that it reads from the
  // service and not from its arguments.
  struct Call {
    std::string input;
    std::optional<std::string> hint;
    std::string contextTail;
    bool isEmojiEnabled = false;
  };

  // Query queue reads, test writes before typing.
  std::map<std::string, std::vector<Candidate>> results;
  // Readings are looked up by the whole input. An input without an entry still gets one reading,
  // with no segments in it.
  std::map<std::string, std::vector<PinyinSegment>> segments;
  bool englishMode = false;
  // Pinyin the query of an input asks an AI conversion for.
  std::map<std::string, std::string> aiPinyin;
  // The exact-pinyin and English matches the query of an input reports.
  std::map<std::string, CandidateList> exactMatches;
  std::map<std::string, CandidateList> englishMatches;
  // Predictions after a commit; empty: none.
  std::function<CandidateList(const std::string&, std::string_view, InputMode)> predict;
  std::function<std::vector<Candidate>(const std::string&, std::int64_t)> associations;

  void setScheme(DoublePinyinScheme scheme) override {
    std::lock_guard guard(mutex_);
    schemes_.push_back(scheme);
  }
  // Returns the letters unchanged, so scripts can be keyed by what the test types.
  std::string convertDoublePinyin(std::string_view input) override { return std::string(input); }
  std::vector<PinyinSegmentationResult> segment(std::string_view input) override {
    // Empty input has no reading at all, unlike unknown input, which has an empty one.
    if (input.empty()) return {};
    PinyinSegmentationResult reading;
    const auto found = segments.find(std::string(input));
    if (found != segments.end()) reading.segments = found->second;
    return {reading};
  }
  // The call is recorded and counted before it blocks, so a test can see that a query has started
  // while it is held. The optional parts of the result stay unset unless the script has an entry
  // for the input, which is how "no match" differs from an empty match.
  CandidateQueryResult queryCandidates(std::string_view input, const std::vector<PinyinSegmentationResult>&,
                                       InputMode, const std::optional<std::string>& hint,
                                       std::optional<std::string_view>) override {
    std::unique_lock lock(mutex_);
    calls_.push_back(Call{std::string(input), hint, contextTail(), switches.isEmojiEnabled});
    ++entered_;
    changed_.notify_all();
    // Waiting gives up the mutex, so the test thread can still read the calls or release the
    // query. The condition is checked again on each wake-up because the same variable also signals
    // started queries.
    changed_.wait(lock, [this] { return !held_; });
    lock.unlock();
    // A lookup that does not insert: an input without a script gives an empty candidate list and
    // leaves the map as it was.
    const auto found = results.find(std::string(input));
    CandidateQueryResult result{.candidates = found == results.end() ? std::vector<Candidate>{} : found->second,
                                .translations = std::nullopt};
    if (const auto ai = aiPinyin.find(std::string(input)); ai != aiPinyin.end()) {
      result.needsAIQuickPinyinLookup = ai->second;
    }
    if (const auto exact = exactMatches.find(std::string(input)); exact != exactMatches.end()) {
      result.exactPinyinMatch = exact->second;
    }
    if (const auto words = englishMatches.find(std::string(input)); words != englishMatches.end()) {
      result.englishMatch = words->second;
    }
    return result;
  }
  CandidateList predictNextWords(const std::string& word, std::string_view context, InputMode mode) override {
    // The function is tested first, since calling an empty std::function throws.
    return predict ? predict(word, context, mode) : CandidateList{};
  }
  std::vector<Candidate> englishAssociations(const std::string& word, std::int64_t limit) override {
    return associations ? associations(word, limit) : std::vector<Candidate>{};
  }
  void resetSession() override {
    std::lock_guard guard(mutex_);
    ++resetSessions_;
  }
  bool isEnglishMode() const override { return englishMode; }
  bool englishLikeness(std::string_view) override { return false; }

  // Queries block from now until release().
  void hold() {
    std::lock_guard guard(mutex_);
    // Affects queries that have yet to reach the wait; one that has passed it finishes normally.
    held_ = true;
  }
  void release() {
    std::lock_guard guard(mutex_);
    held_ = false;
    // Wakes every waiter, as blocked queries and a waiting test share the variable.
    changed_.notify_all();
  }
  // Waits until `count` queries have started in all.
  void waitForQueries(int count) {
    std::unique_lock lock(mutex_);
    // There is no time limit, so the count must be one that the letters typed so far can reach. It
    // covers the service's whole life and is not reset between compositions.
    changed_.wait(lock, [&] { return entered_ >= count; });
  }

  std::vector<Call> calls() const {
    std::lock_guard guard(mutex_);
    // Returns a copy made under the lock, which stays valid while later queries add to the
    // original.
    return calls_;
  }
  std::vector<std::string> inputs() const {
    std::vector<std::string> result;
    // Goes through calls() without locking here, because that method takes the mutex itself and a
    // std::mutex must not be locked twice by one thread.
    for (const auto& call : calls()) result.push_back(call.input);
    return result;
  }
  std::vector<DoublePinyinScheme> schemes() const {
    std::lock_guard guard(mutex_);
    return schemes_;
  }
  int resetSessions() const {
    std::lock_guard guard(mutex_);
    return resetSessions_;
  }

 private:
  // Mutable so that the const readers can lock it. It guards the members below, not the public
  // scripts.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int entered_ = 0;
  std::vector<Call> calls_;
  std::vector<DoublePinyinScheme> schemes_;
  int resetSessions_ = 0;
};

// Main thread only, like the service it stands for.
class RecordingTranslationService final : public TranslationIntegrationService {
 public:
  void translateCandidates(const std::vector<Candidate>& candidates) override {
    // One entry per request, holding the texts only. No translation is ever delivered, so a test
    // that needs one puts it into the cache or a scripted match.
    requests.push_back(textsOf(candidates));
  }
  void loadLanguageSettings() override { ++languageLoads; }
  void translateForLearningRecord(const std::string&, PinyinRepository&, LearningQueueRunner) override {}

  std::vector<std::vector<std::string>> requests;
  int languageLoads = 0;
  int sessionResets = 0;

 protected:
  // Counts the resets that the base class passes on to its subclass.
  void resetPendingWork() override { ++sessionResets; }
};

class RecordingUserBehavior final : public UserBehaviorService {
 public:
  void appendSessionCandidate(const Candidate& candidate,
                              const std::shared_ptr<TranslationIntegrationService>&) override {
    session.push_back(candidate.text);
  }
  void updateSelectionFrequency() override { ++completions; }
  void recordSelection(const std::string& text, const Candidate&,
                       const std::shared_ptr<TranslationIntegrationService>&) override {
    recorded.push_back(text);
  }
  void learnContext(const std::string& context, const std::string& word) override {
    // Context and word are joined into one string such as "a>b", so that a test can compare pairs
    // directly.
    contexts.push_back(context + ">" + word);
  }

  std::vector<std::string> session;
  std::vector<std::string> recorded;
  std::vector<std::string> contexts;
  int completions = 0;
};

class RecordingSpeaker final : public CandidateSpeaker {
 public:
  void speak(const std::string& text, const std::string& languageCode) override {
    // Recorded in the form text@language, one entry per call.
    spoken.push_back(text + "@" + languageCode);
  }
  std::vector<std::string> spoken;
};

// What the model told the controller, in order.
struct CallbackLog {
  struct Marked {
    std::string text;
    std::optional<MarkedTextRange> selection;
    std::vector<MarkedTextRange> highlights;
  };
  std::vector<Marked> marked;
  std::vector<std::vector<std::string>> lists;  // both list callbacks
  // Filled by only one of the two list callbacks, so its positions need not line up with those of
  // the lists above.
  std::vector<TranslationLists> translationLists;
  std::vector<std::string> output;
  int clears = 0;
  int databaseErrors = 0;
};

// The order of the members matters: each is built from those above it, such as the defaults from
// the folder, the main queue from the clock and the presentation from the translation service. The
// callbacks keep a pointer to the harness, so it has to stay in place while the model lives.
class KeyViewModelHarness {
 public:
  explicit KeyViewModelHarness(bool create = true) {
    // Done before the model exists, so that whatever is posted during creation already has its
    // thread.
    mainQueue.bindToCurrentThread();
    // Passing false leaves the model null, for tests that call build() with their own database
    // check.
    if (create) build();
  }
  ~KeyViewModelHarness() {
    // Destroying the model waits for its query queue, so a query still held by a failed test would
    // block the teardown forever.
    if (queries) queries->release();
    model.reset();
    // Runs what the model left on the main queue while the harness members it may touch still
    // exist.
    mainQueue.pump();
  }

  void build(std::function<bool()> isDatabaseReady = nullptr) {
    model = KeyViewModel::create(KeyViewModelServices{
        .defaults = defaults,
        .mainQueue = &mainQueue,
        .center = &center,
        .queryService = queries,
        .translationService = translation,
        .presentationService = presentation,
        .userBehaviorService = behavior,
        .speaker = speaker,
        .aiQuickPinyin = aiQuickPinyin,
        .syllableValidator = syllables,
        .englishFlags = englishFlags,
        .isDatabaseReady = std::move(isDatabaseReady),
    });
    // Only after creation is there a model to connect, so the callbacks see posted events but
    // nothing that happens inside create().
    bind();
  }

  void bind() {
    model->onMarkedTextUpdate = [this](const std::string& text, const std::optional<MarkedTextRange>& selection,
                                       const std::vector<MarkedTextRange>& highlights) {
      log.marked.push_back({text, selection, highlights});
    };
    // Both list callbacks add to the same log, so a test can follow the published lists without
    // knowing which callback was used.
    model->onCandidatesUpdate = [this](const std::vector<Candidate>& list) { log.lists.push_back(textsOf(list)); };
    model->onCandidatesWithTranslationsUpdate = [this](const std::vector<Candidate>& list,
                                                       const TranslationLists& translations) {
      log.lists.push_back(textsOf(list));
      log.translationLists.push_back(translations);
    };
    model->onTextOutput = [this](const std::string& text) { log.output.push_back(text); };
    // Read at the moment of the request, so a test can change the text between compositions
    // without binding again.
    model->onRequestTextBeforeCursor = [this] { return textBeforeCursor; };
    model->onClearMarkedText = [this] { ++log.clears; };
    model->onDatabaseError = [this] { ++log.databaseErrors; };
    // The wait an input controller would keep.
    model->isAwaitingSelectionTranslation = [this] { return awaitingSelectionTranslation; };
    model->endAwaitingSelectionTranslation = [this] { awaitingSelectionTranslation = false; };
  }

  // Flushes the query queue and pumps the main queue until neither has work.
  void settle() {
    // A finished query may post to the main queue, and that work may start new queries, so
    // flushing and pumping alternate. Only a round whose pump finds nothing ends the loop. The
    // limit stops work that keeps reposting itself, but not a held query, on which the flush would
    // block.
    for (int round = 0; round < 50; ++round) {
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
    // Fails the test but returns only from this method; the caller's next lines still run.
    FAIL() << "the queues did not settle";
  }

  void type(std::string_view letters) {
    // Sends one byte per key, so the letters must be ASCII. No queue is pumped in between, which
    // makes this the same as typing faster than the results arrive.
    for (std::size_t i = 0; i < letters.size(); ++i) model->appendInput(letters.substr(i, 1));
  }

  // What the model holds now, as opposed to the log, which tells what it has published.
  std::vector<std::string> shown() const { return textsOf(model->displayedCandidates()); }

  bool awaitingSelectionTranslation = false;
  TempDir dir;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir / "defaults.sqlite");
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Delays run on the manual clock, so a delayed task becomes due only when the test advances it.
  MainQueue mainQueue{clock};
  NotificationCenter center{&mainQueue};
  std::shared_ptr<ScriptedQueryService> queries = std::make_shared<ScriptedQueryService>();
  std::shared_ptr<RecordingTranslationService> translation = std::make_shared<RecordingTranslationService>();
  std::shared_ptr<CachingCandidatePresentationService> presentation =
      std::make_shared<CachingCandidatePresentationService>(translation);
  std::shared_ptr<RecordingUserBehavior> behavior = std::make_shared<RecordingUserBehavior>();
  std::shared_ptr<RecordingSpeaker> speaker = std::make_shared<RecordingSpeaker>();
  std::shared_ptr<AIQuickPinyin> aiQuickPinyin;  // null: no AI candidate
  // A small fixed set of syllables. It has "xi", "an" and "xian", so the letters "xian" can be
  // read in two ways.
  std::shared_ptr<const PinyinValidator> syllables = std::make_shared<const PinyinValidator>(
      PinyinValidator::withSyllables({"ni", "hao", "an", "xi", "xian", "zai", "men", "wo"}));
  std::shared_ptr<EnglishSegmenterFlags> englishFlags = std::make_shared<EnglishSegmenterFlags>();
  // Without a value there is no text before the cursor, which the model takes as a sentence start.
  std::optional<std::string> textBeforeCursor;
  CallbackLog log;
  // Null until build() has run, and again once a test lets go of the model; settle(), type() and
  // shown() need it to be set.
  std::shared_ptr<KeyViewModel> model;
};

}  // namespace mivela::test
