/*
 * Speaks text with the Kokoro engine, or declines so that the caller can use another voice.
 * Loading and synthesis run one at a time on a serial queue, while playback and the reported load
 * state are handled on the main queue. A request travels from speak through generate to
 * playGenerated, and finishPlayback or stopPlayback ends it. Each request takes a number from a
 * shared counter, and a stage that finds a newer number drops its work and calls onDone. Queued
 * steps hold weak pointers, so they do not keep the object alive while they wait.
 */
#include "mivela/speech/KokoroTTS.h"

#include <chrono>
#include <stdexcept>
#include <cmath>
#include <vector>

#include "mivela/core/CJKText.h"
#include "mivela/core/EmbeddedResources.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/StandardPaths.h"
#include "mivela/platform/UserDefaults.h"
#include "WAVFile.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("KokoroTTS");
  return logger;
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The first `count` characters (code points) of a UTF-8 text.
std::string prefixCharacters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size() && seen < count; ++seen) {
    // Steps over one lead byte, then over its continuation bytes (10xxxxxx), so the cut does not
    // split a character. For "嗨 Hi" and a count of 2 it ends after 3 + 1 = 4 bytes.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  // Every byte that is not a continuation byte begins a character, so the 6 bytes of "嗨 Hi" count
  // as 4.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Where the espeak-ng data link goes: a folder private to the user.
fs::path linkFolder() {
  if (auto runtime = StandardPaths::runtimeDirectory()) return *runtime;
  return fs::temp_directory_path();
}

}  // namespace

// The object must be owned by a shared_ptr, because its queued steps reach it through
// weak_from_this and would otherwise find nothing.
std::shared_ptr<KokoroTTS> KokoroTTS::make(KokoroTTSOptions options) {
  return std::shared_ptr<KokoroTTS>(new KokoroTTS(std::move(options)));
}

// Missing settings, queue or model directory throw here, and absent factories get defaults, so
// later code calls them without checking.
KokoroTTS::KokoroTTS(KokoroTTSOptions options)
    : options_(std::move(options)),
      mainQueue_(options_.mainQueue && options_.defaults && options_.modelDirectory
                     ? *options_.mainQueue
                     : throw std::invalid_argument("the Kokoro voice needs the defaults, the queue and its model")),
      synthesisQueue_(std::make_unique<SerialQueue>("com.mivela.keyboard.kokoro")) {
  if (!options_.makeEngine) {
    options_.makeEngine = [](const fs::path& d) { return KokoroEngine::create(d, linkFolder()); };
  }
  if (!options_.makePlayer) {
    options_.makePlayer = [](std::string bytes, std::string& error) { return AudioPlayer::make(std::move(bytes), error); };
  }
  if (!options_.localize) options_.localize = [](std::string_view key) { return localizedString(key); };
}

KokoroTTS::~KokoroTTS() {
  // Let queued synthesis finish before the engine goes.
  synthesisQueue_.reset();
  if (audioPlayer_) audioPlayer_->stop();
}

// A downloaded model wins over an embedded one, and the bundle path comes last. That last path is
// returned without a look at the disk, so a missing model shows up only when the engine is
// created.
fs::path KokoroTTS::defaultModelDirectory(const fs::path& storageBase) {
  const fs::path installed = storageBase / kModelFolderName;
  if (fs::exists(installed / "model.int8.onnx")) return installed;
  if (auto embedded = embeddedResourcePath(kModelFolderName)) return *embedded;
  return Bundle::main().resourcePath() / kModelFolderName;
}

int KokoroTTS::speakerId(std::string_view text, const UserDefaults& defaults) {
  const bool chinese = containsCJKIdeograph(text);
  const std::string_view key = chinese ? kVoiceChineseKey : kVoiceOtherKey;
  // The key is tested for presence first, so a stored 0 counts as a chosen speaker and is not
  // replaced by the default.
  if (!defaults.objectForKey(key)) return chinese ? 47 : 3;
  return static_cast<int>(defaults.integerForKey(key));
}

std::int16_t KokoroTTS::sampleValue(float sample) {
  // NaN is caught here because it passes no comparison below and its conversion to an integer is
  // undefined.
  if (std::isnan(sample) || sample >= 1.0f) return 32767;
  const float clamped = sample < -1.0f ? -1.0f : sample;
  // The scale is 32767 on both sides, so -1.0 gives -32767 and -32768 does not occur. A sample of
  // 0.5 is 16383.5 and becomes 16383.
  return static_cast<std::int16_t>(clamped * 32767.0f);  // truncates toward zero
}

std::string KokoroTTS::wavData(std::span<const float> samples, int sampleRate) {
  std::vector<std::int16_t> values(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) values[i] = sampleValue(samples[i]);
  return WAVFile::fromSamples(values, static_cast<std::uint32_t>(sampleRate));
}

