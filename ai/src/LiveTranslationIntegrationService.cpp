/*
 * Decides which texts need translating, sends them to the cloud client or the system bridge, and
 * caches what comes back. Candidates take the path translateCandidates, scheduleBatch, runBatch,
 * send, processBatchResult; single texts and learning records call send directly. A request ID
 * ties each batch to the latest call, so late replies are dropped. In the cache a missing entry
 * means not asked, and an empty list means the text failed. Longer texts may also get a separate
 * AI translation, which is matched by its text instead of an ID.
 */
#include "mivela/ai/LiveTranslationIntegrationService.h"

#include <algorithm>
#include <stdexcept>

#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

bool startsWithZh(const std::string& code) { return code.rfind("zh", 0) == 0; }

// The pinyin field doubles as a type marker for candidates that have no reading.
bool isEmojiOrSymbol(const Candidate& candidate) {
  return candidate.pinyin == "emoji" || candidate.pinyin == "symbols";
}

// A control character between the fields keeps different combinations apart: "ab" with "c" and "a"
// with "bc" would otherwise join to the same key.
constexpr char kSeparator = '\x1f';

// What of the configuration decides where a request goes and what it says.
std::string providerIdentity(const TranslationCustomConfig& config) {
  return std::string(rawValue(config.provider)) + kSeparator + config.endpoint + kSeparator + config.apiKey +
         kSeparator + config.appId.value_or("") + kSeparator + config.modelName.value_or("") + kSeparator +
         config.sourceLanguage;
}

}  // namespace

LiveTranslationIntegrationService::LiveTranslationIntegrationService(LiveTranslationIntegrationServiceOptions options)
    : options_(std::move(options)) {
  // These four are used without further checks. The notification center, shared defaults, AI
  // functions and callbacks may be absent and are tested where they are used.
  if (!options_.defaults || !options_.mainQueue || !options_.cloud || !options_.loadConfig) {
    throw std::invalid_argument("the translation service needs the defaults, the main queue and the cloud client");
  }
}

std::shared_ptr<LiveTranslationIntegrationService> LiveTranslationIntegrationService::create(
    LiveTranslationIntegrationServiceOptions options) {
  std::shared_ptr<LiveTranslationIntegrationService> service(new LiveTranslationIntegrationService(std::move(options)));
  // Settings are loaded and observed here and not in the constructor, because weak_from_this()
  // yields a usable pointer only once a shared_ptr owns the object.
  service->loadLanguageSettings();
  service->observeSettings();
  return service;
}

LiveTranslationIntegrationService::~LiveTranslationIntegrationService() {
  if (options_.center && settingsObserver_) options_.center->removeObserver(settingsObserver_);
  if (debounceTimer_) debounceTimer_->cancel();
  if (aiTranslationWorkItem_) aiTranslationWorkItem_->cancel();
}

void LiveTranslationIntegrationService::setTranslationViewModel(std::shared_ptr<TranslationServiceViewModel> viewModel) {
  translationViewModel_ = std::move(viewModel);
}

void LiveTranslationIntegrationService::observeSettings() {
  if (!options_.center) return;
  settingsObserver_ = options_.center->addObserver(
      std::string(kSettingsDidChange),
      [weak = weak_from_this()](const Notification&) {
        if (auto self = weak.lock()) self->loadLanguageSettings();
      },
      NotificationCenter::Delivery::main);
}

void LiveTranslationIntegrationService::loadLanguageSettings() {
  const UserDefaults& defaults = *options_.defaults;
  // An absent setting, or one that is not a string, means English. The stored value auto becomes
  // an empty optional, which lets languagePair() choose by the text.
  std::optional<std::string> target = "en";
  if (defaults.objectForKey(KeyboardSettingsKeys::translationTargetLanguage)) {
    const auto stored = defaults.stringForKey(KeyboardSettingsKeys::translationTargetLanguage);
    if (stored) target = *stored == "auto" ? std::nullopt : stored;
  }
  {
    // The braces release the lock before targetLanguageCode() takes it again further down.
    std::lock_guard guard(languageLock_);
    targetLanguageCode_ = std::move(target);
  }
  const auto mode = defaults.objectForKey(KeyboardSettingsKeys::chineseOutputMode);
  const auto* integer = mode ? mode->asInteger() : nullptr;
  setChineseOutputMode(integer ? *integer : 0);
  // Translations into the language the user left would stand in for ones
  // into the new language: they go, and each text is asked for again.
  std::string languages = targetLanguageCode().value_or("auto") + kSeparator + std::to_string(chineseOutputMode());
  // The first load has nothing to compare with and only records the languages, so translations
  // already in the cache stay.
  if (cachedLanguages_ && *cachedLanguages_ != languages) {
    cache().clear();
    translationFailedTexts_.clear();
  }
  cachedLanguages_ = std::move(languages);
  forgetFailuresWhenConfigurationChanged(options_.loadConfig());
}

