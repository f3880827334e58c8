/*
 * Turns a pinyin reading into whole-sentence candidates by cutting it into units and letting the
 * lattice search them. composeSentence picks the route: most readings go through composeUnits,
 * which searches them whole or group by group between typed separators, while a reading half
 * spelled out and half abbreviated is searched as two parts that combine pairs up.
 * compositionScore runs a whole search for its score alone and remembers the answer. The context
 * tail and the sentence-start score go only to the part that opens the sentence, the sentence-end
 * score only to the part that closes it.
 */
#include "SentenceComposer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"

namespace mivela {
namespace {

// Runs of blanks and blanks at either end yield no empty pieces, so the size of the result can
// serve as a syllable count. The last piece ends at text.size(), because find returns npos there
// and min caps it.
std::vector<std::string> splitAtBlanks(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

template <typename T>
std::vector<T> slice(const std::vector<T>& values, std::size_t from, std::size_t to) {
  // Both ends are pulled into range, `from` first, since std::clamp needs its lower bound not to
  // exceed the upper one. A list shorter than expected thus gives a short or empty slice instead
  // of a read past the end.
  from = std::min(from, values.size());
  to = std::clamp(to, from, values.size());
  return std::vector<T>(values.begin() + static_cast<std::ptrdiff_t>(from),
                        values.begin() + static_cast<std::ptrdiff_t>(to));
}

// Two sentences read one after the other, as one composed candidate.
Candidate joined(const Candidate& head, const Candidate& tail) {
  // The joined frequency is the geometric mean of the two: 400 and 900 give the root of 360,000,
  // which is 600. Multiplying as doubles avoids integer overflow, and the floor of 0 below keeps a
  // negative product from becoming NaN.
  const double product = static_cast<double>(head.frequency) * static_cast<double>(tail.frequency);
  return Candidate{.id = std::nullopt,
                   .text = head.text + tail.text,
                   .pinyin = head.pinyin + " " + tail.pinyin,
                   .frequency = static_cast<std::int64_t>(std::sqrt(std::max(product, 0.0))),
                   .updatedAt = 0,
                   .matchedLength = head.matchedLength + tail.matchedLength,
                   .isEnglish = false};
}

bool isLetterOrDigit(const std::string& character) {
  // Only single-byte characters can count. The cast matters because isalnum is undefined for
  // negative char values.
  return character.size() == 1 && std::isalnum(static_cast<unsigned char>(character[0]));
}

}  // namespace

SentenceComposer::SentenceComposer(CompositionLattice& lattice) : lattice_(lattice) {}

// Pairs each text with the number of typed characters it covers. The flag stored in each unit is
// true for spelled-out syllables and false for abbreviations.
std::vector<ComposeUnit> SentenceComposer::makeComposeUnits(const std::vector<std::string>& texts,
                                                            const std::vector<std::int64_t>& lengths,
                                                            bool abbreviated) {
  std::vector<ComposeUnit> units;
  if (texts.empty()) return units;
  if (texts.size() == lengths.size()) {
    for (std::size_t i = 0; i < texts.size(); ++i) units.push_back({texts[i], !abbreviated, lengths[i]});
  } else if (texts.size() == 1) {
    // One text against several lengths takes them all: "xian" with lengths 2 and 2 becomes one
    // unit of length 4. An empty length list gives 0.
    std::int64_t total = 0;
    for (const auto length : lengths) total += length;
    units.push_back({texts.front(), !abbreviated, total});
  } else {
    // The two lists cannot be matched up here, so each text is taken to cover as many input
    // characters as it has itself.
    for (const auto& text : texts) {
      units.push_back({text, !abbreviated, static_cast<std::int64_t>(unicode_text::characters(text).size())});
    }
  }
  return units;
}

// Finds the unit indexes before which the user typed a separator, by walking the raw input
// alongside the texts. For "xi'an" with the texts "xi" and "an" the result is {1}. The indexes
// come out in rising order without duplicates, as each text adds at most one.
std::vector<std::size_t> SentenceComposer::separatorBoundaries(const std::vector<std::string>& texts,
                                                               std::string_view rawInput) {
  std::vector<std::size_t> boundaries;
  if (rawInput.empty() || texts.size() < 2) return boundaries;
  const auto raw = unicode_text::characters(unicode_text::lowercased(rawInput));
  std::size_t cursor = 0;
  // The last text is left out, since a separator after it divides nothing.
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const auto wanted = unicode_text::characters(unicode_text::lowercased(texts[i]));
    std::size_t matched = 0;
    // Raw characters that do not match are skipped, which also carries the cursor over the
    // separators themselves. A text that is not found uses up the raw input, so no later boundary
    // is reported.
    while (matched < wanted.size() && cursor < raw.size()) {
      if (raw[cursor] == wanted[matched]) ++matched;
      ++cursor;
    }
    // Looks ahead without moving the cursor. Blanks and other signs are passed over, but a letter
    // or digit means the next syllable has begun with no separator before it.
    for (std::size_t look = cursor; look < raw.size(); ++look) {
      if (raw[look] == "|" || raw[look] == "'") {
        boundaries.push_back(i + 1);
        break;
      }
      if (isLetterOrDigit(raw[look])) break;
    }
  }
  return boundaries;
}

CandidateList SentenceComposer::composeSentence(const PinyinPath& path, std::string_view rawInput,
                                                const std::vector<PinyinSegment>& segments, int maxResults,
                                                double& averageScore, const CompositionContext& context) {
  // Narrows the search for short inputs only when the caller asked for fewer than 6 results; a
  // request for 6 or more is kept as it is.
  const auto shortInputK = [maxResults](std::size_t units) {
    return maxResults < 6 && units <= kShortInputUnits ? kShortInputResults : maxResults;
  };

  // A reading with unmatched letters: search the segments themselves, the
  // unmatched runs as abbreviations.
  const bool anyInvalidSegment =
      std::any_of(segments.begin(), segments.end(), [](const PinyinSegment& s) { return !s.isValid; });
  // An exact path skips this branch even if a segment is invalid, and is composed from its display
  // text below.
  if (!segments.empty() && path.pathType != PinyinPathType::exactPinyin && anyInvalidSegment) {
    std::vector<ComposeUnit> units;
    for (const auto& segment : segments) {
      units.push_back({segment.text, segment.isValid, segment.endIndex - segment.startIndex});
    }
    return composeUnits(units, path, rawInput, shortInputK(units.size()), averageScore, context);
  }

  const auto syllables = splitAtBlanks(path.displayText);
  if (syllables.empty()) return {};
  const auto lengths = syllableLengths(path, syllables);
  const int k = shortInputK(syllables.size());

  switch (path.pathType) {
    case PinyinPathType::exactPinyin:
      return composeUnits(makeComposeUnits(syllables, lengths, false), path, rawInput, k, averageScore, context);
    case PinyinPathType::pureAbbr:
      return composeUnits(makeComposeUnits(syllables, lengths, true), path, rawInput, k, averageScore, context);
    case PinyinPathType::prefixPinyinWithAbbr: {
      // The number of syllables in the prefix is the cut: with 3 syllables and a prefix of 2,
      // units 0 and 1 are spelled out and unit 2 is an abbreviation.
      const std::size_t p = splitAtBlanks(path.pinyinPrefix).size();
      // A prefix as long as the reading leaves nothing to abbreviate.
      if (p == 0 || p >= syllables.size()) return {};
      // The null argument is the sentence-end score: the sentence goes on after the head, so its
      // last word must not be rated as an ending.
      const auto heads =
          lattice_.scoreComposition(makeComposeUnits(slice(syllables, 0, p), slice(lengths, 0, p), false), k,
                                    context.contextTail, context.contextScore, context.prefetchScores, nullptr,
                                    context.sentenceStartScore);
      if (heads.empty()) return {};
      // The abbreviated tail is searched on its own, without context.
      const auto tails = lattice_.scoreComposition(
          makeComposeUnits(slice(syllables, p, syllables.size()), slice(lengths, p, lengths.size()), true), k, "",
          context.contextScore, context.prefetchScores, context.sentenceEndScore);
      return combine(heads, tails, k);
    }
    case PinyinPathType::abbrWithSuffixPinyin: {
      // Mirror of the case above, with the cut counted from the end: 3 syllables and a suffix of 1
      // make two abbreviated units and one spelled-out unit.
      const std::size_t q = splitAtBlanks(path.pinyinSuffix).size();
      const std::size_t c = syllables.size();
      if (q == 0 || q >= c) return {};
      const auto heads =
          lattice_.scoreComposition(makeComposeUnits(slice(syllables, 0, c - q), slice(lengths, 0, c - q), true),
                                    k, context.contextTail, context.contextScore, context.prefetchScores, nullptr,
                                    context.sentenceStartScore);
      if (heads.empty()) return {};
      // Counted back from the end of the lengths rather than taken from the syllable cut, so that
      // the suffix gets the last q lengths even when the two lists differ in size. With fewer than
      // q lengths the tail takes them all.
      const std::size_t lengthSplit = lengths.size() >= q ? lengths.size() - q : 0;
      const auto tails = lattice_.scoreComposition(
          makeComposeUnits(slice(syllables, c - q, c), slice(lengths, lengthSplit, lengths.size()), false), k, "",
          context.contextScore, context.prefetchScores, context.sentenceEndScore);
      return combine(heads, tails, k);
    }
  }
  return {};
}

// Searches one list of units, either whole or cut at the typed separators. With boundaries the
// outcome is at most one sentence, whatever k is, because each group contributes only its best
// result.
CandidateList SentenceComposer::composeUnits(const std::vector<ComposeUnit>& units, const PinyinPath& path,
                                             std::string_view rawInput, int k, double& averageScore,
                                             const CompositionContext& context) {
  std::vector<std::string> texts;
  for (const auto& unit : units) texts.push_back(unit.text);
  const auto boundaries = separatorBoundaries(texts, rawInput);

  std::vector<ComposeResult> results;
  if (boundaries.empty()) {
    // A separator the units do not show (typed last, say) still means the
    // user spelled the reading out: one sentence is enough.
    const bool typedSeparator = rawInput.find_first_of("|'") != std::string_view::npos ||
                                path.displayText.find('\'') != std::string::npos;
    results = lattice_.scoreComposition(units, typedSeparator ? 1 : k, context.contextTail, context.contextScore,
                                        context.prefetchScores, context.sentenceEndScore, context.sentenceStartScore);
  } else if (auto joinedResult = composeSegments(units, boundaries, context)) {
    results.push_back(std::move(*joinedResult));
  }
  // Dividing by the number of units makes readings of different length comparable: a score of -12
  // over 4 units gives -3. Without results the caller's value stays untouched.
  if (!results.empty()) averageScore = results.front().score / static_cast<double>(units.size());

  CandidateList list;
  for (auto& result : results) list.append(std::move(result.cand), std::move(result.trans));
  return list;
}

// Pairs are taken head by head, so the best head meets every tail within the limit before the
// second head is used. With k = 3 and two tails the order is head 0 with tails 0 and 1, then head
// 1 with tail 0.
CandidateList SentenceComposer::combine(const std::vector<ComposeResult>& heads,
                                        const std::vector<ComposeResult>& tails, int k) {
  CandidateList list;
  if (heads.empty() || tails.empty() || k <= 0) return list;
  const std::size_t limit = static_cast<std::size_t>(k);
  for (std::size_t a = 0; a < std::min(heads.size(), limit); ++a) {
    for (std::size_t b = 0; b < std::min(tails.size(), limit); ++b) {
      if (list.size() >= limit) return list;
      list.append(joined(heads[a].cand, tails[b].cand), heads[a].trans);
    }
  }
  return list;
}

// Composes each group between separators on its own, so no word can span a separator, and chains
// the best results. A single group without a result makes the whole answer empty, since a sentence
// with a gap would not cover the input.
std::optional<ComposeResult> SentenceComposer::composeSegments(const std::vector<ComposeUnit>& units,
                                                               const std::vector<std::size_t>& boundaries,
                                                               const CompositionContext& context) {
  // The cuts include both ends: 4 units with boundary 2 give 0, 2, 4 and so the groups 0-1 and
  // 2-3. The test below keeps them strictly rising, so no group is empty when there are units.
  std::vector<std::size_t> cuts;
  cuts.push_back(0);
  for (const auto boundary : boundaries) {
    if (boundary > cuts.back() && boundary < units.size()) cuts.push_back(boundary);
  }
  cuts.push_back(units.size());

  std::optional<ComposeResult> joinedResult;
  for (std::size_t g = 0; g + 1 < cuts.size(); ++g) {
    const std::vector<ComposeUnit> group(units.begin() + static_cast<std::ptrdiff_t>(cuts[g]),
                                         units.begin() + static_cast<std::ptrdiff_t>(cuts[g + 1]));
    // Only the first group follows the committed text.
    const std::string_view tail = g == 0 ? context.contextTail : std::string_view();
    const bool last = g + 2 == cuts.size();
    auto results = lattice_.scoreComposition(group, 1, tail, context.contextScore, context.prefetchScores,
                                             last ? context.sentenceEndScore : nullptr,
                                             g == 0 ? context.sentenceStartScore : nullptr);
    if (results.empty()) return std::nullopt;
    if (!joinedResult) {
      joinedResult = std::move(results.front());
    } else {
      // Texts and matched lengths add up, while the frequency is averaged again at each step, so
      // with three or more groups the later ones weigh more.
      joinedResult->cand = joined(joinedResult->cand, results.front().cand);
      // Scores are summed over the groups, which is why composeUnits divides by the count of all
      // units.
      joinedResult->score += results.front().score;
    }
  }
  return joinedResult;
}

// Scores a fully spelled reading by its best sentence, searched as one piece. An empty optional
// means the lattice found no sentence, and that answer is cached too, so a hopeless reading is
// searched once while its entry lasts.
std::optional<double> SentenceComposer::compositionScore(const std::vector<std::string>& syllables,
                                                         const std::vector<std::int64_t>& lengths,
                                                         const CompositionContext& context) {
  if (syllables.empty()) return std::nullopt;
  // The blanks keep readings apart that share their letters, such as "xi an" and "xian". The
  // context tail is not part of the key although it affects the score, so entries hold only while
  // the tail stays the same.
  std::string key;
  for (const auto& syllable : syllables) {
    if (!key.empty()) key += ' ';
    key += syllable;
  }
  if (const auto found = scoreCache_.find(key); found != scoreCache_.end()) return found->second;

  const auto results =
      lattice_.scoreComposition(makeComposeUnits(syllables, lengths, false), 1, context.contextTail,
                                context.contextScore, context.prefetchScores, context.sentenceEndScore,
                                context.sentenceStartScore);
  const std::optional<double> score = results.empty() ? std::nullopt : std::optional(results.front().score);
  // The whole cache is dropped rather than single entries. The test comes before the insertion, so
  // the map can reach kScoreCacheLimit + 1 entries.
  if (scoreCache_.size() > kScoreCacheLimit) scoreCache_.clear();
  scoreCache_.emplace(std::move(key), score);
  return score;
}

}  // namespace mivela