std::int64_t KokoroTTS::currentGeneration() {
  std::lock_guard lock(genLock_);
  return generation_;
}

// Taking a new number makes all earlier requests stale. The lock is needed because the number is
// read on the synthesis queue as well as the main queue.
std::int64_t KokoroTTS::nextGeneration() {
  std::lock_guard lock(genLock_);
  return ++generation_;
}

// An empty job on the serial queue returns once the jobs ahead of it are done. Steps they posted
// to the main queue may still be waiting.
void KokoroTTS::drain() {
  synthesisQueue_->sync([] {});
}

void KokoroTTS::preload() {
  // A failed load does not block here, so the next call tries again.
  if (*loadState == LoadState::loading || ttsReady_.load()) return;
  loadState = LoadState::loading;
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  synthesisQueue_->async([weak] {
    if (auto self = weak.lock()) self->load();
  });
}

// Runs on the synthesis queue. The ready flag is tested again because another load may have
// finished while this one was queued.
void KokoroTTS::load() {
  if (ttsReady_.load()) return;
  const fs::path d = options_.modelDirectory();
  const auto started = std::chrono::steady_clock::now();
  KokoroEngine::Loaded loaded = options_.makeEngine(d);
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  if (!loaded.engine) {
    const bool missing = loaded.failure == KokoroEngine::Failure::modelMissing;
    const bool changed = loaded.failure == KokoroEngine::Failure::modelChanged;
    log().error(missing ? "KokoroTTS: model files missing at " + d.string()
                        : changed ? "KokoroTTS: " + loaded.reason
                                  : "KokoroTTS: failed to create OfflineTts (" + loaded.reason + ")");
    const std::string info = options_.localize(missing   ? "TTS_Err_Model_Missing"
                                               : changed ? "TTS_Err_Model_Changed"
                                                         : "TTS_Err_Engine_CreationFailed");
    // The text is set before the state, so code that reacts to the state finds the matching
    // message.
    mainQueue_.post([weak, info] {
      if (auto self = weak.lock()) {
        self->loadInfo = info;
        self->loadState = LoadState::failed;
      }
    });
    return;
  }
  const std::int64_t loadMilliseconds = millisecondsSince(started);
  log().info("KokoroTTS loaded in " + std::to_string(loadMilliseconds) + "ms, sampleRate=" +
             std::to_string(loaded.engine->sampleRate()) + ", numSpeakers=" + std::to_string(loaded.engine->numSpeakers()));
  const auto warmUp = std::chrono::steady_clock::now();
  // The result is thrown away. Running the engine once before it is declared ready spares the
  // first real request the start-up cost.
  loaded.engine->generate("嗨 Hi", 0, 1.0f);
  log().info("KokoroTTS warmup done in " + std::to_string(millisecondsSince(warmUp)) + "ms");
  // The engine must be in place before the flag is raised, since speak tests only the flag and
  // then queues work that uses tts_.
  tts_ = std::move(loaded.engine);
  ttsReady_ = true;
  mainQueue_.post([weak, loadMilliseconds] {
    if (auto self = weak.lock()) {
      self->loadInfo = std::to_string(loadMilliseconds) + "ms";
      self->loadState = LoadState::ready;
    }
  });
}

// False means that nothing was queued and neither callback will come, so the caller has to speak
// by other means. After true, onDone may arrive on the synthesis queue when the request is dropped
// there, or on the main queue.
bool KokoroTTS::speak(std::string text, std::function<void()> onStart, std::function<void()> onDone, float rate) {
  // A setting that was never stored counts as off.
  if (!options_.defaults->objectForKey(kEnabledKey) || !options_.defaults->boolForKey(kEnabledKey)) {
    log().info("KokoroTTS speak: disabled in settings, fallback to system TTS");
    return false;
  }
  if (!ttsReady_.load()) {
    log().info("KokoroTTS speak: model not ready, kick load + fallback");
    preload();
    return false;
  }
  // The number is taken before anything is queued, so a synthesis already running for an older
  // request is dropped at its next check.
  const std::int64_t request = nextGeneration();
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  mainQueue_.post([weak] {
    if (auto self = weak.lock()) self->stopPlayback();
  });
  synthesisQueue_->async([weak, request, text = std::move(text), rate, onStart = std::move(onStart),
                          onDone = std::move(onDone)] {
    if (auto self = weak.lock()) {
      self->generate(request, text, rate, onStart, onDone);
    } else if (onDone) {
      // The object is gone, but the caller still hears that the request ended.
      onDone();
    }
  });
  return true;
}

void KokoroTTS::stop() {
  // Raising the number comes first and stops requests still in synthesis. The posted step then
  // ends what is already playing.
  nextGeneration();
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  mainQueue_.post([weak] {
    if (auto self = weak.lock()) self->stopPlayback();
  });
}

