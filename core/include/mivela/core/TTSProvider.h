#pragma once
// The cloud speech-synthesis providers. The raw value is the name shown to
// the user, the value stored in the configuration and the suffix of the
// provider's remembered-copy key. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "mivela/core/TTSVoiceOption.h"

namespace mivela {

enum class TTSProvider { google, baidu, gemini, custom };

inline constexpr std::array<TTSProvider, 4> kAllTTSProviders{TTSProvider::google, TTSProvider::baidu,
                                                              TTSProvider::gemini, TTSProvider::custom};

// "Google", "Baidu", "Google Gemini", "Custom".
std::string_view rawValue(TTSProvider provider);
// The provider whose raw value is exactly `raw`, else nothing.
std::optional<TTSProvider> ttsProviderFromRawValue(std::string_view raw);

// Nothing for `custom`, whose endpoint the user enters.
std::optional<std::string_view> defaultEndpoint(TTSProvider provider);
// "gemini-2.5-flash-preview-tts" for `gemini`; nothing for the others.
std::optional<std::string_view> defaultModel(TTSProvider provider);

// The voices offered, in order: Google's 11 voice suffixes, Baidu's 8
// speaker numbers, Gemini's 10 named voices (name = value); none for
// `custom`, where the user types the voice.
std::vector<TTSVoiceOption> voiceOptions(TTSProvider provider);

}  // namespace mivela
