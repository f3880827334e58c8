#pragma once
// Reads a text aloud with the local Kokoro neural voice: loads the model into
// a synthesis engine on the queue "com.mivela.keyboard.kokoro", synthesises
// one request at a time there, wraps the samples in a WAV container and plays
// them. A newer request always wins: every speak and stop invalidates what
// was asked before. speak, stop and preload are called on the main thread;
// published state changes there only. Owned as a shared_ptr (queued work
// holds it weakly); each program's composition root makes its one voice.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "mivela/platform/Published.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/KokoroEngine.h"

namespace mivela {

class MainQueue;
class SerialQueue;
class UserDefaults;

// The defaults, the main queue and the model folder are required.
struct KokoroTTSOptions {
  std::shared_ptr<UserDefaults> defaults;  // the shared suite
  MainQueue* mainQueue = nullptr;
  // The model folder to load, asked at each load (defaultModelDirectory).
  std::function<std::filesystem::path()> modelDirectory = nullptr;
  // Null: KokoroEngine::create.
  std::function<KokoroEngine::Loaded(const std::filesystem::path&)> makeEngine = nullptr;
  // Null: AudioPlayer::make on the default output.
  std::function<std::unique_ptr<AudioPlayer>(std::string bytes, std::string& error)> makePlayer = nullptr;
  // Null: localizedString.
  std::function<std::string(std::string_view)> localize = nullptr;
};

class KokoroTTS : public std::enable_shared_from_this<KokoroTTS> {
 public:
  enum class LoadState { idle, loading, ready, failed };

  static constexpr std::string_view kEnabledKey = "com.mivela.keyboard.kokoro_enabled";
  static constexpr std::string_view kVoiceChineseKey = "com.mivela.keyboard.kokoro_voice_zh";
  static constexpr std::string_view kVoiceOtherKey = "com.mivela.keyboard.kokoro_voice_en";
  static constexpr std::string_view kModelFolderName = "kokoro-int8-multi-lang-v1_0";

  // Throws std::invalid_argument when a required collaborator is missing.
  static std::shared_ptr<KokoroTTS> make(KokoroTTSOptions options);
  ~KokoroTTS();

  // True: accepted, and `onDone` will be called exactly once (on the main
  // thread after playback, or on the synthesis queue when the request is
  // superseded or yields no audio). False: refused (voice switched off or
  // not loaded; loading starts), and neither callback is called.
  bool speak(std::string text, std::function<void()> onStart, std::function<void()> onDone, float rate = 1.0f);
  void stop();
  void preload();
  // Waits until loading and synthesis queued so far have ended. For owners
  // about to let go of the voice (tests); never on the main thread of a
  // program that waits for playback.
  void drain();

  Published<LoadState> loadState{LoadState::idle};
  Published<std::string> loadInfo{std::string()};

  // The speaker for a text: the Chinese voice (default 47) when it holds a
  // CJK ideograph, else the other one (default 3).
  static int speakerId(std::string_view text, const UserDefaults& defaults);
  // A sample as a 16-bit value: clamped to -1…1, times 32767, truncated; 1
  // or more and not-a-number give 32767.
  static std::int16_t sampleValue(float sample);
  // 16-bit mono WAV bytes of the samples.
  static std::string wavData(std::span<const float> samples, int sampleRate);
  // The model installed under `storageBase` (the shared storage), else the
  // bundle's copy.
  static std::filesystem::path defaultModelDirectory(const std::filesystem::path& storageBase);

 private:
  explicit KokoroTTS(KokoroTTSOptions options);

  void load();
  void generate(std::int64_t request, const std::string& text, float rate, const std::function<void()>& onStart,
                const std::function<void()>& onDone);
  void playGenerated(std::int64_t request, std::string wav, const std::function<void()>& onStart,
                     const std::function<void()>& onDone);
  void stopPlayback();
  void finishPlayback(const AudioPlayer* player);
  std::int64_t currentGeneration();
  std::int64_t nextGeneration();

  KokoroTTSOptions options_;
  MainQueue& mainQueue_;
  std::unique_ptr<SerialQueue> synthesisQueue_;

  // Written once on the synthesis queue, read by speak on the main thread.
  std::shared_ptr<KokoroEngine> tts_;
  std::atomic<bool> ttsReady_{false};

  // Guarded by genLock_.
  std::mutex genLock_;
  std::int64_t generation_ = 0;

  // Main thread only.
  std::unique_ptr<AudioPlayer> audioPlayer_;
  std::function<void()> activeOnDone_;
};

}  // namespace mivela