std::optional<std::string> LiveTranslationIntegrationService::targetLanguageCode() const {
  std::lock_guard guard(languageLock_);
  return targetLanguageCode_;
}

void LiveTranslationIntegrationService::forgetFailuresWhenConfigurationChanged(const TranslationCustomConfig& config) {
  // What decides whether a text can be translated: a fixed key or provider
  // may make a text that failed before translatable.
  std::string identity = providerIdentity(config) + kSeparator + (config.isCustomAPIEnabled ? "1" : "0") +
                         kSeparator + targetLanguageCode().value_or("auto");
  // The identity contains the API key; only its digest is kept for the next comparison. The first
  // call just records it and clears nothing.
  std::string digest = CustomTranslationManager::md5Hex(identity);
  if (configurationDigest_ && *configurationDigest_ != digest) {
    translationFailedTexts_.clear();
    // An empty list marks a text that failed; dropping it lets the text be
    // requested again.
    cache().withLockedCache([](TranslationCache::Map& map) {
      std::erase_if(map, [](const auto& entry) { return entry.second.empty(); });
    });
  }
  configurationDigest_ = std::move(digest);
}

// Text with any Han character counts as Chinese, all other text as English. Without a fixed
// target, "你好" goes to en and "hello" to zh-Hans, or to zh-Hant when the output mode is 1.
std::pair<std::string, std::string> LiveTranslationIntegrationService::languagePair(const std::string& text) const {
  const bool chinese = unicode_text::containsHan(text);
  const std::string source = chinese ? "zh-Hans" : "en";
  const std::string chineseCode = chineseOutputMode() == 1 ? "zh-Hant" : "zh-Hans";
  std::string target = targetLanguageCode().value_or(chinese ? "en" : chineseCode);
  // A target in the text's own language would translate nothing, so the direction flips. With
  // target en, "hello" goes to Chinese; with target zh-Hant, "你好" goes to English, because both
  // scripts count as one language here.
  if (source != target && !(startsWithZh(source) && startsWithZh(target))) return {source, target};
  return {source, startsWithZh(source) ? "en" : chineseCode};
}

void LiveTranslationIntegrationService::resetSession() { resetPendingWork(); }

// The new request ID is what stops a batch: a debounce timer may still fire and replies may still
// arrive, but runBatch() and processBatchResult() compare IDs and return. Forgetting the AI text
// makes applyAISupplement() drop a late reply and lets the same text be scheduled again.
void LiveTranslationIntegrationService::resetPendingWork() {
  translationFailedTexts_.clear();
  pendingBatchTexts_.clear();
  currentRequestID_ = ++lastRequestID_;
  if (aiTranslationWorkItem_) aiTranslationWorkItem_->cancel();
  aiTranslationWorkItem_ = nullptr;
  aiTranslationText_.reset();
}

// Looks at the first three candidates only and skips single characters, emoji and symbols. A text
// with a translation is left out. One with an empty list, the mark of a failure, is tried again
// only while it is still in translationFailedTexts_.
std::vector<std::string> LiveTranslationIntegrationService::textsToSend(const std::vector<Candidate>& candidates) const {
  std::vector<std::string> batch;
  const std::size_t count = std::min<std::size_t>(3, candidates.size());
  for (std::size_t i = 0; i < count; ++i) {
    const Candidate& candidate = candidates[i];
    if (unicode_text::characterCount(candidate.text) < 2 || isEmojiOrSymbol(candidate)) continue;
    const auto cached = cache().translations(candidate.text);
    if (cached && !cached->empty()) continue;
    if (cached && !translationFailedTexts_.contains(candidate.text)) continue;
    batch.push_back(candidate.text);
  }
  return batch;
}

