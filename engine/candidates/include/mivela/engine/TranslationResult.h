#pragma once
// A source text and its translation, handed from the translation services
// through the composition model to the panels. A plain value; any thread.
// Its coded form is a JSON object with the two required string members
// "originalText" and "translatedText".

#include <optional>
#include <string>
#include <string_view>

namespace mivela {

struct TranslationResult {
  std::string originalText;
  std::string translatedText;

  friend bool operator==(const TranslationResult&, const TranslationResult&) = default;
};

std::string encodeTranslationResult(const TranslationResult& result);
// Nothing when the text is not a JSON object or either member is missing or
// not a string.
std::optional<TranslationResult> decodeTranslationResult(std::string_view json);

}  // namespace mivela
