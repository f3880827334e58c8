#pragma once
// The chat-completion providers the user can choose. The raw value is the name
// shown to the user, the key of the per-provider settings and the stored
// active provider. Plain values and pure functions; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "mivela/core/ProviderNames.h"

namespace mivela {

enum class AIProvider { openai, google, claude, aliyun, deepseek, apple, custom };

inline constexpr ProviderNames<AIProvider, 7> kAIProviderNames{
    {"OpenAI", "Google Gemini", "Anthropic Claude", "Aliyun DashScope", "DeepSeek", "Apple AI", "Custom"}};

inline constexpr std::array<AIProvider, 7> kAllAIProviders = kAIProviderNames.allCases();
static_assert(kAllAIProviders.back() == AIProvider::custom, "one name per case");

// The five providers reached over the web, in the order endpoints are matched.
inline constexpr std::array<AIProvider, 5> kWebAIProviders{AIProvider::openai, AIProvider::google, AIProvider::claude,
                                                           AIProvider::aliyun, AIProvider::deepseek};

constexpr std::string_view rawValue(AIProvider provider) { return kAIProviderNames.rawValue(provider); }
constexpr std::optional<AIProvider> aiProviderFromRawValue(std::string_view raw) {
  return kAIProviderNames.fromRawValue(raw);
}

// The marker that stands for the on-device model in place of an endpoint URL.
inline constexpr std::string_view kAppleAIEndpointMarker = "appleai";

// The fixed endpoint: the full URL for a web provider, the marker "appleai"
// for `apple`; nothing for `custom`, whose endpoint the user stores.
std::optional<std::string_view> defaultEndpoint(AIProvider provider);
// "gpt-4o", "gemini-flash-latest", "claude-3-5-sonnet-latest", "qwen-max",
// "deepseek-chat", "On-Device Model"; empty for `custom`.
std::string_view defaultModel(AIProvider provider);
// The last two labels of a web provider's API host ("openai.com"); nothing
// for `apple` and `custom`.
std::optional<std::string_view> apiDomain(AIProvider provider);

}  // namespace mivela
