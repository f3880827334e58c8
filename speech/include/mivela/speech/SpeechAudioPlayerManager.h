#pragma once
// The pronunciation player of the views: plays a word or a sentence through
// the cloud voice when the speech-synthesis configuration is on (its audio
// cached; it waits as long as the cloud client does), else, 0.1 s later so
// that only the last of quick successive calls speaks, the local Kokoro
// voice, else the system voice. Publishes `isPlaying` instead of start and
// finish reports. Every play and stop supersedes what came before, Kokoro
// included; stale callbacks are dropped by generation and identity. Main
// thread only; platform callbacks are posted there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

class MainQueue;
class SystemVoice;
class TTSAudioCache;

// Every collaborator up to localStop is required.
struct SpeechAudioPlayerOptions {
  MainQueue* mainQueue = nullptr;  // its clock times the delays
  std::function<TTSCustomConfig()> loadConfig = nullptr;  // the stored speech-synthesis settings
  std::function<float()> rateMultiplier = nullptr;        // the speech-rate setting
  std::function<std::shared_ptr<HttpTask>(std::string, const TTSCustomConfig&, CustomTTSManager::Completion)>
      synthesize = nullptr;  // the cloud voice
  TTSAudioCache* cache = nullptr;
  // The local voice.
  std::function<bool(std::string, std::function<void()>, std::function<void()>, float)> localSpeak = nullptr;
  std::function<void()> localStop = nullptr;
  // Null: AudioPlayer::make.
  std::function<std::unique_ptr<AudioPlayer>(std::string, std::string&)> makePlayer = nullptr;
  // Null: the espeak-ng voice.
  std::function<std::unique_ptr<SystemSpeechSynthesizer>()> makeSynthesizer = nullptr;
  // null: LanguageRecognizer::dominantLanguage.
  std::function<std::optional<std::string>(std::string_view)> recognizeLanguage = nullptr;
  std::chrono::milliseconds localDelay{100};
  std::chrono::milliseconds startWatchdog{1500};
};

class SpeechAudioPlayerManager final : public AudioPlayerManager,
                                       public std::enable_shared_from_this<SpeechAudioPlayerManager> {
 public:
  static std::shared_ptr<SpeechAudioPlayerManager> make(SpeechAudioPlayerOptions options);
  ~SpeechAudioPlayerManager() override;

  // `rate` is on the utterance scale (0.5 normal); it reaches the system
  // voice only, scaled by the speech-rate multiplier.
  void play(const std::string& text, const std::optional<std::string>& languageTag, float rate) override;
  void stop() override;

  // The language spoken for a text without one: "zh-CN" for Chinese,
  // "en-US" for English or when none is recognised, else the recognised tag.
  std::string resolvedLanguage(const std::string& text) const;

 private:
  explicit SpeechAudioPlayerManager(SpeechAudioPlayerOptions options);

  void speakOnline(const std::string& key, const std::string& text, const TTSCustomConfig& config,
                   std::int64_t generation, const std::string& language, float rate);
  void finishOnline(std::optional<std::string> audio, const std::string& key, const std::string& text,
                    std::int64_t generation, const std::string& language, float rate);
  bool playAudioData(std::string audio);
  void speakLocally(const std::string& text, const std::string& language, float rate);
  void handOver(std::shared_ptr<SpeechUtterance> utterance, bool fresh);
  void checkSystemSpeechStarted(std::int64_t generation, std::shared_ptr<SpeechUtterance> utterance, bool retry);
  void stopSpeaking();
  void discardSynthesizer();
  void cancelOnline();
  void stopFilePlayer();

  SpeechAudioPlayerOptions options_;
  MainQueue& mainQueue_;
  TTSAudioCache& cache_;

  std::unique_ptr<SystemVoice> systemVoice_;
  std::unique_ptr<AudioPlayer> audioFilePlayer_;
  std::shared_ptr<HttpTask> onlineTask_;
  std::int64_t generation_ = 0;
};

}  // namespace mivela
