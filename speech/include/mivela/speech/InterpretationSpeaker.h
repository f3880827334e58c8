#pragma once
// Reads text aloud for the input method, one request at a time: through the
// cloud voice when the speech-synthesis configuration is on (its audio
// cached, a synthesis abandoned after 5 s), else the local Kokoro voice,
// else the system voice, each failure handing the request down the chain.
// Tells its listener when speech starts and finishes; the two callbacks
// always alternate, start first. Main thread only; platform callbacks are
// posted there and stale ones are dropped by generation and identity.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomTTSManager.h"
#include "mivela/speech/SystemSpeechSynthesizer.h"

namespace mivela {

class MainQueue;
class SystemVoice;
class TTSAudioCache;
class WorkItem;

// Every collaborator up to localStop is required.
struct InterpretationSpeakerOptions {
  MainQueue* mainQueue = nullptr;  // its clock times the races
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
  std::chrono::milliseconds onlineTimeout{5000};
  // How long the system voice may take to begin a reading, and to begin
  // each later piece of it once the one before has played.
  std::chrono::milliseconds startWatchdog{1500};
};

class InterpretationSpeaker : public std::enable_shared_from_this<InterpretationSpeaker> {
 public:
  static std::shared_ptr<InterpretationSpeaker> make(InterpretationSpeakerOptions options);
  ~InterpretationSpeaker();

  // Blank text is ignored (the current speech goes on). `language` absent
  // means "auto".
  void speak(std::string_view text, std::optional<std::string> language = std::nullopt);
  void stop();

  std::function<void()> onSpeakStart;
  std::function<void()> onSpeakFinish;

  // "zh-Hans" -> "zh-CN" and the rest of the table; "auto" by script.
  static std::string ttsLanguageCode(std::string_view language, std::string_view text);
  // The system voice for a tag: exact (ignoring case and "-"/"_"), else the
  // first of the same primary language.
  static std::optional<SpeechSynthesisVoice> systemSpeechVoice(std::string_view language);

 private:
  explicit InterpretationSpeaker(InterpretationSpeakerOptions options);

  void reportStart(std::int64_t generation);
  void reportFinish();
  void speakOnline(const std::string& key, const std::string& text, const TTSCustomConfig& config,
                   std::int64_t generation, const std::string& language);
  void continueOnline(std::optional<std::string> audio, const std::string& key, const std::string& text,
                      std::int64_t generation, const std::string& language);
  bool playOnlineAudio(std::string audio, std::int64_t generation);
  void speakLocally(const std::string& text, const std::string& language, std::int64_t generation);
  void speakWithSystemVoice(const std::string& text, const std::string& language, std::int64_t generation);
  void checkSystemSpeechStarted(std::int64_t generation, std::shared_ptr<SpeechUtterance> utterance, bool retry);
  void handOver(std::shared_ptr<SpeechUtterance> utterance, std::int64_t generation, bool fresh);
  void systemSpeechStalled();
  void stopSystemSpeech();
  void discardSynthesizer();
  void cancelOnline();

  InterpretationSpeakerOptions options_;
  MainQueue& mainQueue_;
  TTSAudioCache& cache_;

  std::int64_t playGeneration_ = 0;
  bool speakingNotified_ = false;
  std::unique_ptr<AudioPlayer> audioPlayer_;
  std::shared_ptr<HttpTask> onlineTask_;
  std::shared_ptr<WorkItem> onlineTimer_;
  std::unique_ptr<SystemVoice> systemVoice_;
  std::int64_t synthesizerGeneration_ = -1;
};

}  // namespace mivela
