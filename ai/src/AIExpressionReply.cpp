/*
 * Extracts sentences from what a language model replied and wraps them as learning records. Two
 * shapes are read: parseReply takes a JSON object with keys s1, s2 and so on, and parseLines takes
 * plain text with one sentence per line. parseLocalReply tries the object first and falls back to
 * lines, while cleanLine strips list marks and tags from each line. The regular expressions run in
 * ICU on UTF-16 copies of the UTF-8 text, and a pattern that fails leaves the text as it was. The
 * functions keep no state between calls.
 */
#include "mivela/ai/AIExpressionReply.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace mivela::ai_expression_reply {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The matcher refers to the input instead of copying it, so the caller must keep that string alive
// as long as the matcher. Null means the pattern did not compile.
std::unique_ptr<icu::RegexMatcher> matcher(const char* pattern, const icu::UnicodeString& input) {
  UErrorCode status = U_ZERO_ERROR;
  auto result = std::make_unique<icu::RegexMatcher>(icu::UnicodeString::fromUTF8(pattern), input, 0, status);
  if (U_FAILURE(status)) return nullptr;
  return result;
}

std::string replaceAll(std::string_view text, const char* pattern) {
  const icu::UnicodeString input = unicode(text);
  auto regex = matcher(pattern, input);
  if (!regex) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString replaced = regex->replaceAll(icu::UnicodeString(), status);
  return U_FAILURE(status) ? std::string(text) : utf8(replaced);
}

bool matchesWhole(std::string_view text, const char* pattern) {
  const icu::UnicodeString input = unicode(text);
  auto regex = matcher(pattern, input);
  if (!regex) return false;
  UErrorCode status = U_ZERO_ERROR;
  return regex->matches(status) && U_SUCCESS(status);
}

// Works byte by byte, which cannot split a UTF-8 character as long as the set holds ASCII only.
std::string trim(std::string_view text, std::string_view characters) {
  const auto begin = text.find_first_not_of(characters);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(characters);
  return std::string(text.substr(begin, end - begin + 1));
}

constexpr std::string_view kSpacesAndTabs = " \t";
constexpr std::string_view kWhiteSpaceAndNewlines = " \t\n\r\v\f";

