/*
 * Speaks one text at a time, trying sources in order: online synthesis (or its cached audio) when
 * configured, then the local speaker, then the system voice. Each source that cannot deliver hands
 * the same text to the next. A reading is known by the value of playGeneration_ when it began;
 * stop raises that counter, so queued callbacks and timers of older readings find a mismatch and
 * do nothing. Callbacks hold only weak pointers to the speaker, and speakingNotified_ pairs each
 * reported start with one finish.
 */
#include "mivela/speech/InterpretationSpeaker.h"

#include <algorithm>
#include <map>

#include "mivela/core/CJKText.h"
#include "mivela/core/SpeechRate.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/speech/TTSAudioCache.h"
#include "SpeechOutputDefaults.h"
#include "SystemVoice.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

std::string trimmed(std::string_view text) { return unicode_text::trimmedWithWideSpaces(text); }

// Makes tags comparable whatever their separator or case: "en-US" and "en_us" both become "en_us".
std::string normalisedTag(std::string_view tag) {
  std::string text(tag);
  std::replace(text.begin(), text.end(), '-', '_');
  return unicode_text::lowercased(text);
}

}  // namespace

// The callbacks rely on weak_from_this(), which is empty unless a shared_ptr owns the speaker, as
// it does from here on.
std::shared_ptr<InterpretationSpeaker> InterpretationSpeaker::make(InterpretationSpeakerOptions options) {
  return std::shared_ptr<InterpretationSpeaker>(new InterpretationSpeaker(std::move(options)));
}

InterpretationSpeaker::InterpretationSpeaker(InterpretationSpeakerOptions options)
    : options_(std::move(options)),
      mainQueue_(requireSpeechOutputCollaborators(options_, "the speech router")),
      cache_(*options_.cache),
      systemVoice_(std::make_unique<SystemVoice>(mainQueue_, options_.startWatchdog)) {}

// Ends the sound without reporting a finish. The weak pointers have already expired, so work still
// queued finds no speaker.
InterpretationSpeaker::~InterpretationSpeaker() {
  cancelOnline();
  if (audioPlayer_) audioPlayer_->stop();
  discardSynthesizer();
}

// Only "auto" looks at the text: one with a CJK ideograph gives "zh-CN", any other "en-US". A
// listed code gains its region ("ja" gives "ja-JP"); an unlisted one, such as "nl", passes through
// unchanged.
std::string InterpretationSpeaker::ttsLanguageCode(std::string_view language, std::string_view text) {
  if (language == "auto") return containsCJKIdeograph(text) ? "zh-CN" : "en-US";
  static const std::map<std::string, std::string, std::less<>> table{
      {"zh-Hans", "zh-CN"}, {"zh-Hant", "zh-TW"}, {"en", "en-US"}, {"ja", "ja-JP"}, {"ko", "ko-KR"}, {"fr", "fr-FR"},
      {"de", "de-DE"},      {"es", "es-ES"},      {"it", "it-IT"}, {"ru", "ru-RU"}, {"pt", "pt-PT"}};
  const auto found = table.find(language);
  return found == table.end() ? std::string(language) : found->second;
}

// An exact tag wins wherever it stands in the list; otherwise the first voice of the same primary
// language is taken. For "pt-PT" with only "pt-BR" installed, both reduce to "pt" and the
// Brazilian voice is returned. Nothing when no voice shares the language.
std::optional<SpeechSynthesisVoice> InterpretationSpeaker::systemSpeechVoice(std::string_view language) {
  const std::string tag = normalisedTag(language);
  const std::string primary = tag.substr(0, tag.find('_'));
  std::optional<SpeechSynthesisVoice> candidate;
  for (const auto& voice : SpeechSynthesizer::voices()) {
    const std::string voiceTag = normalisedTag(voice.language);
    if (voiceTag == tag) return voice;
    if (!candidate && voiceTag.substr(0, voiceTag.find('_')) == primary) candidate = voice;
  }
  return candidate;
}

void InterpretationSpeaker::reportStart(std::int64_t generation) {
  // The flag lets several sources announce the same reading, for instance a retry of the system
  // voice, while the listener hears of it once.
  if (generation != playGeneration_ || speakingNotified_) return;
  speakingNotified_ = true;
  if (onSpeakStart) onSpeakStart();
}

void InterpretationSpeaker::reportFinish() {
  if (!speakingNotified_) return;
  // Cleared before the callback, so a listener that calls stop or speak from it does not get a
  // second finish.
  speakingNotified_ = false;
  if (onSpeakFinish) onSpeakFinish();
}

