/*
 * Turns text into 16-bit samples or WAV bytes with espeak-ng, and cuts long text into chunks that
 * can be spoken one after another. The library keeps global state, so a synthesis holds one mutex
 * from first-use initialisation through the choice of voice and rate to the last sample. Samples
 * arrive through a callback that appends them to a Collector passed along as user data. Voice
 * lookup, rate mapping and chunking touch no library state and take no lock.
 */
#include "mivela/speech/SpeechSynthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>

#include "mivela/platform/Log.h"
#include "WAVFile.h"

namespace mivela {
namespace {

std::mutex& espeakMutex() {
  static std::mutex mutex;
  return mutex;
}

// What one synthesis collects into, and when to give up.
struct Collector {
  std::vector<std::int16_t> samples;
  // Null when the caller has no means of cancelling.
  const std::atomic<bool>* cancelled = nullptr;
};

// espeak-ng hands back the Collector given to espeak_Synth in the event's user_data. Its closing
// call has null samples and appends nothing. Cancellation is looked at once per call, so it takes
// effect between buffers.
int collect(short* samples, int count, espeak_EVENT* events) {
  if (!events) return 0;
  auto* out = static_cast<Collector*>(events->user_data);
  if (!out) return 0;
  if (samples && count > 0) out->samples.insert(out->samples.end(), samples, samples + count);
  return out->cancelled && out->cancelled->load() ? 1 : 0;  // 1 ends the synthesis
}

// The sample rate once espeak-ng is ready, else 0. Under espeakMutex().
int initialise() {
  // Runs once per process: a failed start is remembered as 0 and not tried again.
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

// An exact match, ignoring case and taking '_' as '-', goes before a match on the primary
// language: "zh_hk" finds zh-HK, while "zh-TW" falls to zh-CN, the first zh entry. The order of
// voices() therefore matters. "fr" finds nothing.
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
  for (const auto& v : voices()) {
    // The added hyphen makes the whole primary tag match, so "e" does not find en-US.
    if (lower(v.language).starts_with(primary + "-")) return v;
  }
  return std::nullopt;
}

// Two straight lines meet at the default rate: half the default gives 128 words a minute, the
// default 175, one and a half times it 313 and twice it 450. Adding 0.5 rounds to the nearest
// whole number.
int SpeechSynthesizer::wordsPerMinute(float rate) {
  const float r = std::clamp(rate, kMinimumSpeechRate, kMaximumSpeechRate);
  if (r <= kDefaultSpeechRate) return static_cast<int>(80 + (175 - 80) * (r / kDefaultSpeechRate) + 0.5f);
  return static_cast<int>(175 + (450 - 175) * ((r - kDefaultSpeechRate) / kDefaultSpeechRate) + 0.5f);
}

std::optional<std::string> SpeechSynthesizer::synthesize(std::string_view text, const SpeechSynthesisVoice& voice,
                                                         float rate) {
  auto result = synthesizeSamples(text, voice, rate);
  if (!result) return std::nullopt;
  return WAVFile::fromSamples(result->samples, result->sampleRate);
}

std::optional<SpeechSynthesizer::Samples> SpeechSynthesizer::synthesizeSamples(std::string_view text,
                                                                               const SpeechSynthesisVoice& voice,
                                                                               float rate,
                                                                               const std::atomic<bool>* cancelled) {
  std::lock_guard lock(espeakMutex());
  const int sampleRate = initialise();
  if (sampleRate <= 0) return std::nullopt;
  if (espeak_SetVoiceByName(voice.name.c_str()) != EE_OK) return std::nullopt;
  espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
  Collector collector{{}, cancelled};
  // espeak_Synth wants zero-terminated text, which a string_view does not promise; the size passed
  // counts that zero.
  const std::string input(text);
  if (espeak_Synth(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &collector) !=
      EE_OK) {
    return std::nullopt;
  }
  espeak_Synchronize();
  // A cancelled synthesis may leave samples that would pass for a whole reading, so the flag is
  // tested again. Text that yields no sound also gives nullopt.
  if (collector.samples.empty() || (cancelled && cancelled->load())) return std::nullopt;
  return Samples{std::move(collector.samples), static_cast<std::uint32_t>(sampleRate)};
}

namespace {

// The length in bytes of the UTF-8 character that starts with `lead`.
std::size_t characterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  // A stray continuation byte counts as one character, so the loop in speechChunks still moves
  // forward.
  return 1;
}

bool endsSentence(std::string_view character, std::string_view rest) {
  for (std::string_view mark : {"。", "！", "？", "；", "!", "?", ";", "\n"}) {
    if (character == mark) return true;
  }
  // A full stop ends a sentence before a space or the end, not in "3.14".
  return character == "." && (rest.empty() || rest.front() == ' ');
}

bool isBreak(std::string_view character) {
  for (std::string_view mark : {"，", "、", "：", ",", ":", " "}) {
    if (character == mark) return true;
  }
  return false;
}

}  // namespace

// With limits 8 and 100, "One, two three." fills 8 bytes at "One, two"; the next space would
// exceed them, so "One, " is cut off and "two" carried over, giving "One, " and "two three.". The
// first limit holds until a chunk that is not blank has been emitted.
std::vector<std::string> SpeechSynthesizer::speechChunks(std::string_view text, std::size_t firstMaxBytes,
                                                         std::size_t maxBytes) {
  std::vector<std::string> chunks;
  std::string current;
  std::size_t lastBreak = 0;  // bytes of `current` up to its last comma or space; 0: none
  const auto emit = [&](std::string piece) {
    const bool blank = piece.find_first_not_of(" \t\r\n") == std::string::npos;
    if (!blank) chunks.push_back(std::move(piece));
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = std::min(characterLength(static_cast<unsigned char>(text[at])), text.size() - at);
    const std::string_view character = text.substr(at, length);
    at += length;
    const std::size_t limit = chunks.empty() ? firstMaxBytes : maxBytes;
    // The test for empty lets a character wider than the limit in on its own, where cutting would
    // gain nothing.
    if (current.size() + length > limit && !current.empty()) {
      // Too long: cut after the last comma or space, else here.
      const std::size_t cut = lastBreak > 0 ? lastBreak : current.size();
      std::string rest = current.substr(cut);
      current.resize(cut);
      emit(std::move(current));
      current = std::move(rest);
      lastBreak = 0;
    }
    current += character;
    if (endsSentence(character, text.substr(at))) {
      emit(std::exchange(current, std::string()));
      lastBreak = 0;
    } else if (isBreak(character)) {
      lastBreak = current.size();
    }
  }
  emit(std::move(current));
  return chunks;
}

}  // namespace mivela
