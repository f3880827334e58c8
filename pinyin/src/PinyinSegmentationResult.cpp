#include "mivela/pinyin/PinyinSegmentationResult.h"

#include <algorithm>

#include "UnicodeText.h"

namespace mivela {
namespace {

std::string joinTexts(const std::vector<PinyinSegment>& segments) {
  std::string result;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) result += ' ';
    result += segments[i].text;
  }
  return result;
}

std::int64_t rawLengthOf(const std::vector<PinyinSegment>& segments) {
  return segments.empty() ? 0 : segments.back().endIndex;
}

std::vector<std::int64_t> lengthsOf(const std::vector<PinyinSegment>& segments) {
  std::vector<std::int64_t> lengths;
  lengths.reserve(segments.size());
  for (const auto& segment : segments) lengths.push_back(segment.endIndex - segment.startIndex);
  return lengths;
}

// The two non-empty parts joined with one blank; an empty part is left out.
std::string joinNonEmpty(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + ' ' + second;
}

std::vector<PinyinSegment> inReadingOrder(const std::vector<PinyinSegment>& valid,
                                          const std::vector<PinyinSegment>& invalid) {
  std::vector<PinyinSegment> all = valid;
  all.insert(all.end(), invalid.begin(), invalid.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const PinyinSegment& a, const PinyinSegment& b) { return a.sequenceNumber < b.sequenceNumber; });
  return all;
}

// The valid segments before every invalid one, and those after every one.
std::vector<PinyinSegment> leadingSyllables(const std::vector<PinyinSegment>& valid,
                                            const std::vector<PinyinSegment>& invalid) {
  std::vector<PinyinSegment> leading;
  for (const auto& segment : valid) {
    const bool beforeEveryInvalid = std::all_of(invalid.begin(), invalid.end(), [&](const auto& other) {
      return segment.sequenceNumber < other.sequenceNumber;
    });
    if (beforeEveryInvalid) leading.push_back(segment);
  }
  return leading;
}

std::vector<PinyinSegment> trailingSyllables(const std::vector<PinyinSegment>& valid,
                                             const std::vector<PinyinSegment>& invalid) {
  std::vector<PinyinSegment> trailing;
  for (const auto& segment : valid) {
    const bool afterEveryInvalid = std::all_of(invalid.begin(), invalid.end(), [&](const auto& other) {
      return segment.sequenceNumber > other.sequenceNumber;
    });
    if (afterEveryInvalid) trailing.push_back(segment);
  }
  return trailing;
}

// The path of that type when no syllable is spelled out.
PinyinPath unspelledPath(PinyinPathType type) {
  PinyinPath path;
  path.pathType = type;
  return path;
}

// The abbreviated paths over their spelled-out syllables, `whole` being the
// pure abbreviation of the reading and `rest` that of its invalid segments.
PinyinPath prefixPath(const std::vector<PinyinSegment>& leading, const PinyinPath& whole, const PinyinPath& rest) {
  PinyinPath path = unspelledPath(PinyinPathType::prefixPinyinWithAbbr);
  path.pinyinPrefix = joinTexts(leading);
  path.abbr = whole.abbr;
  path.displayText = joinNonEmpty(path.pinyinPrefix, rest.abbr);
  path.rawLength = whole.rawLength;
  path.syllableLengths = whole.syllableLengths;
  path.isValid = !path.displayText.empty();
  return path;
}

PinyinPath suffixPath(const std::vector<PinyinSegment>& trailing, const PinyinPath& whole, const PinyinPath& rest) {
  PinyinPath path = unspelledPath(PinyinPathType::abbrWithSuffixPinyin);
  path.pinyinSuffix = joinTexts(trailing);
  path.abbr = whole.abbr;
  path.displayText = joinNonEmpty(rest.abbr, path.pinyinSuffix);
  path.rawLength = whole.rawLength;
  path.syllableLengths = whole.syllableLengths;
  path.isValid = !path.displayText.empty();
  return path;
}

}  // namespace

std::string syllableInitial(std::string_view text) {
  if (text.starts_with("zh") || text.starts_with("ch") || text.starts_with("sh")) return std::string(text.substr(0, 2));
  if (text.empty()) return {};
  if (pinyin_text::isAscii(text)) return std::string(text.substr(0, 1));
  return pinyin_text::characters(text).front();
}