void LiveTranslationIntegrationService::translateCandidates(const std::vector<Candidate>& candidates) {
  std::vector<std::string> batch = textsToSend(candidates);
  // The composition model asks again when no translation has arrived after
  // a while; superseding the batch then under way would drop its reply and
  // send the same texts twice.
  if (!batch.empty() && batch == pendingBatchTexts_) return;

  // From here on, work started under an earlier ID is stale, even when this call sends nothing
  // itself.
  currentRequestID_ = ++lastRequestID_;
  if (candidates.empty()) return;
  scheduleAISupplement(candidates.front().text, kAISupplementDelay);
  for (const auto& text : batch) translationFailedTexts_.erase(text);
  if (!batch.empty()) scheduleBatch(std::move(batch), candidates, *currentRequestID_);
}

// Each call replaces the timer of the one before, so quick typing sends only the last batch. The
// configuration is read now and travels with the batch, so a change during the delay does not
// affect it.
void LiveTranslationIntegrationService::scheduleBatch(std::vector<std::string> texts,
                                                      std::vector<Candidate> candidates, std::uint64_t requestID) {
  if (texts.empty()) return;
  const TranslationCustomConfig config = options_.loadConfig();
  forgetFailuresWhenConfigurationChanged(config);
  if (debounceTimer_) debounceTimer_->cancel();
  // Recorded before the timer fires, so that translateCandidates() recognises a repeated call
  // during the delay as well as during the request.
  pendingBatchTexts_ = texts;
  outstandingReplies_ = 0;
  const auto delay = config.isCustomAPIEnabled ? kDebounceInterval : kSystemDebounceInterval;
  debounceTimer_ = options_.mainQueue->postAfter(
      delay, [weak = weak_from_this(), texts = std::move(texts), candidates = std::move(candidates), requestID,
              config] {
        if (auto self = weak.lock()) self->runBatch(texts, candidates, requestID, config);
      });
}

// The first text sets the language pair for the whole request, so the list must not be empty. With
// the custom API enabled the request goes to the cloud client, otherwise to the view model if one
// is set.
void LiveTranslationIntegrationService::send(const std::vector<std::string>& texts,
                                             const TranslationCustomConfig& config,
                                             std::function<void(Pairs)> completion) {
  const auto [source, target] = languagePair(texts.front());
  if (config.isCustomAPIEnabled) {
    // A request the same as one under way (the learning record's and the
    // shortcut's for a word just committed) waits for that one's reply: a
    // paid provider is asked once.
    std::string key = providerIdentity(config) + kSeparator + source + kSeparator + target;
    for (const auto& text : texts) key += kSeparator + text;
    // The waiting list is entered before the request starts, so a reply that comes back at once
    // still finds it. Later callers with the same key only add their completion.
    auto [entry, first] = cloudRequestsInFlight_.try_emplace(key);
    entry->second.push_back(std::move(completion));
    if (!first) return;
    options_.cloud->translateBatch(texts, source, target, config, [weak = weak_from_this(), key](Pairs pairs) {
      if (auto self = weak.lock()) self->finishCloudRequest(key, pairs);
    });
  } else if (translationViewModel_) {
    translationViewModel_->requestBatch(texts, source, target, std::move(completion));
  }
}

void LiveTranslationIntegrationService::finishCloudRequest(const std::string& key, const Pairs& pairs) {
  const auto found = cloudRequestsInFlight_.find(key);
  if (found == cloudRequestsInFlight_.end()) return;
  // Taken out first: a completion may send the same request anew.
  const auto completions = std::move(found->second);
  cloudRequestsInFlight_.erase(found);
  // Every waiting caller gets the same pairs, including the empty list that stands for a failure.
  for (const auto& completion : completions) completion(pairs);
}

