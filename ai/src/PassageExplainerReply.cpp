// Extraction, decoding and mapping of the passage-analysis reply, and chunk
// locating.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "ReplyDecoding.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

using json = nlohmann::json;
using Role = PassageAnalysis::Role;
using namespace reply_decoding;

// A missing or null level stays empty and becomes 0 in mapStructure, while a level of the wrong
// type fails the whole reply.
PassageExplainer::Reply::Layer decodeLayer(const json& value) {
  requireObject(value);
  const json* level = member(value, "level");
  return {text(required(value, "label")), text(required(value, "text")),
          level == nullptr ? std::nullopt : std::optional(integer(*level))};
}

// Both keys are required, so one term without a meaning makes decodeReply reject everything.
PassageExplainer::Reply::Term decodeTerm(const json& value) {
  requireObject(value);
  return {text(required(value, "term")), text(required(value, "meaning"))};
}

std::vector<std::string> orEmpty(const std::optional<std::vector<std::string>>& list) {
  return list.value_or(std::vector<std::string>{});
}

// An absent field and a blank one both become the empty string, which lets mapReply test for
// content with empty() alone.
std::string trimmed(const std::optional<std::string>& value) {
  return value ? unicode_text::trimmedUnicodeWhitespace(*value) : std::string();
}

// Drops layers that have neither label nor text and forces the level into 0 to 2, so 7 becomes 2
// and -1 becomes 0.
std::vector<PassageAnalysis::Layer> mapStructure(
    const std::optional<std::vector<PassageExplainer::Reply::Layer>>& layers) {
  std::vector<PassageAnalysis::Layer> result;
  if (!layers) return result;
  for (const auto& layer : *layers) {
    // Tested against the kept layers, so blank ones do not use up the ten places.
    if (result.size() == 10) break;
    auto label = unicode_text::trimmedUnicodeWhitespace(layer.label);
    auto words = unicode_text::trimmedUnicodeWhitespace(layer.text);
    if (label.empty() && words.empty()) continue;
    result.push_back({std::move(label), std::move(words), std::clamp<std::int64_t>(layer.level.value_or(0), 0, 2)});
  }
  return result;
}

// Keeps at most ten terms, in reply order, that termOccurs can find in the passage; this removes
// words the model made up. Of two forms that differ only in case, the first one stays.
std::vector<PassageAnalysis::Term> mapTerms(const std::optional<std::vector<PassageExplainer::Reply::Term>>& terms,
                                            std::string_view passage) {
  std::vector<PassageAnalysis::Term> result;
  if (!terms) return result;
  std::set<std::string> seen;
  for (const auto& term : *terms) {
    if (result.size() == 10) break;
    auto form = unicode_text::trimmedUnicodeWhitespace(term.term);
    if (form.empty() || !PassageExplainer::termOccurs(form, passage)) continue;
    if (!seen.insert(unicode_text::lowercased(form)).second) continue;
    result.push_back({std::move(form), unicode_text::trimmedUnicodeWhitespace(term.meaning)});
  }
  return result;
}

// One row of the fallback table that parseRole searches when a role is not an exact raw value.
struct RoleKeyword {
  std::string_view keyword;
  Role role;
};

// Tested in this order: "object complement" is a complement, "relative
// clause" an attributive.
constexpr std::array<RoleKeyword, 27> kRoleKeywords = {{
    {"插入", Role::parenthetical},    {"parenthe", Role::parenthetical}, {"insert", Role::parenthetical},
    {"同位", Role::appositive},       {"apposit", Role::appositive},     {"补足", Role::complement},
    {"补语", Role::complement},       {"表语", Role::complement},        {"complement", Role::complement},
    {"predicative", Role::complement}, {"定语", Role::attributive},      {"attribut", Role::attributive},
    {"relative", Role::attributive},  {"状语", Role::adverbial},         {"adverb", Role::adverbial},
    {"宾语", Role::object},           {"object", Role::object},          {"谓语", Role::predicate},
    {"predicate", Role::predicate},   {"verb", Role::predicate},         {"主语", Role::subject},
    {"subject", Role::subject},       {"连接", Role::connector},         {"连词", Role::connector},
    {"引导", Role::connector},        {"conjunction", Role::connector},  {"connect", Role::connector},
}};

// Matches one leading marker with the blanks around it: a number with its mark, a circled number,
// or a dash or bullet. "2. Note" becomes "Note".
constexpr std::string_view kListMarker = R"(^\s*(?:\d+[.、．)）]|[①-⑩]|[-•·])\s*)";

}  // namespace

