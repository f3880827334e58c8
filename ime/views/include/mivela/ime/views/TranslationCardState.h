#pragma once
// The values of the translation card, kept apart from its widget so that the
// controllers that fill the card need no Qt: what the card shows, the state
// of the request for AI expressions, the word actions and the card's whole
// state with its callbacks. Plain values; main thread where the callbacks run.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/LearningRecord.h"

namespace mivela {

enum class WordAction { favorite, speak, history, eudic };

// What the card shows.
struct TranslationContent {
  enum class Kind { translation, learningRecord, learningRecords };

  // The translated text of a translation; the lookup text of learningRecords.
  static TranslationContent translation(std::string translatedText) {
    return {.kind = Kind::translation, .text = std::move(translatedText), .records = {}};
  }
  static TranslationContent learningRecord(LearningRecord record) {
    return {.kind = Kind::learningRecord, .text = {}, .records = {std::move(record)}};
  }
  static TranslationContent learningRecords(std::string lookupText, std::vector<LearningRecord> records) {
    return {.kind = Kind::learningRecords, .text = std::move(lookupText), .records = std::move(records)};
  }

  Kind kind = Kind::translation;
  std::string text = {};
  // One record for learningRecord.
  std::vector<LearningRecord> records = {};

  friend bool operator==(const TranslationContent&, const TranslationContent&) = default;
};

// The state of the request for AI expressions.
struct AIExpressionState {
  enum class Kind { ready, none, loading, failed };

  static AIExpressionState ready(std::vector<LearningRecord> expressions) {
    return {.kind = Kind::ready, .expressions = std::move(expressions)};
  }
  static AIExpressionState none() { return {.kind = Kind::none, .expressions = {}}; }
  static AIExpressionState loading() { return {.kind = Kind::loading, .expressions = {}}; }
  static AIExpressionState failed() { return {.kind = Kind::failed, .expressions = {}}; }

  Kind kind = Kind::none;
  // For ready: each expression's text is its englishWord.
  std::vector<LearningRecord> expressions = {};

  friend bool operator==(const AIExpressionState&, const AIExpressionState&) = default;
};

struct TranslationResultViewState {
  TranslationContent content = {};
  AIExpressionState aiState = {};
  // Point size of the translated text.
  double fontSize = 16;
  // Inserts the text into the client.
  std::function<void(const std::string&)> onSelect = nullptr;
  std::function<void()> onClose = nullptr;
  // Null: no delete button.
  std::function<void()> onDelete = nullptr;
  // Null: neither request nor retry button.
  std::function<void()> onRequestAIExpression = nullptr;
  // A word action other than speaking, for the tapped word; null: none.
  std::function<void(WordAction, const std::string&)> onWordAction = nullptr;
  // The source text of a translation.
  std::optional<std::string> originalText = std::nullopt;
};

}  // namespace mivela