// Returns true only when a new translation was added, which is what makes processBatchResult()
// notify the bar. A translation equal to its source, or already in the list, changes nothing and
// returns false. Further translations go to the end of the list.
bool LiveTranslationIntegrationService::cacheTranslation(const std::string& source, const std::string& translation) {
  // An empty translation is a missing one: never cached (the bar would show
  // a blank line and never ask again).
  if (translation == source || unicode_text::trimmed(translation).empty()) return false;
  bool added = false;
  cache().withLockedCache([&](TranslationCache::Map& map) {
    auto list = map[source];
    if (std::find(list.begin(), list.end(), translation) != list.end()) return;
    list.push_back(translation);
    added = true;
    map[source] = list;
    // There is no eviction by age: going over the limit empties the cache and keeps just this
    // entry. The list is a copy, so it survives the clear.
    if (map.size() > kMaxCacheEntries) {
      map.clear();
      map[source] = std::move(list);
    }
  });
  return added;
}

// Returns the translation stored first. An empty list marks a failure and gives the same answer as
// a missing entry.
std::optional<std::string> LiveTranslationIntegrationService::cachedTranslation(const std::string& text) const {
  const auto cached = cache().translations(text);
  if (!cached || cached->empty()) return std::nullopt;
  return cached->front();
}

void LiveTranslationIntegrationService::runBatch(const std::vector<std::string>& texts,
                                                 const std::vector<Candidate>& candidates, std::uint64_t requestID,
                                                 const TranslationCustomConfig& config) {
  if (texts.empty() || currentRequestID_ != requestID) return;
  const std::weak_ptr<LiveTranslationIntegrationService> weak = weak_from_this();
  // Builds the completion for one request. Each is bound to the texts of its own request, so
  // processBatchResult() can tell which of them got no answer.
  auto answer = [weak, requestID, candidates](std::vector<std::string> requested, Continuation continuation = nullptr) {
    return [weak, requestID, candidates, requested = std::move(requested),
            continuation = std::move(continuation)](Pairs pairs) {
      if (auto self = weak.lock()) self->processBatchResult(pairs, requestID, requested, candidates, continuation);
    };
  };
  // Set before sending, as a reply may come at once. The cloud path with several texts expects two
  // replies. The system path starts with one, and its continuation adds the second: the count goes
  // 1, 0, 1, 0.
  outstandingReplies_ = texts.size() > 1 && config.isCustomAPIEnabled ? 2 : 1;
  if (texts.size() == 1) {
    send(texts, config, answer(texts));
    return;
  }
  const std::vector<std::string> first{texts.front()};
  const std::vector<std::string> rest(texts.begin() + 1, texts.end());
  if (config.isCustomAPIEnabled) {
    // The first text alone comes back sooner; the rest travel together.
    send(first, config, answer(first));
    send(rest, config, answer(rest));
    return;
  }
  // The system bridge serves one request at a time: the rest follow the
  // reply for the first text.
  send(first, config, answer(first, [weak, rest, config, answer] {
         if (auto self = weak.lock()) {
           ++self->outstandingReplies_;
           self->send(rest, config, answer(rest));
         }
       }));
}

void LiveTranslationIntegrationService::processBatchResult(const Pairs& pairs, std::uint64_t requestID,
                                                           const std::vector<std::string>& texts,
                                                           const std::vector<Candidate>& candidates,
                                                           const Continuation& continuation) {
  // A stale reply is dropped whole: it is not cached, and it does not touch the count, which now
  // belongs to a newer batch.
  if (currentRequestID_ != requestID) return;
  --outstandingReplies_;
  // Any pair shows that the engine works, so tips the user dismissed about a failing engine may
  // appear again later.
  if (!pairs.empty() && options_.sharedDefaults) options_.sharedDefaults->resetDismissedEngineTips();

  // A text without a translation is marked as failed instead.
  const auto translated = [](const std::string& translation) { return !unicode_text::trimmed(translation).empty(); };
  bool added = false;
  for (const auto& [source, translation] : pairs) {
    if (cacheTranslation(source, translation)) added = true;
  }
  for (const auto& text : texts) {
    // Texts are matched exactly, since a model may return an altered original. A translation equal
    // to its text counts as answered, although cacheTranslation() does not keep it.
    const bool answered = std::any_of(pairs.begin(), pairs.end(),
                                      [&](const auto& pair) { return pair.first == text && translated(pair.second); });
    if (answered) continue;
    translationFailedTexts_.insert(text);
    // try_emplace adds the empty failure mark only where there is no entry, so translations
    // already cached are not lost.
    cache().withLockedCache([&](TranslationCache::Map& map) { map.try_emplace(text); });
  }
  // With nothing new in the cache the bar would show the same content, so no update is posted.
  if (added) {
    options_.mainQueue->post([weak = weak_from_this(), candidates] {
      if (auto self = weak.lock()) self->deliverCandidates(candidates);
    });
  }
  // The continuation has to run before the check below: it raises the count for the second
  // request. The other way round, the batch would count as finished after its first text, and a
  // repeated call would send it again.
  if (continuation) continuation();
  if (outstandingReplies_ <= 0) pendingBatchTexts_.clear();
}

