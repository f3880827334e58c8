/*
 * Writes a translation result as a JSON object with two string fields and reads it back, ignoring
 * other keys.
 */
#include "mivela/engine/TranslationResult.h"

#include <nlohmann/json.hpp>

namespace mivela {

std::string encodeTranslationResult(const TranslationResult& result) {
  nlohmann::json json = {{"originalText", result.originalText}, {"translatedText", result.translatedText}};
  return json.dump();
}

std::optional<TranslationResult> decodeTranslationResult(std::string_view text) {
  // Malformed text gives a discarded value instead of an exception, and that fails the object
  // test.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto original = json.find("originalText");
  const auto translated = json.find("translatedText");
  // The end tests must come first, since an end iterator may not be dereferenced.
  if (original == json.end() || translated == json.end() || !original->is_string() || !translated->is_string()) {
    return std::nullopt;
  }
  return TranslationResult{original->get<std::string>(), translated->get<std::string>()};
}

}  // namespace mivela
