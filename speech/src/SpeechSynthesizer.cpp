/*
 * Turns text into WAV bytes with espeak-ng. synthesize() picks the voice and speed, then lets the
 * library hand its samples piece by piece to collect(), which gathers them in a vector local to
 * that call. The library keeps one global state, so the engine start, the voice, the speed and the
 * synthesis all happen under one process-wide mutex. voice() maps a language tag to an entry of
 * the fixed voice list, which the caller then passes to synthesize().
 */
#include "mivela/speech/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "mivela/platform/Log.h"
#include "mivela/speech/WAVFile.h"

namespace mivela {
namespace {

std::mutex& espeakMutex() {
  static std::mutex mutex;
  return mutex;
}

int collect(short* samples, int count, espeak_EVENT* events) {
  if (samples && count > 0 && events) {
    // The user_data pointer given to espeak_Synth() comes back in the events, which is how the
    // samples reach the right call's vector.
    auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
    out->insert(out->end(), samples, samples + count);
  }
  return 0;  // go on
}

// The sample rate once espeak-ng is ready, else 0. Under espeakMutex().
int initialise() {
  // The static runs its initialiser once per process, so a failed start is remembered as 0 and not
  // tried again.
  static int sampleRate = [] {
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (rate <= 0) {
      Logger("SpeechSynthesizer").error("[SpeechSynthesizer] espeak-ng is unavailable");
      return 0;
    }
    espeak_SetSynthCallback(collect);
    return rate;
  }();
  return sampleRate;
}

}  // namespace

const std::vector<SpeechSynthesisVoice>& SpeechSynthesizer::voices() {
  // Debian's "cmn" reads many characters as English-spelt pinyin; the
  // pinyin-based voice reads them as Mandarin.
  static const std::vector<SpeechSynthesisVoice> all{
      {"zh-CN", "cmn-latn-pinyin"}, {"zh-HK", "yue"}, {"en-US", "en-us"}};
  return all;
}

std::optional<SpeechSynthesisVoice> SpeechSynthesizer::voice(std::string_view language) {
  std::string tag(language);
  std::replace(tag.begin(), tag.end(), '_', '-');
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  for (const auto& v : voices()) {
    if (lower(v.language) == lower(tag)) return v;
  }
  const std::string primary = lower(tag.substr(0, tag.find('-')));
  // With no exact match the first voice of the same primary language wins, so the list order
  // matters: "zh-TW" gives "zh-CN" and "en_GB" gives "en-US". The added "-" keeps a shorter prefix
  // from matching.
  for (const auto& v : voices()) {
    if (lower(v.language).starts_with(primary + "-")) return v;
  }
  return std::nullopt;
}

// Two straight lines meet at the default rate, 175 words per minute. Half the default gives 80 +
// 95 * 0.5 = 127.5, rounded to 128; one and a half times the default gives 175 + 275 * 0.5 =
// 312.5, rounded to 313.
int SpeechSynthesizer::wordsPerMinute(float rate) {
  const float r = std::clamp(rate, kMinimumSpeechRate, kMaximumSpeechRate);
  if (r <= kDefaultSpeechRate) return static_cast<int>(80 + (175 - 80) * (r / kDefaultSpeechRate) + 0.5f);
  return static_cast<int>(175 + (450 - 175) * ((r - kDefaultSpeechRate) / kDefaultSpeechRate) + 0.5f);
}

std::optional<std::string> SpeechSynthesizer::synthesize(std::string_view text, const SpeechSynthesisVoice& voice,
                                                         float rate) {
  std::lock_guard lock(espeakMutex());
  const int sampleRate = initialise();
  if (sampleRate <= 0) return std::nullopt;
  if (espeak_SetVoiceByName(voice.name.c_str()) != EE_OK) return std::nullopt;
  espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
  std::vector<std::int16_t> samples;
  // A string_view need not end in a null character, which espeak-ng expects, so the text is
  // copied; the size passed below counts that terminator.
  const std::string input(text);
  if (espeak_Synth(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples) !=
      EE_OK) {
    return std::nullopt;
  }
  espeak_Synchronize();
  if (samples.empty()) return std::nullopt;
  return WAVFile::fromSamples(samples, static_cast<std::uint32_t>(sampleRate));
}

}  // namespace mivela
