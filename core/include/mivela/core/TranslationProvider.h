#pragma once
// The cloud translation providers the user can choose besides the system
// translation service. The raw value is the name shown to the user and the
// value stored in the configuration. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>

#include "mivela/core/ProviderNames.h"

namespace mivela {

enum class TranslationProvider { google, baidu, gemini, custom };

inline constexpr ProviderNames<TranslationProvider, 4> kTranslationProviderNames{
    {"Google", "Baidu", "Google Gemini", "Custom"}};

inline constexpr std::array<TranslationProvider, 4> kAllTranslationProviders = kTranslationProviderNames.allCases();
static_assert(kAllTranslationProviders.back() == TranslationProvider::custom, "one name per case");

constexpr std::string_view rawValue(TranslationProvider provider) { return kTranslationProviderNames.rawValue(provider); }
constexpr std::optional<TranslationProvider> translationProviderFromRawValue(std::string_view raw) {
  return kTranslationProviderNames.fromRawValue(raw);
}

// The endpoint the settings page fills in when the provider is picked;
// nothing for `custom`, whose endpoint the user enters.
std::optional<std::string_view> defaultEndpoint(TranslationProvider provider);
// "gemini-3.5-flash" for `gemini`; nothing for the others.
std::optional<std::string_view> defaultModel(TranslationProvider provider);

}  // namespace mivela
