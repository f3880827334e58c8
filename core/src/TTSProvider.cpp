/*
 * Holds the built-in facts about each text-to-speech provider: its endpoint, its default model and
 * the voices offered for it. The custom provider has none of them, so callers get nullopt or an
 * empty list and must rely on the user's own settings.
 */
#include "mivela/core/TTSProvider.h"

namespace mivela {

std::optional<std::string_view> defaultEndpoint(TTSProvider provider) {
  // The hosts are ours to choose; the paths are each service's fixed paths.
  switch (provider) {
    case TTSProvider::google: return "https://texttospeech.googleapis.com/v1/text:synthesize";
    case TTSProvider::baidu: return "https://tsn.baidu.com/text2audio";
    case TTSProvider::gemini: return "https://generativelanguage.googleapis.com/v1beta/models";
    case TTSProvider::custom: return std::nullopt;
  }
  // Reached only by a value outside the listed cases. The switch has no default label, so
  // compilers can warn when a new provider is not handled.
  return std::nullopt;
}

std::optional<std::string_view> defaultModel(TTSProvider provider) {
  if (provider == TTSProvider::gemini) return "gemini-2.5-flash-preview-tts";
  return std::nullopt;
}

std::vector<TTSVoiceOption> voiceOptions(TTSProvider provider) {
  switch (provider) {
    case TTSProvider::google:
      // The letter in a label counts voices within their kind and gender and need not match the
      // letter in the value: "Wavenet Male A" stands for "Wavenet-B". Edit the pairs together.
      return {{"Wavenet Female A", "Wavenet-A"},   {"Wavenet Male A", "Wavenet-B"},
              {"Wavenet Male B", "Wavenet-C"},     {"Wavenet Female B", "Wavenet-D"},
              {"Standard Female A", "Standard-A"}, {"Standard Male A", "Standard-B"},
              {"Standard Male B", "Standard-C"},   {"Standard Female B", "Standard-D"},
              {"Neural2 Female A", "Neural2-C"},   {"Neural2 Male A", "Neural2-D"},
              {"Neural2 Female B", "Neural2-F"}};
    case TTSProvider::baidu:
      // The values are numeric identifiers kept as text, and they have gaps, so a voice's position
      // in the list cannot stand in for its value.
      return {{"度小美 (标准女声)", "0"},   {"度小宇 (标准男声)", "1"},   {"度逍遥 (情感男声)", "3"},
              {"度丫丫 (可爱童声)", "4"},   {"度米朵 (精品女声)", "103"}, {"度博文 (精品男声)", "106"},
              {"度小童 (精品童声)", "110"}, {"度小萌 (精品女声)", "111"}};
    case TTSProvider::gemini: {
      static constexpr std::array<std::string_view, 10> kNames{"Zephyr", "Puck", "Charon",   "Kore", "Fenrir",
                                                               "Aoede",  "Leda", "Orus", "Callirrhoe", "Autonoe"};
      std::vector<TTSVoiceOption> options;
      // These names serve as both label and value; each option owns copies of the text.
      for (std::string_view name : kNames) options.push_back({std::string(name), std::string(name)});
      return options;
    }
    case TTSProvider::custom: return {};
  }
  return {};
}

}  // namespace mivela
