/*
 * Holds the stages of syllable segmentation that work only on their arguments: pruning candidates,
 * dropping misread doubled letters, adding fuzzy alternatives and ranking readings. Pruning and
 * ranking return indices and the doubled-letter filter returns pointers, so those results are
 * meaningful only while the caller's vectors stay unchanged. Fuzzy expansion instead builds new
 * paths by copying segments.
 */
#include "SegmentationSteps.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace mivela::segmentation {
namespace {

using Path = PinyinSegmentValidator::Path;

// The path removes a doubled last letter that begins the next syllable.
bool removesDoubledLetterOfNextSyllable(const PinyinSegment& segment, const std::vector<std::string>& chars,
                                        const PinyinValidator& validator) {
  if (segment.source != PinyinSegmentSource::corrected) return false;
  const auto count = static_cast<std::int64_t>(chars.size());
  const std::int64_t start = segment.startIndex;
  const std::int64_t end = segment.endIndex;
  // The segment needs two typed characters to hold a doubled letter and at least one character
  // after it; this also keeps the index reads below in range.
  if (end - start < 2 || start < 0 || end >= count) return false;
  if (chars[end - 2] != chars[end - 1]) return false;
  std::string typedWithoutLast;
  for (std::int64_t i = start; i < end - 1; ++i) typedWithoutLast += chars[i];
  if (segment.text != typedWithoutLast) return false;
  // For "xianna" with "xian" corrected from characters 0 to 5, the removed "n" starts the
  // candidate; adding "a" gives "na", a valid syllable, so the correction is rejected.
  std::string next = chars[end - 1];
  // Tries up to five following characters, and a "|" ends the search so that no syllable is formed
  // across it.
  for (std::int64_t j = end; j <= end + 4 && j < count; ++j) {
    if (chars[j] == "|") break;
    next += chars[j];
    if (validator.isValid(next)) return true;
  }
  return false;
}

// Depth-first walk in which `current` holds the variants chosen so far; each push is undone by a
// pop before the next sibling. The unchanged segment is the first variant at every depth, so the
// unchanged path is recorded first.
void expand(const Path& path, std::size_t depth, const PinyinCorrectionEngine& engine, Path& current,
            std::vector<Path>& recorded) {
  if (depth == path.size()) {
    recorded.push_back(current);
    return;
  }
  // Checked on entering a depth, not between siblings, so the last segment's loop still records
  // its remaining variants after the limit is reached.
  if (recorded.size() >= PinyinSegmentValidator::kMaxFuzzyVariantPaths) return;
  for (auto& variant : fuzzyVariants(path[depth], engine)) {
    current.push_back(std::move(variant));
    expand(path, depth + 1, engine, current, recorded);
    current.pop_back();
  }
}

}  // namespace

bool hasNoCorrection(const std::vector<PinyinSegment>& segments) {
  return std::none_of(segments.begin(), segments.end(),
                      [](const PinyinSegment& s) { return s.source == PinyinSegmentSource::corrected; });
}

std::vector<std::size_t> pruneBeam(const std::vector<std::string>& keys, const std::vector<double>& scores,
                                   const std::vector<bool>& isTyped) {
  // Maps each key to its position in `kept`, not to a candidate index, so a better duplicate
  // replaces the entry in place. Keys a, b, a with scores 1, 2, 3 give kept 0, 1 and then 2, 1.
  // The views borrow from `keys`.
  std::unordered_map<std::string_view, std::size_t> bestByReading;
  bestByReading.reserve(keys.size());
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto [it, inserted] = bestByReading.emplace(keys[i], kept.size());
    if (inserted) {
      kept.push_back(i);
    } else if (scores[i] > scores[kept[it->second]]) {
      kept[it->second] = i;
    }
  }
  // Stable, so equal scores keep the order in which they were found.
  std::stable_sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  if (kept.size() > PinyinSegmentValidator::kBeamWidth) {
    // The best reading of the letters as typed syllables stays, even when
    // corrected readings outscore it.
    const auto typed = std::find_if(kept.begin(), kept.end(), [&](std::size_t i) { return isTyped[i]; });
    const auto beamEnd = kept.begin() + static_cast<std::ptrdiff_t>(PinyinSegmentValidator::kBeamWidth);
    // `kept` is sorted by now, so the first typed candidate found is the best one; it moves only
    // if the cut would remove it.
    if (typed >= beamEnd && typed != kept.end()) std::iter_swap(beamEnd - 1, typed);
    kept.resize(PinyinSegmentValidator::kBeamWidth);
  }
  return kept;
}

std::vector<const Path*> dropDoubledLetterCorrections(const std::vector<Path>& paths,
                                                      const std::vector<std::string>& chars,
                                                      const PinyinValidator& validator) {
  std::vector<const Path*> kept;
  kept.reserve(paths.size());
  for (const auto& path : paths) {
    const bool drop = std::any_of(path.begin(), path.end(), [&](const PinyinSegment& segment) {
      return removesDoubledLetterOfNextSyllable(segment, chars, validator);
    });
    if (!drop) kept.push_back(&path);
  }
  if (kept.empty()) {
    for (const auto& path : paths) kept.push_back(&path);
  }
  return kept;
}

std::vector<PinyinSegment> fuzzyVariants(const PinyinSegment& segment, const PinyinCorrectionEngine& engine) {
  std::vector<PinyinSegment> variants{segment};
  if (!segment.isValid) return variants;
  for (auto& text : engine.correct(segment.text)) {
    // The copy keeps the indices and sequence number, so a variant still covers the same typed
    // letters.
    PinyinSegment variant = segment;
    variant.text = std::move(text);
    variant.isValid = true;
    variant.source = PinyinSegmentSource::fuzzy;
    variants.push_back(std::move(variant));
  }
  return variants;
}

std::vector<Path> expandFuzzyPaths(const Path& path, const PinyinCorrectionEngine& engine) {
  std::vector<Path> recorded;
  Path current;
  current.reserve(path.size());
  expand(path, 0, engine, current, recorded);
  return recorded;
}

std::vector<std::size_t> rankResults(const std::vector<const Path*>& readings) {
  std::vector<std::size_t> order(readings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Fully segmented readings first; of those, the ones that take the letters
  // as typed before those that correct them.
  const auto fullEnd = std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
    return std::all_of(readings[i]->begin(), readings[i]->end(), [](const PinyinSegment& s) { return s.isValid; });
  });
  // Only the full readings are reordered; partial ones keep their order whether corrected or not.
  // With 0 full but corrected, 1 partial and 2 full as typed, the order goes from 0, 2, 1 to 2, 0,
  // 1.
  std::stable_partition(order.begin(), fullEnd, [&](std::size_t i) { return hasNoCorrection(*readings[i]); });
  if (order.size() > PinyinSegmentValidator::kMaxResults) order.resize(PinyinSegmentValidator::kMaxResults);
  return order;
}

}  // namespace mivela::segmentation
