#pragma once
// The composition of typed shape codes (Cangjie, Sucheng, Wubi) as a value:
// the words already fixed, the pending code's candidates with English words
// beside them, and the marked text the composition model shows for them.
// Pure rules over lookups handed in; the composition model runs them on its
// query queue "com.mivela.keyboard.query" and applies the result on the main
// thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/CandidateList.h"
#include "mivela/engine/MarkedTextRange.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

// What one shape-code query gives the composition model to show.
struct ShapeCodeComposition {
  // The words fixed before the pending code; they prefix the marked text.
  std::vector<Candidate> segments;
  // The marked text after the fixed words.
  std::string display;
  std::vector<Candidate> candidates;
  // One list per candidate in the bilingual preview; empty otherwise.
  TranslationLists translations;
  // Letters of `display` (UTF-16) that differ from the English word shown.
  std::vector<MarkedTextRange> highlightRanges;
  // Set when the typed letters are shown as English: the display to
  // remember as the last successful English one.
  std::optional<std::string> englishDisplay;
};

// Typed letters cut into fixed words and one pending code.
struct ShapeCodeSplit {
  // The first candidate of each code that the next letter left without
  // candidates.
  std::vector<Candidate> fixed;
  std::string pending;
  // The candidates of the longest pending code that had any.
  CandidateList candidates;
};

// The candidates of one code; nothing when no method is on any more, which
// drops the whole query.
using ShapeCodeLookup = std::function<std::optional<CandidateList>(const std::string& code)>;

// Greedy, letter by letter: the pending code grows while it has candidates;
// a letter that leaves it without any fixes the first candidate of the
// shorter code and starts a new code. Nothing when `lookup` gives nothing.
std::optional<ShapeCodeSplit> splitShapeCodes(std::string_view lowered, const ShapeCodeLookup& lookup);

// Adds the English words of the typed `input` to the pending code's list,
// behind its first two candidates (at the front of an empty list), then the
// English splits of the input unless already listed. `englishSplits` runs
// only when the input asks for a split: a typed "|", or, when no English
// word covers the whole input, `autoSplitEnabled` and more than 3 letters.
void addEnglishToShapeCodes(CandidateList& list, std::string_view input, const CandidateList& english,
                            bool autoSplitEnabled, const std::function<std::vector<Candidate>()>& englishSplits);

// A pending Cangjie or Sucheng code as its key radicals (a to z); other
// characters stay.
std::string cangjieRadicals(std::string_view code);

// Positions (UTF-16) of the typed letters that differ from the English text
// shown, or run past its end; "'", "|" and spaces are skipped on both sides.
std::vector<MarkedTextRange> englishMismatches(std::string_view loweredInput, std::string_view shownText);

// The Cangjie and Sucheng result: when the first candidate spells the typed
// letters, no fixed words and the letters as typed ("|" as a space) with
// the mismatches marked; otherwise the fixed words and the pending code's
// display.
ShapeCodeComposition composeShapeCodeResult(std::string_view lowered, std::vector<Candidate> fixed,
                                            std::string pendingDisplay, std::vector<Candidate> candidates,
                                            TranslationLists translations);

}  // namespace mivela
