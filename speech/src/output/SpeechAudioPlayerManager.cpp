/*
 * Plays one pronunciation at a time, from cloud audio when the configuration enables the custom
 * API and from a local voice otherwise. play and stop raise generation_, and delayed steps carry
 * the number they were started under, so work for an older request drops out by comparison. Cloud
 * audio comes from the cache or a synthesis and passes through finishOnline to a file player. A
 * failed synthesis or unreadable audio falls through to speakLocally, which tries the injected
 * local voice first and the system synthesizer second. Callbacks hold weak pointers, so a pending
 * one does not keep the player alive.
 */
#include "mivela/speech/SpeechAudioPlayerManager.h"

#include <algorithm>

#include "mivela/core/SpeechRate.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/LanguageRecognizer.h"
#include "mivela/speech/TTSAudioCache.h"
#include "SpeechOutputDefaults.h"
#include "SystemVoice.h"

namespace mivela {

// A shared_ptr has to own the object from the start: without one weak_from_this() yields an empty
// pointer, and the posted steps would all drop out.
std::shared_ptr<SpeechAudioPlayerManager> SpeechAudioPlayerManager::make(SpeechAudioPlayerOptions options) {
  return std::shared_ptr<SpeechAudioPlayerManager>(new SpeechAudioPlayerManager(std::move(options)));
}

SpeechAudioPlayerManager::SpeechAudioPlayerManager(SpeechAudioPlayerOptions options)
    : options_(std::move(options)),
      mainQueue_(requireSpeechOutputCollaborators(options_, "the pronunciation player")),
      cache_(*options_.cache),
      systemVoice_(std::make_unique<SystemVoice>(mainQueue_, options_.startWatchdog)) {
  // The shared collaborator check leaves the recogniser alone, so its default is set here;
  // resolvedLanguage calls it without testing for null.
  if (!options_.recognizeLanguage) options_.recognizeLanguage = &LanguageRecognizer::dominantLanguage;
}

// No weak pointer can be locked once this runs, so pending steps need no new generation to be
// dropped.
SpeechAudioPlayerManager::~SpeechAudioPlayerManager() {
  cancelOnline();
  stopFilePlayer();
  discardSynthesizer();
}

// Chinese of either script becomes zh-CN, a bare "en" becomes en-US, and a tag such as "fr" passes
// unchanged. Text of no recognised language is read as English.
std::string SpeechAudioPlayerManager::resolvedLanguage(const std::string& text) const {
  const auto found = options_.recognizeLanguage(text);
  if (!found) return "en-US";
  if (found->starts_with("zh")) return "zh-CN";
  if (*found == "en") return "en-US";
  return *found;
}

// Empty text returns before anything is stopped, so current sound goes on. `rate` acts only in the
// system synthesizer: cloud audio takes its speed from the configuration and the multiplier,
// localSpeak from the multiplier alone.
void SpeechAudioPlayerManager::play(const std::string& text, const std::optional<std::string>& languageTag,
                                    float rate) {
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
    // Language and rate go in before the key is made, because ttsCacheKey hashes both: the same
    // text at another speed is another entry.
    config.languageCode = language;
    config.speakingRate = effectiveSpeakingRate(loaded, options_.rateMultiplier());
    const std::string key = ttsCacheKey(text, config);
    mainQueue_.post([weak, key, text, config, generation, language, rate] {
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
  // A cached entry that fails to decode is removed in finishOnline and this request goes to the
  // local voice; the cloud is asked again only by the next play.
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
    if (self->generation_ != generation) return;
    // Reset only after the generation check, or a superseded reply would drop the newer request's
    // task.
    self->onlineTask_.reset();
    if (!result.ok()) {
      logLine("[AudioPlayerManager] 在线 TTS 失败，回退本地发声: " + result.error->description);
      self->finishOnline(std::nullopt, key, text, generation, language, rate);
      return;
    }
    self->finishOnline(std::move(result.audio), key, text, generation, language, rate);
  });
}

void SpeechAudioPlayerManager::finishOnline(std::optional<std::string> audio, const std::string& key,
                                            const std::string& text, std::int64_t generation,
                                            const std::string& language, float rate) {
  // speakLocally reads generation_ itself, so a stale request let through would speak under the
  // newer one's number.
  if (generation != generation_) return;
  if (audio) {
    if (playAudioData(std::move(*audio))) return;
    // Audio no decoder reads is dropped from the cache rather than replayed.
    cache_.remove(key);
  }
  speakLocally(text, language, rate);
}

bool SpeechAudioPlayerManager::playAudioData(std::string audio) {
  std::string error;
  auto player = options_.makePlayer(std::move(audio), error);
  if (!player) {
    logLine("[AudioPlayerManager] 在线音频解码失败: " + error);
    return false;
  }
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  // Only compared, not dereferenced: an end posted by a replaced player finds another one in
  // audioFilePlayer_, or none, and leaves isPlaying alone.
  const AudioPlayer* identity = player.get();
  auto ended = [weak, identity, queue = &mainQueue_] {
    queue->post([weak, identity] {
      auto self = weak.lock();
      if (!self || self->audioFilePlayer_.get() != identity) return;
      self->audioFilePlayer_.reset();
      self->isPlaying.set(false);
    });
  };
  player->setOnFinished([ended](bool) { ended(); });
  // A decode error after playback has begun counts as a normal end; the local voice does not take
  // over at that point.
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
  if (options_.localSpeak(text, [report] { report(true); }, [report] { report(false); }, multiplier)) return;

  auto utterance = std::make_shared<SpeechUtterance>();
  utterance->text = text;
  utterance->voice = InterpretationSpeaker::systemSpeechVoice(language);
  // A rate of 0.5 is normal speed: with multiplier 1 the factor is 1.0 and the utterance keeps its
  // own rate. With multiplier 1.5 it is 1.5 times the default, and a rate of 1.0 then gives 3
  // times, before clamping.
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
  std::weak_ptr<SpeechAudioPlayerManager> weak = weak_from_this();
  systemVoice_->take(utterance, fresh, options_.makeSynthesizer,
                     {.owner = weak,
                      .onEnded =
                          [weak] {
                            // No generation check is needed, as SystemVoice reports only the
                            // current utterance and play has the old one forgotten.
                            if (auto self = weak.lock()) self->isPlaying.set(false);
                          },
                      .onStalled =
                          [weak] {
                            // A later piece of the reading never began: it ends.
                            auto self = weak.lock();
                            if (!self) return;
                            logLine("[AudioPlayerManager] 系统发音 1.5s 内未起播，重建合成器");
                            self->discardSynthesizer();
                            self->isPlaying.set(false);
                          }});
  isPlaying.set(true);
  systemVoice_->speak(utterance);
  const std::int64_t generation = generation_;
  // Only the first attempt may be repeated, so an utterance gets at most two handovers.
  const bool retry = !fresh;
  mainQueue_.postAfter(options_.startWatchdog, [weak, generation, utterance, retry] {
    if (auto self = weak.lock()) self->checkSystemSpeechStarted(generation, utterance, retry);
  });
}

void SpeechAudioPlayerManager::checkSystemSpeechStarted(std::int64_t generation,
                                                        std::shared_ptr<SpeechUtterance> utterance, bool retry) {
  // The generation rules out a newer play or stop; isAwaitingStart rules out an utterance of this
  // same request that has started or already ended.
  if (generation != generation_ || !systemVoice_->isAwaitingStart(utterance)) return;
  logLine("[AudioPlayerManager] 系统发音 1.5s 内未起播，重建合成器");
  discardSynthesizer();
  if (retry) {
    // A copy has an address of its own, so late reports of the abandoned utterance cannot match
    // the new current one.
    handOver(std::make_shared<SpeechUtterance>(*utterance), true);
    return;
  }
  isPlaying.set(false);
}

void SpeechAudioPlayerManager::stopSpeaking() { systemVoice_->stop(); }

void SpeechAudioPlayerManager::discardSynthesizer() { systemVoice_->discard(); }

void SpeechAudioPlayerManager::cancelOnline() {
  if (onlineTask_) onlineTask_->cancel();
  onlineTask_.reset();
}

void SpeechAudioPlayerManager::stopFilePlayer() {
  if (audioFilePlayer_) audioFilePlayer_->stop();
  audioFilePlayer_.reset();
}

void SpeechAudioPlayerManager::stop() {
  // Raised first, so that end reports brought about by the stops below are already stale. That is
  // also why isPlaying is cleared by hand at the end.
  ++generation_;
  cancelOnline();
  stopFilePlayer();
  if (options_.localStop) options_.localStop();
  stopSpeaking();
  isPlaying.set(false);
}

}  // namespace mivela