void InterpretationSpeaker::speak(std::string_view rawText, std::optional<std::string> language) {
  const std::string text = trimmed(rawText);
  // Blank text returns before stop, so it leaves a running reading alone.
  if (text.empty()) return;
  stop();
  // Read after stop has raised the counter; an earlier value would make this reading look stale at
  // once.
  const std::int64_t generation = playGeneration_;
  const std::string given = language.value_or("auto");
  const TTSCustomConfig loaded = options_.loadConfig();
  if (loaded.isCustomAPIEnabled) {
    TTSCustomConfig config = loaded;
    // Language and rate go into the config before the key is made, since the key is computed from
    // this config.
    config.languageCode = ttsLanguageCode(given, text);
    config.speakingRate = effectiveSpeakingRate(loaded, options_.rateMultiplier());
    const std::string key = ttsCacheKey(text, config);
    std::weak_ptr<InterpretationSpeaker> weak = weak_from_this();
    // The online path begins in a later queue turn. A stop or another speak before then changes
    // the generation and the task drops out.
    mainQueue_.post([weak, key, text, config, generation, given] {
      if (auto self = weak.lock(); self && self->playGeneration_ == generation) {
        self->speakOnline(key, text, config, generation, given);
      }
    });
    return;
  }
  speakLocally(text, given, generation);
}

void InterpretationSpeaker::speakOnline(const std::string& key, const std::string& text, const TTSCustomConfig& config,
                                        std::int64_t generation, const std::string& language) {
  if (auto cached = cache_.load(key)) {
    continueOnline(std::move(cached), key, text, generation, language);
    return;
  }
  std::weak_ptr<InterpretationSpeaker> weak = weak_from_this();
  // The synthesis races a timer; whichever ends first cancels the other.
  onlineTimer_ = mainQueue_.postAfter(options_.onlineTimeout, [weak, key, text, generation, language] {
    auto self = weak.lock();
    // A timer that fires late, for a reading already replaced, must not touch the task and timer
    // of the newer one.
    if (!self || self->playGeneration_ != generation) return;
    if (self->onlineTask_) self->onlineTask_->cancel();
    self->onlineTask_.reset();
    self->onlineTimer_.reset();
    logLine("[InterpretationSpeaker] 在线 TTS 失败，回退本地发声: TTS synthesize timed out");
    self->continueOnline(std::nullopt, key, text, generation, language);
  });
  onlineTask_ = options_.synthesize(text, config, [weak, key, text, generation, language](CustomTTSResult result) {
    auto self = weak.lock();
    if (!self) return;
    // Stored before the generation check: audio that arrives after its reading was stopped still
    // serves the next request with this key.
    if (result.ok()) self->cache_.store(*result.audio, key);
    // From here on the members may belong to a newer reading, so a stale result leaves them
    // untouched.
    if (self->playGeneration_ != generation) return;
    if (self->onlineTimer_) self->onlineTimer_->cancel();
    self->onlineTimer_.reset();
    self->onlineTask_.reset();
    if (!result.ok()) {
      logLine("[InterpretationSpeaker] 在线 TTS 失败，回退本地发声: " + result.error->description);
      self->continueOnline(std::nullopt, key, text, generation, language);
      return;
    }
    self->continueOnline(std::move(result.audio), key, text, generation, language);
  });
}

// Where the cache, the synthesis result and the timeout meet. No audio means the online attempt
// failed, and the local speaker takes over with the same generation.
void InterpretationSpeaker::continueOnline(std::optional<std::string> audio, const std::string& key,
                                           const std::string& text, std::int64_t generation,
                                           const std::string& language) {
  if (generation != playGeneration_) return;
  if (audio) {
    if (playOnlineAudio(std::move(*audio), generation)) return;
    // Audio no decoder reads is dropped from the cache rather than replayed.
    cache_.remove(key);
  }
  speakLocally(text, language, generation);
}

// True once playback has been started; false when no player could be made, so that the caller can
// fall back to a local voice.
bool InterpretationSpeaker::playOnlineAudio(std::string audio, std::int64_t generation) {
  std::string error;
  auto player = options_.makePlayer(std::move(audio), error);
  if (!player) {
    logLine("[InterpretationSpeaker] 在线音频解码失败: " + error);
    return false;
  }
  std::weak_ptr<InterpretationSpeaker> weak = weak_from_this();
  // Used only for comparison, never dereferenced. If both end signals come, or the player was
  // replaced, the pointer no longer matches audioPlayer_ and the later signal is ignored.
  const AudioPlayer* identity = player.get();
  auto ended = [weak, identity, queue = &mainQueue_] {
    // Posting keeps the player from being destroyed inside its own callback.
    queue->post([weak, identity] {
      auto self = weak.lock();
      if (!self || self->audioPlayer_.get() != identity) return;
      self->audioPlayer_.reset();
      self->reportFinish();
    });
  };
  player->setOnFinished([ended](bool) { ended(); });
  // A decode error during playback counts as the end of the reading; the text is not started over
  // with another voice.
  player->setOnDecodeError([ended](const std::string&) { ended(); });
  // Must be stored before play, because the end callback recognises the reading by this member.
  audioPlayer_ = std::move(player);
  reportStart(generation);
  audioPlayer_->play();
  return true;
}

