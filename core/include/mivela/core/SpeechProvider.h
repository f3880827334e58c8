#pragma once
// The cloud speech-to-text providers that can refine dictated segments. The
// raw value is the name shown to the user and the value stored in the
// configuration. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "mivela/core/ProviderNames.h"

namespace mivela {

enum class SpeechProvider { openai, groq, siliconflow, zhipu, dashscope, deepinfra, google, gemini, custom };

inline constexpr ProviderNames<SpeechProvider, 9> kSpeechProviderNames{
    {"OpenAI", "Groq", "硅基流动 (SiliconFlow)", "智谱 AI", "阿里通义 (DashScope)", "DeepInfra", "Google",
     "Google Gemini", "Custom"}};

inline constexpr std::array<SpeechProvider, 9> kAllSpeechProviders = kSpeechProviderNames.allCases();
static_assert(kAllSpeechProviders.back() == SpeechProvider::custom, "one name per case");

constexpr std::string_view rawValue(SpeechProvider provider) { return kSpeechProviderNames.rawValue(provider); }
constexpr std::optional<SpeechProvider> speechProviderFromRawValue(std::string_view raw) {
  return kSpeechProviderNames.fromRawValue(raw);
}

// The endpoint the settings page fills in when the provider is picked;
// nothing for `custom`, whose endpoint the user enters.
std::optional<std::string_view> defaultEndpoint(SpeechProvider provider);
// The model requested when the configuration names none; empty for `google`,
// whose request names no model.
std::string_view defaultModel(SpeechProvider provider);
// The web page where the user gets a key; nothing for `custom`.
std::optional<std::string_view> apiKeyPageURL(SpeechProvider provider);

}  // namespace mivela
