#pragma once
// The cloud translation providers the user can choose besides the system
// translation service. The raw value is the name shown to the user and the
// value stored in the configuration. Plain values; any thread.

#include <array>
#include <optional>
#include <string_view>

namespace mivela {

enum class TranslationProvider { google, baidu, gemini, custom };

inline constexpr std::array<TranslationProvider, 4> kAllTranslationProviders{
    TranslationProvider::google, TranslationProvider::baidu, TranslationProvider::gemini,
    TranslationProvider::custom};

// "Google", "Baidu", "Google Gemini", "Custom".
std::string_view rawValue(TranslationProvider provider);
// The provider whose raw value is exactly `raw`, else nothing.
std::optional<TranslationProvider> translationProviderFromRawValue(std::string_view raw);

// The endpoint the settings page fills in when the provider is picked;
// nothing for `custom`, whose endpoint the user enters.
std::optional<std::string_view> defaultEndpoint(TranslationProvider provider);
// "gemini-3.5-flash" for `gemini`; nothing for the others.
std::optional<std::string_view> defaultModel(TranslationProvider provider);

}  // namespace mivela
