#pragma once
// The cloud speech-synthesis providers. The raw value is the name shown to
// the user, the value stored in the configuration and the suffix of the
// provider's remembered-copy key. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "mivela/core/ProviderNames.h"
#include "mivela/core/TTSVoiceOption.h"

namespace mivela {

enum class TTSProvider { google, baidu, gemini, custom };

inline constexpr ProviderNames<TTSProvider, 4> kTTSProviderNames{{"Google", "Baidu", "Google Gemini", "Custom"}};

inline constexpr std::array<TTSProvider, 4> kAllTTSProviders = kTTSProviderNames.allCases();
static_assert(kAllTTSProviders.back() == TTSProvider::custom, "one name per case");

constexpr std::string_view rawValue(TTSProvider provider) { return kTTSProviderNames.rawValue(provider); }
constexpr std::optional<TTSProvider> ttsProviderFromRawValue(std::string_view raw) {
  return kTTSProviderNames.fromRawValue(raw);
}

// Nothing for `custom`, whose endpoint the user enters.
std::optional<std::string_view> defaultEndpoint(TTSProvider provider);
// "gemini-2.5-flash-preview-tts" for `gemini`; nothing for the others.
std::optional<std::string_view> defaultModel(TTSProvider provider);

// The voices offered, in order: Google's 11 voice suffixes, Baidu's 8
// speaker numbers, Gemini's 10 named voices (name = value); none for
// `custom`, where the user types the voice.
std::vector<TTSVoiceOption> voiceOptions(TTSProvider provider);

}  // namespace mivela