// Passes on everything the cache now holds for these candidates, not just the latest reply, so
// translations from both replies appear together.
void LiveTranslationIntegrationService::deliverCandidates(const std::vector<Candidate>& candidates) {
  if (onCandidatesWithTranslationsUpdate) onCandidatesWithTranslationsUpdate(candidates, cache().translationsFor(candidates));
}

// Translates one text at once, without debounce or request ID, so later typing does not discard
// its reply. Unless the service is gone, a reply ends in either the result callback or the
// unanswered callback.
void LiveTranslationIntegrationService::translateText(const std::string& text) {
  scheduleAISupplement(text, std::chrono::milliseconds(0));
  // The cached result is posted, not delivered directly, so the callback never runs inside this
  // call.
  if (auto cached = cachedTranslation(text)) {
    // Translated already (for the bar, a learning record or an earlier
    // request): no request.
    options_.mainQueue->post([weak = weak_from_this(), result = TranslationResult{text, std::move(*cached)}] {
      auto self = weak.lock();
      if (self && self->onTranslationResultUpdate) self->onTranslationResultUpdate(result);
    });
    return;
  }
  const TranslationCustomConfig config = options_.loadConfig();
  forgetFailuresWhenConfigurationChanged(config);
  send({text}, config, [weak = weak_from_this(), text](Pairs pairs) {
    auto self = weak.lock();
    if (!self) return;
    if (pairs.empty() || pairs.front().second.empty() || pairs.front().second == pairs.front().first) {
      // Whoever waits for this text learns that nothing will come.
      if (self->onTranslationTextUnanswered) self->onTranslationTextUnanswered(text);
      return;
    }
    const auto& [source, translation] = pairs.front();
    self->cacheTranslation(source, translation);
    if (self->onTranslationResultUpdate) self->onTranslationResultUpdate(TranslationResult{source, translation});
  });
}

// A cached word is stored at once on the calling thread. Otherwise the work goes to the main
// thread for the request and then through onLearningQueue for the write; without that runner
// nothing is stored. The repository is held by reference throughout and must outlive these steps.
void LiveTranslationIntegrationService::translateForLearningRecord(const std::string& word,
                                                                   PinyinRepository& repository,
                                                                   LearningQueueRunner onLearningQueue) {
  if (const auto cached = cachedTranslation(word)) {
    storeLearningPair(word, *cached, repository);
    return;
  }
  // The providers and the bridge belong to the main thread.
  options_.mainQueue->post([weak = weak_from_this(), word, &repository, onLearningQueue = std::move(onLearningQueue)] {
    auto self = weak.lock();
    if (!self) return;
    // The reply arrives on the main thread; the database is written on the
    // learning queue.
    const auto store = [word, &repository, onLearningQueue](const std::string& translation) {
      if (!onLearningQueue) return;
      onLearningQueue([word, translation, &repository] { storeLearningPair(word, translation, repository); });
    };
    // A reply for the same text may have come back since.
    if (const auto cached = self->cachedTranslation(word)) {
      store(*cached);
      return;
    }
    self->send({word}, self->options_.loadConfig(), [weak, word, store](Pairs pairs) {
      // A reply for another text must not be recorded as this word's translation.
      if (pairs.empty() || pairs.front().first != word) return;
      // The service is needed only for its cache; the pair is stored even if the service is gone
      // by then.
      if (auto service = weak.lock()) service->cacheTranslation(word, pairs.front().second);
      store(pairs.front().second);
    });
  });
}

