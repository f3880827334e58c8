#pragma once
// The languages of translation that the engine page and the translation
// provider editor offer, "auto" first: the code stored and the name shown
// as written (never looked up for translation).

#include <array>
#include <string_view>

namespace mivela {

struct TranslationLanguage {
  std::string_view code;
  std::string_view name;
};

inline constexpr std::array<TranslationLanguage, 34> kTranslationLanguages{{
    {"auto", "Auto"},           {"en", "English"},        {"zh-Hans", "简体中文"},
    {"zh-Hant", "繁體中文"},    {"ja", "日本語"},         {"ko", "한국어"},
    {"es", "Español"},          {"fr", "Français"},       {"de", "Deutsch"},
    {"it", "Italiano"},         {"ru", "Русский"},        {"pt", "Português"},
    {"ar", "العربية"},          {"nl", "Nederlands"},     {"pl", "Polski"},
    {"tr", "Türkçe"},           {"sv", "Svenska"},        {"da", "Dansk"},
    {"fi", "Suomi"},            {"nb", "Norsk"},          {"cs", "Čeština"},
    {"hu", "Magyar"},           {"ro", "Română"},         {"sk", "Slovenčina"},
    {"uk", "Українська"},       {"hr", "Hrvatski"},       {"el", "Ελληνικά"},
    {"he", "עברית"},            {"th", "ภาษาไทย"},        {"vi", "Tiếng Việt"},
    {"id", "Bahasa Indonesia"}, {"ms", "Bahasa Melayu"},  {"hi", "हिन्दी"},
    {"ca", "Català"},
}};

}  // namespace mivela