void InterpretationSpeaker::speakLocally(const std::string& text, const std::string& language,
                                         std::int64_t generation) {
  std::weak_ptr<InterpretationSpeaker> weak = weak_from_this();
  MainQueue* queue = &mainQueue_;
  auto onStart = [weak, queue, generation] {
    queue->post([weak, generation] {
      if (auto self = weak.lock()) self->reportStart(generation);
    });
  };
  // reportFinish knows no generation, so it is checked here; otherwise the late end of an old
  // reading would finish the current one. The start callback leaves that check to reportStart.
  auto onDone = [weak, queue, generation] {
    queue->post([weak, generation] {
      if (auto self = weak.lock(); self && self->playGeneration_ == generation) self->reportFinish();
    });
  };
  // False means the local speaker did not take the text; the system voice is the last resort.
  if (options_.localSpeak(text, onStart, onDone, options_.rateMultiplier())) return;
  speakWithSystemVoice(text, language, generation);
}

void InterpretationSpeaker::speakWithSystemVoice(const std::string& text, const std::string& language,
                                                 std::int64_t generation) {
  auto utterance = std::make_shared<SpeechUtterance>();
  utterance->text = text;
  utterance->voice = systemSpeechVoice(ttsLanguageCode(language, text));
  const float multiplier = options_.rateMultiplier();
  // At 1.0 the utterance keeps the rate it was created with. Other multipliers scale the default
  // rate and are held within the synthesizer's limits.
  if (multiplier != 1.0f) {
    utterance->rate = std::clamp(multiplier * SpeechSynthesizer::kDefaultSpeechRate,
                                 SpeechSynthesizer::kMinimumSpeechRate, SpeechSynthesizer::kMaximumSpeechRate);
  }
  handOver(std::move(utterance), generation, false);
}

// Hands an utterance to the synthesizer (a new one when `fresh`), reports
// start and arms the start watchdog.
void InterpretationSpeaker::handOver(std::shared_ptr<SpeechUtterance> utterance, std::int64_t generation, bool fresh) {
  std::weak_ptr<InterpretationSpeaker> weak = weak_from_this();
  systemVoice_->take(utterance, fresh, options_.makeSynthesizer,
                     {.owner = weak,
                      .onEnded =
                          [weak] {
                            auto self = weak.lock();
                            if (!self) return;
                            // Read first, because stopSystemSpeech resets it to -1 and the
                            // comparison below would then fail.
                            const std::int64_t generation = self->synthesizerGeneration_;
                            self->stopSystemSpeech();
                            if (generation == self->playGeneration_) self->reportFinish();
                          },
                      .onStalled =
                          [weak] {
                            if (auto self = weak.lock()) self->systemSpeechStalled();
                          }});
  synthesizerGeneration_ = generation;
  systemVoice_->speak(utterance);
  reportStart(generation);
  // Allows one retry: the first handover has fresh false and may retry; the retry has fresh true,
  // so a second silent start ends the reading.
  const bool retry = !fresh;
  mainQueue_.postAfter(options_.startWatchdog, [weak, generation, utterance, retry] {
    if (auto self = weak.lock()) self->checkSystemSpeechStarted(generation, utterance, retry);
  });
}

void InterpretationSpeaker::checkSystemSpeechStarted(std::int64_t generation,
                                                     std::shared_ptr<SpeechUtterance> utterance, bool retry) {
  // Nothing to do when the reading was replaced or this utterance is no longer waiting to start.
  if (generation != playGeneration_ || !systemVoice_->isAwaitingStart(utterance)) return;
  logLine("[InterpretationSpeaker] 系统发音 1.5s 内未起播，重建合成器");
  discardSynthesizer();
  if (retry) {
    // The retry speaks a copy, so its utterance is a different object from the one given to the
    // discarded synthesizer.
    handOver(std::make_shared<SpeechUtterance>(*utterance), generation, true);
    return;
  }
  if (generation == playGeneration_) reportFinish();
}

// A later piece of a long reading did not begin when it was due: the
// reading ends as when its start never came.
void InterpretationSpeaker::systemSpeechStalled() {
  logLine("[InterpretationSpeaker] 系统发音 1.5s 内未起播，重建合成器");
  // Kept before discardSynthesizer overwrites it with -1.
  const std::int64_t generation = synthesizerGeneration_;
  discardSynthesizer();
  if (generation == playGeneration_) reportFinish();
}

void InterpretationSpeaker::stopSystemSpeech() {
  synthesizerGeneration_ = -1;
  systemVoice_->stop();
}

void InterpretationSpeaker::discardSynthesizer() {
  systemVoice_->discard();
  synthesizerGeneration_ = -1;
}

void InterpretationSpeaker::cancelOnline() {
  if (onlineTask_) onlineTask_->cancel();
  onlineTask_.reset();
  if (onlineTimer_) onlineTimer_->cancel();
  onlineTimer_.reset();
}

void InterpretationSpeaker::stop() {
  // Raised first, so everything still queued for the old reading is stale before its parts are
  // taken down. Those callbacks can then no longer report the finish, which is why it is reported
  // on the next line.
  ++playGeneration_;
  reportFinish();
  cancelOnline();
  if (audioPlayer_) {
    audioPlayer_->stop();
    audioPlayer_.reset();
  }
  if (options_.localStop) options_.localStop();
  stopSystemSpeech();
}

}  // namespace mivela
