/*
 * Cuts typed shape-code letters into fixed words plus a pending code, mixes English words into
 * that code's candidates and picks the marked text to show. splitShapeCodes does the cutting
 * through the caller's lookup; its list can then pass through addEnglishToShapeCodes, and the
 * resulting candidates into composeShapeCodeResult. That last step judges by the front candidate,
 * so the order left by the earlier steps decides whether the letters are shown as typed English.
 * No state is kept between calls.
 */
#include "ShapeCodeComposition.h"

#include <array>
#include <utility>

#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

// Inputs longer than this may be split into English words.
constexpr std::size_t kAutoSplitMinimumLength = 3;
// English words go behind the first two shape-code candidates.
constexpr std::size_t kEnglishOffset = 2;

// The Cangjie key radicals, a to z.
constexpr std::array<std::string_view, 26> kCangjieRadicals = {
    "日", "月", "金", "木", "水", "火", "土", "竹", "戈", "十", "大", "中", "一",
    "弓", "人", "心", "手", "口", "尸", "廿", "山", "女", "田", "難", "卜", "重",
};

}  // namespace

std::optional<ShapeCodeSplit> splitShapeCodes(std::string_view lowered, const ShapeCodeLookup& lookup) {
  ShapeCodeSplit split;
  for (const auto& letter : unicode_text::characters(lowered)) {
    split.pending += letter;
    auto found = lookup(split.pending);
    // An absent answer abandons the whole split, words already fixed included; an empty list only
    // means that this code has no candidates.
    if (!found) return std::nullopt;
    if (!found->empty()) {
      split.candidates = std::move(*found);
      continue;
    }
    // A code without candidates keeps growing until one has some.
    if (split.candidates.empty()) continue;
    // With candidates for "a" but none for "ab", the first candidate of "a" is fixed and "b"
    // starts the next code. The list still belongs to "a" here, because an empty answer did not
    // replace it above.
    split.fixed.push_back(split.candidates[0]);
    split.pending = letter;
    auto restarted = lookup(split.pending);
    if (!restarted) return std::nullopt;
    // This may store an empty list; the next letter then extends the code instead of fixing a
    // word.
    split.candidates = std::move(*restarted);
  }
  return split;
}

void addEnglishToShapeCodes(CandidateList& list, std::string_view input, const CandidateList& english,
                            bool autoSplitEnabled, const std::function<std::vector<Candidate>()>& englishSplits) {
  const auto inputLength = unicode_text::characters(input).size();
  // Taken before the insertions, which would make an empty list look filled.
  const std::size_t offset = list.empty() ? 0 : kEnglishOffset;
  bool covered = false;
  for (std::size_t i = 0; i < english.size(); ++i) {
    list.insert(offset + i, english[i], english.translationsAt(i));
    if (english[i].matchedLength >= static_cast<std::int64_t>(inputLength)) covered = true;
  }
  const bool typedSeparator = input.find('|') != std::string_view::npos;
  const bool split = typedSeparator || (!covered && autoSplitEnabled && inputLength > kAutoSplitMinimumLength);
  if (!split || !englishSplits) return;
  const auto splits = englishSplits();
  // Splits start at the same offset, so they go in ahead of the English words inserted above. `k`
  // also counts skipped duplicates.
  for (std::size_t k = 0; k < splits.size(); ++k) {
    if (!list.containsText(splits[k].text)) list.insert(offset + k, splits[k]);
  }
}

std::string cangjieRadicals(std::string_view code) {
  std::string display;
  for (const auto& character : unicode_text::characters(unicode_text::lowercased(code))) {
    // Characters of several UTF-8 bytes fail the size test and pass through unchanged; "a-b"
    // becomes "日-月".
    if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z') {
      display += kCangjieRadicals[static_cast<std::size_t>(character[0] - 'a')];
    } else {
      display += character;
    }
  }
  return display;
}

std::vector<MarkedTextRange> englishMismatches(std::string_view loweredInput, std::string_view shownText) {
  const auto target =
      unicode_text::characters(unicode_text::removingAll(unicode_text::lowercased(shownText), {"'", "|", " "}));
  std::vector<MarkedTextRange> ranges;
  std::size_t position = 0;
  std::int64_t location = 0;
  for (const auto& character : unicode_text::characters(loweredInput)) {
    const auto length = unicode_text::utf16Length(character);
    if (character != "'" && character != "|" && character != " ") {
      if (position < target.size()) {
        if (character != target[position]) ranges.push_back(MarkedTextRange{location, length});
        ++position;
      } else {
        ranges.push_back(MarkedTextRange{location, length});
      }
    }
    // Skipped marks advance the location but not the target position: "he|lp" against "held" marks
    // just the "p", as {4, 1}.
    location += length;
  }
  return ranges;
}

ShapeCodeComposition composeShapeCodeResult(std::string_view lowered, std::vector<Candidate> fixed,
                                            std::string pendingDisplay, std::vector<Candidate> candidates,
                                            TranslationLists translations) {
  if (!candidates.empty() && candidates.front().text == candidates.front().pinyin) {
    // The first candidate spells the typed letters: show them as typed.
    auto display = unicode_text::replacingAll(lowered, "|", " ");
    // Ranges computed on `lowered` also fit `display`, because "|" and the space replacing it each
    // take one UTF-16 unit. This must run before `candidates` is moved below.
    auto highlights = englishMismatches(lowered, candidates.front().text);
    return ShapeCodeComposition{.segments = {},
                                .display = display,
                                .candidates = std::move(candidates),
                                .translations = std::move(translations),
                                .highlightRanges = std::move(highlights),
                                .englishDisplay = display};
  }
  return ShapeCodeComposition{.segments = std::move(fixed),
                              .display = std::move(pendingDisplay),
                              .candidates = std::move(candidates),
                              .translations = std::move(translations),
                              .highlightRanges = {},
                              .englishDisplay = std::nullopt};
}

}  // namespace mivela