// Removes closed think blocks first, because their text may hold braces of its own, and then takes
// everything from the first opening to the last closing brace. Prose or a code fence around the
// object falls away.
std::string PassageExplainer::extractJSON(std::string_view reply) {
  std::string text(reply);
  for (;;) {
    const auto open = text.find("<think>");
    if (open == std::string::npos) break;
    // 7 is the length of the opening tag and 8 that of the closing one.
    const auto close = text.find("</think>", open + 7);
    // An unclosed block stays in the text; going on would find the same opening tag forever.
    if (close == std::string::npos) break;
    text.erase(open, close + 8 - open);
  }
  const auto first = text.find('{');
  const auto last = text.rfind('}');
  // Text without such a pair of braces goes back whole, and decodeReply turns it down because it
  // does not parse as an object.
  if (first == std::string::npos || last == std::string::npos || first > last) return text;
  return text.substr(first, last - first + 1);
}

// Missing or null top-level keys are accepted and leave their fields empty, so "{}" still decodes.
// One value of the wrong type, however deep, gives nullopt for the whole reply.
std::optional<PassageExplainer::Reply> PassageExplainer::decodeReply(std::string_view reply) {
  // The last argument turns off exceptions for syntax errors; parse then returns a discarded
  // value, tested next.
  const auto parsed = json::parse(extractJSON(reply), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  try {
    requireObject(parsed);
    return Reply{
        .meaning = optionalText(parsed, "meaning"),
        .skeleton = optionalText(parsed, "skeleton"),
        .chunks = optionalList(parsed, "chunks", decodeChunk),
        .readingPath = optionalList(parsed, "readingPath", text),
        .pitfalls = optionalList(parsed, "pitfalls", text),
        .paraphrase = optionalText(parsed, "paraphrase"),
        .structure = optionalList(parsed, "structure", decodeLayer),
        .terms = optionalList(parsed, "terms", decodeTerm),
        .memoryTips = optionalList(parsed, "memoryTips", text),
        .examPoints = optionalList(parsed, "examPoints", text),
    };
  } catch (const DecodeFailure&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Decodes, cleans and limits the reply. The passage must be the very string that the spans will
// later be applied to, since chunk offsets are counted in it. Returns nullopt when decoding fails
// or when nothing remains that counts as an analysis.
std::optional<PassageAnalysis> PassageExplainer::mapReply(std::string_view reply, std::string_view passage) {
  const auto decoded = decodeReply(reply);
  if (!decoded) return std::nullopt;
  PassageAnalysis analysis{
      .meaning = trimmed(decoded->meaning),
      .skeleton = trimmed(decoded->skeleton),
      .paraphrase = trimmed(decoded->paraphrase),
      .chunks = mapChunks(decoded->chunks, passage),
      .readingPath = cleanList(decoded->readingPath, 5),
      .pitfalls = cleanList(decoded->pitfalls, 3),
      .structure = mapStructure(decoded->structure),
      .terms = mapTerms(decoded->terms, passage),
      .memoryTips = cleanList(decoded->memoryTips, 4),
      .examPoints = cleanList(decoded->examPoints, 4),
  };
  // A skeleton, a paraphrase or list texts alone are no analysis.
  if (analysis.meaning.empty() && analysis.chunks.empty() && analysis.structure.empty() && analysis.terms.empty()) {
    return std::nullopt;
  }
  return analysis;
}

// Reduces a text to its folded characters without whitespace and punctuation, each with its UTF-16
// range in the original. Comparing these forms lets "cases which" match "cases, which", and the
// ranges lead back to the exact place.
std::vector<PassageExplainer::IndexEntry> PassageExplainer::indexText(std::string_view text) {
  std::vector<IndexEntry> entries;
  for (const auto& character : unicode_text::characterRanges(text)) {
    if (unicode_text::isWhitespaceCharacter(character.text) || unicode_text::isPunctuationCharacter(character.text)) {
      continue;
    }
    entries.push_back({unicode_text::folded(character.text), character.utf16Start, character.utf16End});
  }
  return entries;
}

std::vector<PassageAnalysis::Chunk> PassageExplainer::locateChunks(const std::vector<PassageAnalysis::Chunk>& chunks,
                                                                   std::string_view text) {
  const auto entries = indexText(text);
  std::vector<PassageAnalysis::Chunk> located;
  std::size_t cursor = 0;
  for (const auto& chunk : chunks) {
    const auto key = indexText(chunk.text);
    // A chunk of punctuation alone has an empty key, which would match anywhere and has no last
    // entry to take the end from.
    if (key.empty() || key.size() > entries.size()) continue;
    for (std::size_t i = cursor; i + key.size() <= entries.size(); ++i) {
      const bool matches = std::equal(key.begin(), key.end(), entries.begin() + static_cast<std::ptrdiff_t>(i),
                                      [](const IndexEntry& a, const IndexEntry& b) { return a.form == b.form; });
      if (!matches) continue;
      const std::int64_t start = entries[i].start;
      // Runs to the end of the last matched character, so marks and blanks inside the chunk are
      // covered but trailing punctuation is not.
      const std::int64_t length = entries[i + key.size() - 1].end - start;
      // The text is taken from the passage and not from the reply, so small deviations by the
      // model are not shown.
      located.push_back({utf16Substring(text, start, length), chunk.role, chunk.note, TextSpan{start, length}});
      cursor = i + key.size();
      break;
    }
  }
  return located;
}

// Blank chunks are dropped before the share of located ones is counted. Of five chunks, two
// located give 4 < 5 and an empty result, while three are enough; exactly half also passes. The
// cap of 16 comes after this test.
std::vector<PassageAnalysis::Chunk> PassageExplainer::mapChunks(const std::optional<std::vector<ReplyChunk>>& chunks,
                                                                std::string_view text) {
  std::vector<PassageAnalysis::Chunk> parsed;
  if (chunks) {
    for (const auto& chunk : *chunks) {
      auto words = unicode_text::trimmedUnicodeWhitespace(chunk.text);
      if (words.empty()) continue;
      parsed.push_back({std::move(words), parseRole(chunk.role.value_or("")), trimmed(chunk.note), std::nullopt});
    }
  }
  if (parsed.empty()) return {};
  auto located = locateChunks(parsed, text);
  // A chunking of which more than half cannot be found is not shown at all.
  if (located.size() * 2 < parsed.size()) return {};
  if (located.size() > 16) located.resize(16);
  return located;
}

// Tries the exact raw value first and then looks for keywords inside free wording, where the first
// row of the table that matches wins.
PassageAnalysis::Role PassageExplainer::parseRole(std::string_view raw) {
  auto value = unicode_text::lowercased(unicode_text::trimmedUnicodeWhitespace(raw));
  if (const auto exact = PassageAnalysis::role(value)) return *exact;
  // Non-finite verbs contain the word for predicate. Without this removal "非谓语动词作主语" would hit
  // "谓语" before "主语" and become a predicate instead of a subject.
  value = unicode_text::replacingAll(value, "非谓语", "");
  for (const auto& [keyword, role] : kRoleKeywords) {
    if (value.find(keyword) != std::string::npos) return role;
  }
  return Role::other;
}

// Trims items, strips one list marker and drops blanks and repeats before counting towards the
// limit. "1. Note" and "2. Note" therefore give a single "Note".
std::vector<std::string> PassageExplainer::cleanList(const std::optional<std::vector<std::string>>& items,
                                                     std::size_t limit) {
  std::vector<std::string> result;
  for (const auto& item : orEmpty(items)) {
    if (result.size() == limit) break;
    auto cleaned =
        unicode_text::replacingFirstMatch(unicode_text::trimmedUnicodeWhitespace(item), kListMarker, "");
    if (cleaned.empty() || std::find(result.begin(), result.end(), cleaned) != result.end()) continue;
    result.push_back(std::move(cleaned));
  }
  return result;
}

// Splits into lowercase runs of the letters a to z. Everything else separates, including each byte
// of a non-ASCII character, so "don't" gives "don" and "t".
std::vector<std::string> PassageExplainer::letterWords(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (const char c : unicode_text::lowercased(text)) {
    if (c >= 'a' && c <= 'z') {
      current.push_back(c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// First looks for the term as a substring, ignoring case and whitespace. Otherwise each term word
// of more than two letters must share its first four letters with some passage word, which allows
// for inflection and gaps: "derive from" occurs in "derived its power from" through "deri" and
// "from".
bool PassageExplainer::termOccurs(std::string_view term, std::string_view passage) {
  const auto squeezedPassage = unicode_text::removingUnicodeWhitespace(unicode_text::lowercased(passage));
  const auto squeezedTerm = unicode_text::removingUnicodeWhitespace(unicode_text::lowercased(term));
  if (squeezedPassage.find(squeezedTerm) != std::string::npos) return true;
  std::set<std::string> stems;
  for (const auto& word : letterWords(passage)) stems.insert(word.substr(0, 4));
  bool any = false;
  for (const auto& word : letterWords(term)) {
    if (word.size() <= 2) continue;
    any = true;
    if (!stems.contains(word.substr(0, 4))) return false;
  }
  // False when the term had no word long enough to compare, so short words or Chinese text count
  // only through the substring test.
  return any;
}

}  // namespace mivela
