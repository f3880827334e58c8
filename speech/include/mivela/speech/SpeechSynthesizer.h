#pragma once
// The system voice: espeak-ng synthesising into memory (no sound device of
// its own), handed back as 16-bit mono WAV bytes for an AudioPlayer. Its
// voices carry language tags ("zh-CN", "zh-HK", "en-US"); rates use the
// speech-utterance scale (0 slowest, 0.5 normal, 1 fastest). espeak-ng keeps
// process-wide state, so every call is serialised; any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

struct SpeechSynthesisVoice {
  std::string language;  // "zh-CN"
  std::string name;      // the espeak-ng voice, "cmn-latn-pinyin"
};

class SpeechSynthesizer {
 public:
  static constexpr float kMinimumSpeechRate = 0.0f;
  static constexpr float kDefaultSpeechRate = 0.5f;
  static constexpr float kMaximumSpeechRate = 1.0f;

  // The voices offered, one per tag.
  static const std::vector<SpeechSynthesisVoice>& voices();
  // The voice for a language tag: exact, else by its language ("zh-TW" is
  // served by "zh-CN"), else nothing.
  static std::optional<SpeechSynthesisVoice> voice(std::string_view language);
  // Words per minute for an utterance rate: 80 at 0, 175 at 0.5, 450 at 1.
  static int wordsPerMinute(float rate);

  // WAV bytes of the text read by the voice; nothing when espeak-ng is
  // unavailable or produced no sound.
  static std::optional<std::string> synthesize(std::string_view text, const SpeechSynthesisVoice& voice, float rate);

  // The samples of the text read by the voice, 16-bit mono at `sampleRate`.
  // `cancelled`, when given, is polled while espeak-ng works: once it is
  // true the synthesis ends early and nothing is returned.
  struct Samples {
    std::vector<std::int16_t> samples;
    std::uint32_t sampleRate = 0;
  };
  static std::optional<Samples> synthesizeSamples(std::string_view text, const SpeechSynthesisVoice& voice,
                                                  float rate, const std::atomic<bool>* cancelled = nullptr);

  // The text cut into the pieces a streamed reading synthesizes one after
  // another: sentences (at 。！？；!?; and line breaks, and at ". " in Latin
  // text), those longer than `maxBytes` cut again after a comma or a space
  // where one is, else at a character boundary. The first piece is kept to
  // `firstMaxBytes`, so the reading starts soon. No piece is empty.
  static std::vector<std::string> speechChunks(std::string_view text, std::size_t firstMaxBytes,
                                               std::size_t maxBytes);
};

}  // namespace mivela
