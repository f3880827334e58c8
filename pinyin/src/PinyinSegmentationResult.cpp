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

// The valid segments that come before every invalid one (`leading`), or
// after every one.
std::vector<PinyinSegment> spelledSyllables(const std::vector<PinyinSegment>& valid,
                                            const std::vector<PinyinSegment>& invalid, bool leading) {
  std::vector<PinyinSegment> spelled;
  for (const auto& segment : valid) {
    const bool outside = std::all_of(invalid.begin(), invalid.end(), [&](const auto& other) {
      return leading ? segment.sequenceNumber < other.sequenceNumber : segment.sequenceNumber > other.sequenceNumber;
    });
    if (outside) spelled.push_back(segment);
  }
  return spelled;
}

// The path of that type when no syllable is spelled out.
PinyinPath unspelledPath(PinyinPathType type) {
  PinyinPath path;
  path.pathType = type;
  return path;
}

// The abbreviated path of that type (`prefixPinyinWithAbbr` or
// `abbrWithSuffixPinyin`) over its spelled-out syllables, `whole` being the
// pure abbreviation of the reading and `rest` that of its invalid segments.
PinyinPath abbreviatedPath(PinyinPathType type, const std::vector<PinyinSegment>& spelled, const PinyinPath& whole,
                           const PinyinPath& rest) {
  PinyinPath path = unspelledPath(type);
  if (type == PinyinPathType::prefixPinyinWithAbbr) {
    path.pinyinPrefix = joinTexts(spelled);
    path.displayText = joinNonEmpty(path.pinyinPrefix, rest.abbr);
  } else {
    path.pinyinSuffix = joinTexts(spelled);
    path.displayText = joinNonEmpty(rest.abbr, path.pinyinSuffix);
  }
  path.abbr = whole.abbr;
  path.rawLength = whole.rawLength;
  path.syllableLengths = whole.syllableLengths;
  path.isValid = !path.displayText.empty();
  return path;
}

// The two abbreviated paths of a reading.
struct AbbreviatedPaths {
  PinyinPath prefixPinyinWithAbbr = unspelledPath(PinyinPathType::prefixPinyinWithAbbr);
  PinyinPath abbrWithSuffixPinyin = unspelledPath(PinyinPathType::abbrWithSuffixPinyin);
};

// Both abbreviated paths of a reading split into its valid and invalid
// segments. `wholeAbbr`, when given, is the pure abbreviation of the reading
// in sequence order; otherwise it is derived, and only when some syllable is
// spelled out.
AbbreviatedPaths makeAbbreviatedPaths(const std::vector<PinyinSegment>& valid,
                                      const std::vector<PinyinSegment>& invalid, const PinyinPath* wholeAbbr) {
  AbbreviatedPaths paths;
  const auto leading = spelledSyllables(valid, invalid, true);
  const auto trailing = spelledSyllables(valid, invalid, false);
  if (leading.empty() && trailing.empty()) return paths;
  const PinyinPath ordered = wholeAbbr ? PinyinPath{} : makePureAbbrPath(inReadingOrder(valid, invalid));
  const PinyinPath& whole = wholeAbbr ? *wholeAbbr : ordered;
  const PinyinPath rest = makePureAbbrPath(invalid);
  if (!leading.empty()) {
    paths.prefixPinyinWithAbbr = abbreviatedPath(PinyinPathType::prefixPinyinWithAbbr, leading, whole, rest);
  }
  if (!trailing.empty()) {
    paths.abbrWithSuffixPinyin = abbreviatedPath(PinyinPathType::abbrWithSuffixPinyin, trailing, whole, rest);
  }
  return paths;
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
  return makeAbbreviatedPaths(valid, invalid, nullptr).prefixPinyinWithAbbr;
}

PinyinPath makeAbbrWithSuffixPinyinPath(const std::vector<PinyinSegment>& valid,
                                        const std::vector<PinyinSegment>& invalid) {
  return makeAbbreviatedPaths(valid, invalid, nullptr).abbrWithSuffixPinyin;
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
  // Segments in strictly rising sequence are already in reading order, so
  // the pure abbreviation is the whole reading's.
  const bool inOrder = std::adjacent_find(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
                         return a.sequenceNumber >= b.sequenceNumber;
                       }) == segments.end();
  auto paths = makeAbbreviatedPaths(valid, invalid, inOrder ? &result.pureAbbr : nullptr);
  result.prefixPinyinWithAbbr = std::move(paths.prefixPinyinWithAbbr);
  result.abbrWithSuffixPinyin = std::move(paths.abbrWithSuffixPinyin);
  return result;
}

}  // namespace mivela