void LiveTranslationIntegrationService::storeLearningPair(const std::string& word, const std::string& translation,
                                                          PinyinRepository& repository) {
  // A translation that repeats the word names no pair: storing it would put
  // one word into both languages' tables.
  if (translation.empty() || translation == word) return;
  // The script of the word decides which side of the pair it takes; the translation takes the
  // other.
  const bool wordIsChinese = unicode_text::containsHan(word);
  const std::string& chinese = wordIsChinese ? word : translation;
  const std::string& english = wordIsChinese ? translation : word;
  const std::int64_t chineseId = repository.insertChineseWord(chinese, "");
  const std::int64_t englishId = repository.insertEnglishWord(english);
  // IDs below 1 are treated as failed inserts: no mapping or learning record is written that would
  // point to a missing word.
  if (chineseId < 1 || englishId < 1) return;
  repository.upsertMapping(chineseId, englishId);
  repository.upsertLearningRecord(chineseId, englishId);
}

std::string LiveTranslationIntegrationService::ideographs(const std::string& text) {
  return unicode_text::ideographicScalars(text);
}

// Decides whether a text is long enough for the AI translation. If it has any ideographs, only
// they count, and more than four are needed. Other text needs more than 10 characters and more
// than two words: "how are you" (11 characters, three words) passes, "good morning" (12
// characters, two words) does not.
bool LiveTranslationIntegrationService::isSentence(const std::string& text) {
  const std::string kept = ideographs(text);
  if (!kept.empty()) {
    std::size_t scalars = 0;
    // Counts the bytes that are not UTF-8 continuation bytes, which gives one per character: "你好"
    // is six bytes but counts as 2.
    for (const char byte : kept) scalars += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return scalars > 4;
  }
  if (unicode_text::characterCount(text) <= 10) return false;
  std::size_t words = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find(' ', start), text.size());
    // Repeated, leading or trailing spaces give an empty piece, which is not a word.
    if (end > start) ++words;
    start = end + 1;
  }
  return words > 2;
}

void LiveTranslationIntegrationService::scheduleAISupplement(const std::string& text, std::chrono::milliseconds delay) {
  // A text already taken up is not scheduled twice, even when translateCandidates() and
  // translateText() both bring it.
  if (aiTranslationText_ == text) return;
  if (aiTranslationWorkItem_) aiTranslationWorkItem_->cancel();
  aiTranslationWorkItem_ = nullptr;
  // Noted before the conditions below, so a reply for the previous text is dropped even when this
  // one gets no AI translation.
  aiTranslationText_ = text;
  const UserDefaults& defaults = *options_.defaults;
  if (!defaults.boolForKey(KeyboardSettingsKeys::isAISupplementTranslationEnabled)) return;
  if (lastAITranslation_ && lastAITranslation_->originalText == text) return;
  if (!isSentence(text)) return;
  // Needs either the local model or a key for the remote one; without the key function the key
  // counts as missing.
  if (!defaults.boolForKey(KeyboardSettingsKeys::localLLMUseForAI) && !(options_.aiHasKey && options_.aiHasKey())) {
    return;
  }
  if (!options_.aiTranslate) return;
  aiTranslationWorkItem_ = options_.mainQueue->postAfter(delay, [weak = weak_from_this(), text] {
    if (auto self = weak.lock()) self->runAISupplement(text);
  });
}

void LiveTranslationIntegrationService::runAISupplement(const std::string& text) {
  const auto [source, target] = languagePair(text);
  options_.aiTranslate(text, source, target, [weak = weak_from_this(), text](std::optional<std::string> result) {
    // An empty or unchanged result is not worth showing, so it ends here and the last AI
    // translation stays as it was.
    if (!result || result->empty() || *result == text) return;
    auto self = weak.lock();
    if (!self) return;
    // The reply goes through the main queue before it touches the service's state. The weak
    // pointer keeps the posted task from extending the service's life.
    self->options_.mainQueue->post([weak = std::weak_ptr(self), text, result = *result] {
      if (auto service = weak.lock()) service->applyAISupplement(text, result);
    });
  });
}

void LiveTranslationIntegrationService::applyAISupplement(const std::string& text, const std::string& result) {
  // The user may have moved on while the model worked, or the session may have been reset; the
  // result is kept only if its text is still the current one.
  if (aiTranslationText_ != text) return;
  // Stored before the callback, which carries no arguments, so the listener finds the new
  // translation in place.
  lastAITranslation_ = TranslationResult{text, result};
  if (onAITranslationUpdate) onAITranslationUpdate();
}

}  // namespace mivela
