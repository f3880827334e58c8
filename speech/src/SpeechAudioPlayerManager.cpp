/*
 * Speaks a text by the first route that works: cloud audio, cached or fetched, when the custom
 * service is on; then the local engine; then the system synthesizer, watched by a timer. Each play
 * or stop takes a new generation number, and queued starts and late results carrying an older one
 * are dropped. Player and synthesizer callbacks are posted to the main queue, where they change
 * the playing state only if their sound is still the current one.
 */
#include "mivela/speech/SpeechAudioPlayerManager.h"

#include <algorithm>

#include "mivela/core/SpeechRate.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/KokoroTTS.h"
#include "mivela/speech/LanguageRecognizer.h"
#include "mivela/speech/TTSAudioCache.h"

namespace mivela {

std::shared_ptr<SpeechAudioPlayerManager> SpeechAudioPlayerManager::make(SpeechAudioPlayerOptions options) {
  // Callbacks take weak references from the object itself, which needs a shared_ptr as owner.
  return std::shared_ptr<SpeechAudioPlayerManager>(new SpeechAudioPlayerManager(std::move(options)));
}

SpeechAudioPlayerManager& SpeechAudioPlayerManager::shared() {
  // The pointer is never freed, so the destructor does not run at program exit.
  static const std::shared_ptr<SpeechAudioPlayerManager>* instance =
      new std::shared_ptr<SpeechAudioPlayerManager>(make({}));
  return **instance;
}

SpeechAudioPlayerManager::SpeechAudioPlayerManager(SpeechAudioPlayerOptions options)
    : options_(std::move(options)),
      mainQueue_(options_.mainQueue ? *options_.mainQueue : MainQueue::shared()),
      cache_(options_.cache ? *options_.cache : TTSAudioCache::shared()) {
  if (!options_.loadConfig) options_.loadConfig = [] { return TTSConfigStorage::shared().load(); };
  if (!options_.rateMultiplier) options_.rateMultiplier = [] { return speechRateMultiplier(); };
  if (!options_.synthesize) {
    options_.synthesize = [](std::string text, const TTSCustomConfig& config, CustomTTSManager::Completion done) {
      return CustomTTSManager::shared().synthesize(std::move(text), config, std::move(done));
    };
  }
  // Speak and stop are replaced as a pair: a custom localSpeak without localStop leaves the latter
  // empty, which is why callers test it.
  if (!options_.localSpeak) {
    options_.localSpeak = [](std::string text, std::function<void()> onStart, std::function<void()> onDone, float rate) {
      return KokoroTTS::shared().speak(std::move(text), std::move(onStart), std::move(onDone), rate);
    };
    options_.localStop = [] { KokoroTTS::shared().stop(); };
  }
  if (!options_.makePlayer) {
    options_.makePlayer = [](std::string bytes, std::string& error) { return AudioPlayer::make(std::move(bytes), error); };
  }
  if (!options_.makeSynthesizer) {
    options_.makeSynthesizer = [] { return std::make_unique<EspeakSpeechSynthesizer>(); };
  }
  if (!options_.recognizeLanguage) options_.recognizeLanguage = &LanguageRecognizer::dominantLanguage;
}

SpeechAudioPlayerManager::~SpeechAudioPlayerManager() {
  cancelOnline();
  stopFilePlayer();
  discardSynthesizer();
}

std::string SpeechAudioPlayerManager::resolvedLanguage(const std::string& text) const {
  const auto found = options_.recognizeLanguage(text);
  if (!found) return "en-US";
  // Any Chinese tag, such as "zh-Hant", becomes "zh-CN" and a bare "en" becomes "en-US"; others,
  // such as "ja", pass unchanged.
  if (found->starts_with("zh")) return "zh-CN";
  if (*found == "en") return "en-US";
  return *found;
}

void SpeechAudioPlayerManager::play(const std::string& text, const std::optional<std::string>& languageTag,
                                    float rate) {
  // Empty text returns before anything is stopped, so the current sound goes on.
  if (text.empty()) return;
  stopSpeaking();
  cancelOnline();
  stopFilePlayer();
  // Old local audio must not play over what comes next, cloud audio included.
  if (options_.localStop) options_.localStop();
  const std::int64_t generation = ++generation_;
  const std::string language = languageTag ? *languageTag : resolvedLanguage(text);

  const TTSCustomConfig loaded = options_.loadConfig();
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  if (loaded.isCustomAPIEnabled) {
    TTSCustomConfig config = loaded;
    config.languageCode = language;
    // Language and rate are set before the key is computed, so the same text at another speed gets
    // its own cache entry.
    config.speakingRate = effectiveSpeakingRate(loaded, options_.rateMultiplier());
    const std::string key = ttsCacheKey(text, config);
    mainQueue_.post([weak, key, text, config, generation, language, rate] {
      // Of two quick plays numbered 4 and 5, the first finds 5 here and does nothing.
      if (auto self = weak.lock(); self && self->generation_ == generation) {
        self->speakOnline(key, text, config, generation, language, rate);
      }
    });
    return;
  }
  // A later play or a stop within the delay cancels this start.
  mainQueue_.postAfter(options_.localDelay, [weak, text, generation, language, rate] {
    if (auto self = weak.lock(); self && self->generation_ == generation) self->speakLocally(text, language, rate);
  });
}

void SpeechAudioPlayerManager::speakOnline(const std::string& key, const std::string& text,
                                           const TTSCustomConfig& config, std::int64_t generation,
                                           const std::string& language, float rate) {
  if (auto cached = cache_.load(key)) {
    finishOnline(std::move(cached), key, text, generation, language, rate);
    return;
  }
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  onlineTask_ = options_.synthesize(text, config, [weak, key, text, generation, language, rate](CustomTTSResult result) {
    auto self = weak.lock();
    if (!self) return;
    // Stored even when superseded meanwhile: the next request may use it.
    if (result.ok()) self->cache_.store(*result.audio, key);
    // Returns before the reset below: the stored task may by now belong to a newer request.
    if (self->generation_ != generation) return;
    self->onlineTask_.reset();
    if (!result.ok()) {
      logLine("[AudioPlayerManager] 在线 TTS 失败，回退本地发声: " + result.error->description);
      self->finishOnline(std::nullopt, key, text, generation, language, rate);
      return;
    }
    self->finishOnline(std::move(result.audio), key, text, generation, language, rate);
  });
}

// Cached and downloaded audio both end here. No audio, or audio that no player can be made from,
// leads to local speech.
void SpeechAudioPlayerManager::finishOnline(std::optional<std::string> audio, const std::string& key,
                                            const std::string& text, std::int64_t generation,
                                            const std::string& language, float rate) {
  if (generation != generation_) return;
  if (audio) {
    if (playAudioData(std::move(*audio))) return;
    // Audio no decoder reads is dropped from the cache rather than replayed.
    cache_.remove(key);
  }
  speakLocally(text, language, rate);
}

// False means no player could be made, and the caller falls back. A decode error during playback
// only ends the sound.
bool SpeechAudioPlayerManager::playAudioData(std::string audio) {
  std::string error;
  auto player = options_.makePlayer(std::move(audio), error);
  if (!player) {
    logLine("[AudioPlayerManager] 在线音频解码失败: " + error);
    return false;
  }
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  // Compared, never dereferenced: the end of a player already replaced or stopped matches nothing.
  const AudioPlayer* identity = player.get();
  auto ended = [weak, identity, queue = &mainQueue_] {
    // Posted, because releasing the player inside its own callback would destroy it while it is
    // still running.
    queue->post([weak, identity] {
      auto self = weak.lock();
      if (!self || self->audioFilePlayer_.get() != identity) return;
      self->audioFilePlayer_.reset();
      self->isPlaying.set(false);
    });
  };
  player->setOnFinished([ended](bool) { ended(); });
  player->setOnDecodeError([ended](const std::string&) { ended(); });
  audioFilePlayer_ = std::move(player);
  isPlaying.set(true);
  audioFilePlayer_->play();
  return true;
}

void SpeechAudioPlayerManager::speakLocally(const std::string& text, const std::string& language, float rate) {
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  MainQueue* queue = &mainQueue_;
  const std::int64_t generation = generation_;
  // Only the request still current may change `isPlaying`: a superseded
  // one's late callbacks would otherwise flip it under newer sound.
  auto report = [weak, queue, generation](bool playing) {
    queue->post([weak, generation, playing] {
      if (auto self = weak.lock(); self && self->generation_ == generation) self->isPlaying.set(playing);
    });
  };
  const float multiplier = options_.rateMultiplier();
  // True means the local engine took the text and will report through the callbacks. It gets only
  // the multiplier; `rate` counts just for the system synthesizer below.
  if (options_.localSpeak(text, [report] { report(true); }, [report] { report(false); }, multiplier)) return;

  auto utterance = std::make_shared<SpeechUtterance>();
  utterance->text = text;
  utterance->voice = InterpretationSpeaker::systemSpeechVoice(language);
  // A rate of 0.5 is normal speed: with multiplier 1 the factor is 1 and the utterance keeps its
  // own default; with 1.5 it becomes 1.5 times the default rate, within the limits.
  const float factor = (rate + rate) * multiplier;
  if (factor != 1.0f) {
    utterance->rate = std::clamp(factor * SpeechSynthesizer::kDefaultSpeechRate, SpeechSynthesizer::kMinimumSpeechRate,
                                 SpeechSynthesizer::kMaximumSpeechRate);
  }
  handOver(std::move(utterance), false);
}

// Hands an utterance to the synthesizer (a new one when `fresh`) and arms the
// start watchdog.
void SpeechAudioPlayerManager::handOver(std::shared_ptr<SpeechUtterance> utterance, bool fresh) {
  // A working synthesizer is reused from one utterance to the next, together with its delegate.
  if (!synthesizer_ || fresh) {
    discardSynthesizer();
    synthesizer_ = options_.makeSynthesizer();
    synthesizerDelegate_ = std::make_shared<SpeechSynthesizerDelegate>();
    std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
    MainQueue* queue = &mainQueue_;
    auto post = [weak, queue](const SpeechUtterance* which, bool started) {
      queue->post([weak, which, started] {
        auto self = weak.lock();
        // Finish and cancel of an utterance no longer current are ignored, so they cannot clear
        // the playing state of its successor.
        if (!self || self->currentUtterance_.get() != which) return;
        if (started) {
          self->utteranceStarted_ = true;
          return;
        }
        self->currentUtterance_.reset();
        self->utteranceStarted_ = false;
        self->isPlaying.set(false);
      });
    };
    synthesizerDelegate_->didStart = [post](const SpeechUtterance* u) { post(u, true); };
    synthesizerDelegate_->didFinish = [post](const SpeechUtterance* u) { post(u, false); };
    synthesizerDelegate_->didCancel = [post](const SpeechUtterance* u) { post(u, false); };
    synthesizer_->setDelegate(synthesizerDelegate_);
  }
  // Set after the block above, because discarding the old synthesizer clears it, and before speak,
  // so that callbacks find their utterance.
  currentUtterance_ = utterance;
  utteranceStarted_ = false;
  isPlaying.set(true);
  synthesizer_->speak(utterance);
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  const std::int64_t generation = generation_;
  // Only the first attempt may be repeated: a fresh synthesizer that also stays silent ends the
  // request, so there are two attempts at most.
  const bool retry = !fresh;
  mainQueue_.postAfter(options_.startWatchdog, [weak, generation, utterance, retry] {
    if (auto self = weak.lock()) self->checkSystemSpeechStarted(generation, utterance, retry);
  });
}

void SpeechAudioPlayerManager::checkSystemSpeechStarted(std::int64_t generation,
                                                        std::shared_ptr<SpeechUtterance> utterance, bool retry) {
  // An utterance that already finished is no longer current, so a very short one does not count as
  // failed.
  if (generation != generation_ || currentUtterance_ != utterance || utteranceStarted_) return;
  logLine("[AudioPlayerManager] 系统发音 1.5s 内未起播，重建合成器");
  discardSynthesizer();
  if (retry) {
    // The copy has its own address, so late callbacks for the first utterance do not match it.
    handOver(std::make_shared<SpeechUtterance>(*utterance), true);
    return;
  }
  isPlaying.set(false);
}

void SpeechAudioPlayerManager::stopSpeaking() {
  // Cleared before the stop, so the cancel it causes matches nothing. The caller decides the
  // playing state.
  currentUtterance_.reset();
  utteranceStarted_ = false;
  if (synthesizer_) synthesizer_->stopSpeaking();
}

void SpeechAudioPlayerManager::discardSynthesizer() {
  if (synthesizer_) {
    // Detached before stopping, so that the stop reports no cancel to the old delegate.
    synthesizer_->setDelegate(nullptr);
    synthesizer_->stopSpeaking();
  }
  synthesizer_.reset();
  synthesizerDelegate_.reset();
  currentUtterance_.reset();
  utteranceStarted_ = false;
}

void SpeechAudioPlayerManager::cancelOnline() {
  if (onlineTask_) onlineTask_->cancel();
  onlineTask_.reset();
}

void SpeechAudioPlayerManager::stopFilePlayer() {
  if (audioFilePlayer_) audioFilePlayer_->stop();
  audioFilePlayer_.reset();
}

void SpeechAudioPlayerManager::stop() {
  // Raised first: delayed starts, cloud results and engine reports already on their way now count
  // as old. A download that still succeeds is cached but not played.
  ++generation_;
  cancelOnline();
  stopFilePlayer();
  if (options_.localStop) options_.localStop();
  stopSpeaking();
  isPlaying.set(false);
}

}  // namespace mivela
