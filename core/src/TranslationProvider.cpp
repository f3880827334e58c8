#include "mivela/core/TranslationProvider.h"

namespace mivela {

std::optional<std::string_view> defaultEndpoint(TranslationProvider provider) {
  // The hosts are ours to choose; the paths are each service's fixed API paths.
  switch (provider) {
    case TranslationProvider::google: return "https://translation.googleapis.com/language/translate/v2";
    case TranslationProvider::baidu: return "https://fanyi-api.baidu.com/api/trans/vip/translate";
    case TranslationProvider::gemini:
      return "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions";
    case TranslationProvider::custom: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string_view> defaultModel(TranslationProvider provider) {
  if (provider == TranslationProvider::gemini) return "gemini-3.5-flash";
  return std::nullopt;
}

}  // namespace mivela