void KokoroTTS::generate(std::int64_t request, const std::string& text, float rate,
                         const std::function<void()>& onStart, const std::function<void()>& onDone) {
  // If requests 1 and 2 are queued quickly, the job for 1 reads 2 here and ends without
  // synthesizing.
  if (currentGeneration() != request) {
    if (onDone) onDone();
    return;
  }
  const int sid = speakerId(text, *options_.defaults);
  log().info("KokoroTTS generate start: sid=" + std::to_string(sid) + " speed=" + std::to_string(rate) +
             " len=" + std::to_string(characterCount(text)));
  // What the user speaks stays out of the ordinary log.
  log().debug("KokoroTTS generate text=" + prefixCharacters(text, 30));
  const auto started = std::chrono::steady_clock::now();
  auto audio = tts_->generate(text, sid, rate);
  const std::size_t count = audio ? audio->samples.size() : 0;
  const int sampleRate = audio ? audio->sampleRate : 0;
  log().info("KokoroTTS generate done in " + std::to_string(millisecondsSince(started)) + "ms, samples count=" +
             std::to_string(count) + ", sr=" + std::to_string(sampleRate));
  // The WAV header holds 32-bit sizes; a longer synthesis is dropped.
  const bool fits = count > 0 && count < (1ull << 31) - 18 && sampleRate > 0;
  // The number is checked again because synthesis takes time and is not interrupted. On the size
  // limit: a sample is 2 bytes and the header adds 36 to the RIFF size, so the largest count
  // allowed, 2^31 - 19, gives 4294967294 and still fits in 32 bits.
  if (currentGeneration() != request || !fits) {
    log().info("KokoroTTS generate aborted or empty samples");
    if (onDone) onDone();
    return;
  }
  std::string wav = wavData(audio->samples, sampleRate);
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  mainQueue_.post([weak, request, wav = std::move(wav), onStart, onDone]() mutable {
    if (auto self = weak.lock()) {
      self->playGenerated(request, std::move(wav), onStart, onDone);
    } else if (onDone) {
      onDone();
    }
  });
}

void KokoroTTS::playGenerated(std::int64_t request, std::string wav, const std::function<void()>& onStart,
                              const std::function<void()>& onDone) {
  // A stop or a newer request may have come while this step waited on the main queue.
  if (currentGeneration() != request) {
    if (onDone) onDone();
    return;
  }
  std::string error;
  auto player = options_.makePlayer(std::move(wav), error);
  if (!player) {
    log().error("KokoroTTS AVAudioPlayer init failed: " + error);
    audioPlayer_.reset();
    activeOnDone_ = nullptr;
    if (onDone) onDone();
    return;
  }
  std::weak_ptr<KokoroTTS> weak = weak_from_this();
  // The address serves only to be compared in finishPlayback and is not dereferenced, so it may
  // outlive the player.
  const AudioPlayer* identity = player.get();
  // Both endings post the same step; a player already replaced is ignored.
  player->setOnFinished([weak, identity, this](bool) {
    mainQueue_.post([weak, identity] {
      if (auto self = weak.lock()) self->finishPlayback(identity);
    });
  });
  player->setOnDecodeError([weak, identity, this](const std::string&) {
    mainQueue_.post([weak, identity] {
      if (auto self = weak.lock()) self->finishPlayback(identity);
    });
  });
  audioPlayer_ = std::move(player);
  activeOnDone_ = onDone;
  if (onStart) onStart();
  if (audioPlayer_->play()) {
    log().info("KokoroTTS AVAudioPlayer started playing");
    return;
  }
  log().error("KokoroTTS AVAudioPlayer play() returned false");
  // The stored callback is cleared before onDone is called directly, so a later stopPlayback
  // cannot report the same request twice.
  audioPlayer_.reset();
  activeOnDone_ = nullptr;
  if (onDone) onDone();
}

void KokoroTTS::stopPlayback() {
  if (audioPlayer_) {
    audioPlayer_->stop();
    audioPlayer_.reset();
  }
  if (activeOnDone_) {
    // The callback is taken out and the member emptied before the call, so one that leads back
    // into playback code neither runs twice nor has its successor erased.
    auto callback = std::move(activeOnDone_);
    activeOnDone_ = nullptr;
    callback();
  }
}

void KokoroTTS::finishPlayback(const AudioPlayer* player) {
  // A late ending from a replaced player, or one that arrives after a stop, does not match and
  // must not end the current request.
  if (audioPlayer_.get() != player) return;
  audioPlayer_.reset();
  if (activeOnDone_) {
    auto callback = std::move(activeOnDone_);
    activeOnDone_ = nullptr;
    callback();
  }
}

}  // namespace mivela