// The number after the "s" of a key such as "s2"; nothing for other keys.
std::optional<long long> sentenceNumber(const std::string& key) {
  if (key.size() < 2 || key[0] != 's') return std::nullopt;
  std::string_view digits(key);
  digits.remove_prefix(1);
  // from_chars does not accept a leading plus, so it is removed first: "s+2" gives 2, like "s2".
  if (digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole rest of the key must be the number. "s2x" stops early, "s+" has no digits and a
  // value beyond long long reports an error; all of them give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

// A line such as "1. A 2. B 3. C" cut before each list number; nothing when
// fewer than two numbers start a piece.
std::optional<std::vector<std::string>> splitNumberedLine(const std::string& line) {
  const icu::UnicodeString input = unicode(line);
  // The lookahead leaves the number itself in the piece, for cleanLine to strip later. "1. A 2. B
  // 3. C" matches at 0, 4 and 9 and yields "1. A", "2. B" and "3. C". In "10." the 1 is followed
  // by a digit, so no cut is made there.
  auto regex = matcher(R"((?:^|\s+)(?=[1-9][\.\、\s]))", input);
  if (!regex) return std::nullopt;
  std::vector<std::int32_t> starts;
  UErrorCode status = U_ZERO_ERROR;
  while (regex->find() && U_SUCCESS(status)) {
    const std::int32_t start = regex->start(status);
    // Counting one position twice would let a single number pass the minimum of two.
    if (starts.empty() || starts.back() != start) starts.push_back(start);
  }
  if (starts.size() < 2) return std::nullopt;
  std::vector<std::string> pieces;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::int32_t end = i + 1 < starts.size() ? starts[i + 1] : input.length();
    // The positions count UTF-16 units, so the cut is made in the ICU string and not in the UTF-8
    // line. Text ahead of the first number belongs to no piece.
    std::string piece = trim(utf8(input.tempSubStringBetween(starts[i], end)), kSpacesAndTabs);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return std::nullopt;
  return pieces;
}

std::vector<LearningRecord> records(const std::vector<std::string>& sentences) {
  std::vector<LearningRecord> result;
  for (const auto& sentence : sentences) {
    if (result.size() == kMaxSentences) break;
    result.push_back(record(sentence));
  }
  return result;
}

}  // namespace

LearningRecord record(std::string sentence) {
  LearningRecord result;
  result.englishWord = std::move(sentence);
  result.categoryType = "AI";
  return result;
}

// Trims the reply first so that the anchored fence patterns can match at its ends, then parses
// from the first "{" to the last "}", which skips any talk around the object. A fenced
// {"s2":"B","s1":"A"} gives A, B. An empty list stands for every kind of unusable reply.
std::vector<std::string> parseReply(std::string_view reply) {
  std::string text = trim(reply, kWhiteSpaceAndNewlines);
  text = replaceAll(text, R"(^```[a-zA-Z]*\s*)");
  text = replaceAll(text, "```$");
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || open >= close) return {};

  const auto json = nlohmann::json::parse(text.substr(open, close - open + 1), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  std::vector<std::pair<long long, std::string>> kept;
  for (const auto& [key, value] : json.items()) {
    // The object must hold texts only, as a reply of the grammar does.
    if (!value.is_string()) return {};
    const auto number = sentenceNumber(key);
    if (!number) continue;
    std::string sentence = trim(value.get<std::string>(), kWhiteSpaceAndNewlines);
    if (!sentence.empty()) kept.emplace_back(*number, std::move(sentence));
  }
  // The library walks keys in text order, where "s10" comes before "s2"; sorting by number
  // restores the intended order. The stable sort keeps keys of equal number, such as "s02" and
  // "s2", in the order they were walked.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> sentences;
  for (auto& [number, sentence] : kept) sentences.push_back(std::move(sentence));
  return sentences;
}

std::vector<LearningRecord> parseLocalReply(std::string_view reply) {
  const auto sentences = parseReply(reply);
  // Reached when the model ignored the object format, for instance by writing plain lines.
  if (sentences.empty()) return parseLines(reply);
  return records(sentences);
}

std::vector<LearningRecord> parseLines(std::string_view reply) {
  std::string text(reply);
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.replace(at, 2, "\n");
  std::replace(text.begin(), text.end(), '\r', '\n');

  std::vector<std::string> lines;
  std::size_t begin = 0;
  // The bound includes text.size() so that a last line without a newline is still taken; begin
  // then moves to size() + 1 and ends the loop.
  while (begin <= text.size()) {
    auto end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(std::string_view(text).substr(begin, end - begin), kSpacesAndTabs);
    if (!line.empty()) lines.push_back(std::move(line));
    begin = end + 1;
  }
  // Numbers are used as cut points only when the whole reply is a single line; with more lines,
  // the line breaks already separate the sentences.
  if (lines.size() == 1) {
    if (auto pieces = splitNumberedLine(lines.front())) lines = std::move(*pieces);
  }

  std::vector<std::string> sentences;
  for (const auto& line : lines) {
    std::string cleaned = cleanLine(line);
    if (!cleaned.empty()) sentences.push_back(std::move(cleaned));
  }
  // The limit on the number of sentences applies after cleaning, so lines that turned out empty do
  // not use up places.
  return records(sentences);
}

// The order matters: list marks go first, so that "1. <s1>" is then seen as a lone tag and
// dropped, while "1. <b>Hi</b>" loses its number, does not match as one tag and ends as "Hi".
std::string cleanLine(std::string_view line) {
  std::string text = trim(line, kSpacesAndTabs);
  text = replaceAll(text, R"(^[0-9]+[\.\、\s]+)");
  // White space must follow the mark, so "-5" and "*word*" stay as they are.
  text = replaceAll(text, R"(^[-\*]\s+)");
  if (matchesWhole(text, "^<[^>]+>$")) return {};
  // A letter has to follow the bracket, so a comparison such as "a < b" is kept.
  text = replaceAll(text, "</?[A-Za-z][^>]*>");
  return trim(text, kSpacesAndTabs);
}

}  // namespace mivela::ai_expression_reply
