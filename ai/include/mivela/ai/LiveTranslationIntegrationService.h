#pragma once
// The translation service of the programs: it translates the leading
// candidates (debounced, at most three, each text once while cached), a
// selected or dictated text, and the word of a learning record, through the
// cloud provider when the cloud path is on, else through the system
// translation bridge; and it asks the AI for one supplement translation of a
// sentence-like text. A text is asked for once: a cloud request the same as
// one under way waits for that one's reply, and a translation already back
// is taken from the cache (which a change of the target language empties).
// Owned by the composition model. Main thread, except mergeTranslations (any
// thread) and translateForLearningRecord (the learning queue).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mivela/core/TranslationCustomConfig.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

class CustomTranslationManager;
class MainQueue;
class SharedUserDefaults;
class TranslationServiceViewModel;
class UserDefaults;
class WorkItem;

struct LiveTranslationIntegrationServiceOptions {
  // Required: the shared suite, the main queue and the cloud client.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  MainQueue* mainQueue = nullptr;
  CustomTranslationManager* cloud = nullptr;
  // The stored translation configuration, read afresh for every request;
  // required.
  std::function<TranslationCustomConfig()> loadConfig = nullptr;
  // Delivers "translationSettingsDidChange"; null: no observer.
  NotificationCenter* center = nullptr;
  // Clears dismissed engine tips after a reply; null: left alone.
  SharedUserDefaults* sharedDefaults = nullptr;
  // The AI supplement: whether the cloud AI provider has a key, and one
  // translation (text, source, target) whose completion runs on the main
  // queue with the result or nothing after an error. Null `aiTranslate`:
  // no supplement is ever requested.
  std::function<bool()> aiHasKey = nullptr;
  std::function<void(const std::string&, const std::string&, const std::string&,
                     std::function<void(std::optional<std::string>)>)>
      aiTranslate = nullptr;
};

class LiveTranslationIntegrationService final : public TranslationIntegrationService,
                                                public std::enable_shared_from_this<LiveTranslationIntegrationService> {
 public:
  static constexpr std::size_t kMaxCacheEntries = 2000;
  static constexpr std::chrono::milliseconds kDebounceInterval{300};
  static constexpr std::chrono::milliseconds kSystemDebounceInterval{200};
  static constexpr std::chrono::milliseconds kAISupplementDelay{300};
  static constexpr std::string_view kSettingsDidChange = "translationSettingsDidChange";

  // Loads the language settings and observes their changes.
  static std::shared_ptr<LiveTranslationIntegrationService> create(LiveTranslationIntegrationServiceOptions options);
  ~LiveTranslationIntegrationService() override;

  // The system path; none: the system path sends nothing.
  void setTranslationViewModel(std::shared_ptr<TranslationServiceViewModel> viewModel);

  void translateCandidates(const std::vector<Candidate>& candidates) override;
  void loadLanguageSettings() override;
  void translateForLearningRecord(const std::string& word, PinyinRepository& repository,
                                  LearningQueueRunner onLearningQueue) override;
  void translateText(const std::string& text) override;
  // Forgets failures, the request in flight and the pending AI supplement;
  // the cache stays.
  void resetSession() override;

  // (source, target) language codes for a text; never one language into
  // itself or one Chinese script into the other.
  std::pair<std::string, std::string> languagePair(const std::string& text) const;
  std::optional<std::string> targetLanguageCode() const;

  // AI supplement of a sentence-like text after `delay`.
  void scheduleAISupplement(const std::string& text, std::chrono::milliseconds delay);
  static bool isSentence(const std::string& text);
  // The ideographic characters of the text, in order.
  static std::string ideographs(const std::string& text);

  // Texts whose last batch gave no translation, to be requested again.
  const std::set<std::string>& translationFailedTexts() const { return translationFailedTexts_; }

 protected:
  void resetPendingWork() override;

 private:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  using Continuation = std::function<void()>;

  explicit LiveTranslationIntegrationService(LiveTranslationIntegrationServiceOptions options);
  void observeSettings();
  void forgetFailuresWhenConfigurationChanged(const TranslationCustomConfig& config);

  // Step B's choice of texts to send, without changing anything.
  std::vector<std::string> textsToSend(const std::vector<Candidate>& candidates) const;
  void scheduleBatch(std::vector<std::string> texts, std::vector<Candidate> candidates, std::uint64_t requestID);
  void runBatch(const std::vector<std::string>& texts, const std::vector<Candidate>& candidates,
                std::uint64_t requestID, const TranslationCustomConfig& config);
  void send(const std::vector<std::string>& texts, const TranslationCustomConfig& config,
            std::function<void(Pairs)> completion);
  void finishCloudRequest(const std::string& key, const Pairs& pairs);
  // Adds a translation to the source text's cached list, as a batch reply
  // does; true when it was new. A blank translation or one that repeats
  // the source is no translation and is left out.
  bool cacheTranslation(const std::string& source, const std::string& translation);
  // The first cached translation of the text, if any.
  std::optional<std::string> cachedTranslation(const std::string& text) const;
  void processBatchResult(const Pairs& pairs, std::uint64_t requestID, const std::vector<std::string>& texts,
                          const std::vector<Candidate>& candidates, const Continuation& continuation);
  void deliverCandidates(const std::vector<Candidate>& candidates);
  void runAISupplement(const std::string& text);
  void applyAISupplement(const std::string& text, const std::string& result);
  static void storeLearningPair(const std::string& word, const std::string& translation, PinyinRepository& repository);

  const LiveTranslationIntegrationServiceOptions options_;
  std::shared_ptr<TranslationServiceViewModel> translationViewModel_;
  std::set<std::string> translationFailedTexts_;
  std::optional<std::uint64_t> currentRequestID_;
  std::uint64_t lastRequestID_ = 0;
  std::shared_ptr<WorkItem> debounceTimer_;
  // The texts of the newest batch while it waits or is unanswered, and the
  // replies still due; a repeated request for the same texts leaves it be.
  std::vector<std::string> pendingBatchTexts_;
  int outstandingReplies_ = 0;
  std::shared_ptr<WorkItem> aiTranslationWorkItem_;
  std::optional<std::string> aiTranslationText_;
  NotificationCenter::ObserverToken settingsObserver_;
  // A digest of the configuration that decides whether a text can be
  // translated; a change forgets every failure.
  std::optional<std::string> configurationDigest_;
  // The cloud requests under way, by what they ask (configuration,
  // languages, texts), with the completions waiting for each reply.
  std::map<std::string, std::vector<std::function<void(Pairs)>>> cloudRequestsInFlight_;
  // The target language and Chinese script the cached translations are in.
  std::optional<std::string> cachedLanguages_;

  // Guarded by languageLock_: read by the learning queue too.
  mutable std::mutex languageLock_;
  std::optional<std::string> targetLanguageCode_;
};

}  // namespace mivela