PinyinPath makeExactPinyinPath(const std::vector<PinyinSegment>& segments) {
  const bool allValid = std::all_of(segments.begin(), segments.end(), [](const auto& s) { return s.isValid; });
  if (!allValid) return PinyinPath::empty();
  PinyinPath path;
  path.pathType = PinyinPathType::exactPinyin;
  path.pinyin = joinTexts(segments);
  path.displayText = path.pinyin;
  path.rawLength = rawLengthOf(segments);
  path.syllableLengths = lengthsOf(segments);
  path.isValid = true;
  // A fuzzy alternative is not a correction; only sliding and corrected are.
  path.isCorrected = std::any_of(segments.begin(), segments.end(),
                                 [](const auto& s) { return s.source < PinyinSegmentSource::fuzzy; });
  path.isFuzzy = !path.isCorrected && std::any_of(segments.begin(), segments.end(), [](const auto& s) {
    return s.source == PinyinSegmentSource::fuzzy;
  });
  return path;
}

PinyinPath makePureAbbrPath(const std::vector<PinyinSegment>& segments) {
  PinyinPath path;
  path.pathType = PinyinPathType::pureAbbr;
  for (const auto& segment : segments) path.abbr += segment.isValid ? syllableInitial(segment.text) : segment.text;
  path.displayText = path.abbr;
  path.rawLength = rawLengthOf(segments);
  path.syllableLengths = lengthsOf(segments);
  path.isValid = true;
  return path;
}

PinyinPath makePrefixPinyinWithAbbrPath(const std::vector<PinyinSegment>& valid,
                                        const std::vector<PinyinSegment>& invalid) {
  const auto leading = leadingSyllables(valid, invalid);
  if (leading.empty()) return unspelledPath(PinyinPathType::prefixPinyinWithAbbr);
  return prefixPath(leading, makePureAbbrPath(inReadingOrder(valid, invalid)), makePureAbbrPath(invalid));
}

PinyinPath makeAbbrWithSuffixPinyinPath(const std::vector<PinyinSegment>& valid,
                                        const std::vector<PinyinSegment>& invalid) {
  const auto trailing = trailingSyllables(valid, invalid);
  if (trailing.empty()) return unspelledPath(PinyinPathType::abbrWithSuffixPinyin);
  return suffixPath(trailing, makePureAbbrPath(inReadingOrder(valid, invalid)), makePureAbbrPath(invalid));
}

PinyinSegmentationResult makeSegmentationResult(const std::vector<PinyinSegment>& segments) {
  PinyinSegmentationResult result;
  result.segments = segments;
  result.exactPinyin = makeExactPinyinPath(segments);
  result.isFullySegmented = std::all_of(segments.begin(), segments.end(), [](const auto& s) { return s.isValid; });
  // A fully segmented reading keeps the empty abbreviated paths.
  if (result.isFullySegmented) return result;

  std::vector<PinyinSegment> valid;
  std::vector<PinyinSegment> invalid;
  for (const auto& segment : segments) (segment.isValid ? valid : invalid).push_back(segment);
  result.pureAbbr = makePureAbbrPath(segments);
  const auto leading = leadingSyllables(valid, invalid);
  const auto trailing = trailingSyllables(valid, invalid);
  result.prefixPinyinWithAbbr = unspelledPath(PinyinPathType::prefixPinyinWithAbbr);
  result.abbrWithSuffixPinyin = unspelledPath(PinyinPathType::abbrWithSuffixPinyin);
  if (leading.empty() && trailing.empty()) return result;
  // Segments in strictly rising sequence are already in reading order, so
  // the pure abbreviation is the whole reading's.
  const bool inOrder = std::adjacent_find(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
                         return a.sequenceNumber >= b.sequenceNumber;
                       }) == segments.end();
  const PinyinPath whole = inOrder ? PinyinPath{} : makePureAbbrPath(inReadingOrder(valid, invalid));
  const PinyinPath& wholeAbbr = inOrder ? result.pureAbbr : whole;
  const PinyinPath rest = makePureAbbrPath(invalid);
  if (!leading.empty()) result.prefixPinyinWithAbbr = prefixPath(leading, wholeAbbr, rest);
  if (!trailing.empty()) result.abbrWithSuffixPinyin = suffixPath(trailing, wholeAbbr, rest);
  return result;
}

}  // namespace mivela
