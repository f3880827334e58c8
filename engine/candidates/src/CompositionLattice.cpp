/*
 * Composes sentences from pinyin units by a beam search. A beam of partial sentences belongs to
 * each position between units; words found for the spans ending there become edges that extend the
 * beams at the spans' starts. Scores combine frequency, context, a technical reading and personal
 * names. A call first takes over the beams kept under matching keys, reads the words still needed
 * in one turn, then fills the other positions from left to right, since a position builds on the
 * earlier ones. The memo lets a longer input continue from its prefix.
 */
#include "CompositionLattice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ContextCharacters.h"
#include "NgramScorer.h"
#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

// The context bonus looks at no more than the last characters of its
// longest back-off, so a partial sentence carries only those instead of its
// whole text.
constexpr std::size_t kContextCharacters = NgramScorer::kLongestBackOffContext;

// The kind decides the look-up: by whole pinyin, by abbreviation letters, or by initials together
// with a glob.
enum class SpanKind { full, abbreviated, mixed };

// The span must not be empty: with neither flag set it would count as full.
SpanKind kindOf(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  bool anyFull = false;
  bool anyAbbreviated = false;
  for (std::size_t i = start; i < end; ++i) (units[i].isFull ? anyFull : anyAbbreviated) = true;
  if (!anyAbbreviated) return SpanKind::full;
  if (!anyFull) return SpanKind::abbreviated;
  return SpanKind::mixed;
}

// The word starts of a tail after `word` is appended: those before it move
// back by its length, and the word itself begins one.
WordStarts wordStartsAfter(WordStarts before, std::string_view word) {
  // Bit k of the mask stands for a word that starts k characters before the end of the tail. A
  // word of two characters sets bit 2; one more character moves that to bit 3 and adds bit 1. For
  // a word longer than the tail, zero is right because the tail then lies wholly inside it.
  const std::size_t length = context_text::characterCount(word);
  // No piece of a longer word is read as context.
  if (length > kContextCharacters) return 0;
  return (before << length) | (WordStarts{1} << length);
}

// An abbreviation right after a full syllable.
bool abbreviationFollowsFull(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  // Begins at the second unit, so a full syllable before the span does not count.
  for (std::size_t i = start + 1; i < end; ++i) {
    if (!units[i].isFull && units[i - 1].isFull) return true;
  }
  return false;
}

// The first unit a word ending before unit `end` may start at.
std::size_t firstSpanStart(std::size_t end) {
  // The comparison comes first because the unsigned subtraction would wrap near the start of the
  // input.
  return end > CompositionLattice::kMaxUnitsPerWord ? end - CompositionLattice::kMaxUnitsPerWord : 0;
}

// Whether `tail` ends with a word that often comes before a personal name.
bool endsWithNameCue(std::string_view tail) {
  static constexpr std::string_view kCues[] = {"叫", "是", "给", "和", "跟", "与", "找", "问",
                                               "让", "请", "认识", "告诉", "谢谢", "同学", "老师"};
  // Matches the end of the tail without regard to word borders, while followsNames() compares a
  // whole word.
  return std::any_of(std::begin(kCues), std::end(kCues), [&](std::string_view cue) { return tail.ends_with(cue); });
}

// Whether `word` often follows a personal name.
bool followsNames(std::string_view word) {
  static constexpr std::string_view kFollowers[] = {"是", "在", "说", "给", "和", "跟", "今天", "明天", "昨天",
                                                    "今年", "先生", "女士", "老师", "同学", "请", "会", "也", "已经"};
  return std::find(std::begin(kFollowers), std::end(kFollowers), word) != std::end(kFollowers);
}

}  // namespace

CompositionLattice::CompositionLattice(CompositionWordSource source, SpanWordCache& cache,
                                       std::shared_ptr<const TechnicalWordWeights> technicalWords,
                                       std::shared_ptr<const GivenNameModel> names)
    : source_(std::move(source)),
      cache_(cache),
      technicalWords_(std::move(technicalWords)),
      names_(std::move(names)) {}

// The log of the factor that the chance of a technical text adds to the general reading. Weight 0
// gives a gain of 0, since the two shares add up to 1. A very low weight costs no more than ln(1 -
// kTechnicalShare), so one untechnical word cannot sink a sentence.
double CompositionLattice::mixtureGain(double technicalLogWeight) {
  // ln((1 - p) + p * e^w), computed without overflow for large weights.
  const double technical = std::log(kTechnicalShare) + technicalLogWeight;
  const double general = std::log1p(-kTechnicalShare);
  // Factoring out the larger term leaves an exponent of at most 0, so exp() stays between 0 and 1.
  return std::max(technical, general) + std::log1p(std::exp(-std::fabs(technical - general)));
}

double CompositionLattice::wordScore(std::int64_t frequency) {
  // Adding 1 keeps the logarithm finite for frequency 0. The two constants count once per word, so
  // they shift the balance between sentences of few long words and of many short ones.
  return std::log(static_cast<double>(frequency) + 1.0) + kWordScoreOffset + kWordBonus;
}

std::int64_t CompositionLattice::meanFrequency(double sumLogFrequency, int words) {
  if (words <= 0) return 0;
  // A geometric mean over frequency + 1, so one very common word does not hide a rare one.
  // Frequencies 9 and 99 give ln 10 + ln 100, halved and raised again to 31.6, cut to 31.
  return static_cast<std::int64_t>(std::exp(sumLogFrequency / words));
}

std::string CompositionLattice::initialOf(std::string_view syllable) {
  // The two-letter initials count as one: "zhang" gives "zh", "hao" gives "h".
  if (syllable.starts_with("zh") || syllable.starts_with("ch") || syllable.starts_with("sh")) {
    return std::string(syllable.substr(0, 2));
  }
  return std::string(syllable.substr(0, 1));
}

std::string CompositionLattice::spanKey(const std::vector<ComposeUnit>& units, std::size_t start,
                                        std::size_t end) {
  std::string key;
  for (std::size_t i = start; i < end; ++i) {
    if (i > start) key += ' ';
    key += units[i].text;
    // The star keeps a full syllable apart from the same letters typed as an abbreviation, such as
    // "a" and "a*", which need different look-ups.
    if (!units[i].isFull) key += '*';
  }
  return key;
}

// For "ni", "h" as the whole input, the mixed span is looked up. Once "ma" follows, the span "ni
// h" lies inside the input and is refused, while "h ma" is still looked up because its
// abbreviation comes first.
bool CompositionLattice::isLookedUp(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  // An abbreviation right after a full syllable inside the input would
  // mostly pair a syllable with the start of the next word; only a trailing
  // abbreviation (the user is still typing) is completed.
  return end == units.size() || kindOf(units, start, end) != SpanKind::mixed ||
         !abbreviationFollowsFull(units, start, end);
}

// Null means that the span is not looked up at all; an empty list means that the look-up gave no
// words, which is also the answer when the source lacks the function.
const std::vector<Candidate>* CompositionLattice::spanWords(const std::vector<ComposeUnit>& units,
                                                            std::size_t start, std::size_t end) {
  if (!isLookedUp(units, start, end)) return nullptr;
  const SpanKind kind = kindOf(units, start, end);
  const std::string key = spanKey(units, start, end);
  return &cache_.words(key, [&]() -> std::vector<Candidate> {
    switch (kind) {
      case SpanKind::full: {
        if (!source_.wordsByPinyin) return {};
        std::string pinyin;
        for (std::size_t i = start; i < end; ++i) {
          if (i > start) pinyin += ' ';
          pinyin += units[i].text;
        }
        return source_.wordsByPinyin(pinyin);
      }
      case SpanKind::abbreviated: {
        if (!source_.wordsByAbbr) return {};
        std::string abbr;
        for (std::size_t i = start; i < end; ++i) abbr += units[i].text;
        return source_.wordsByAbbr(abbr);
      }
      case SpanKind::mixed: {
        if (!source_.wordsByAbbrAndGlob) return {};
        std::string abbr;
        std::string glob;
        for (std::size_t i = start; i < end; ++i) {
          // The units "ni" and "h" give the abbreviation "nh" and the glob "ni h*": the letters
          // narrow the search, and the glob then holds the full syllables to what was typed.
          abbr += units[i].isFull ? initialOf(units[i].text) : units[i].text;
          if (i > start) glob += ' ';
          glob += SqlPattern::escapeGlob(units[i].text);
          if (!units[i].isFull) glob += '*';
        }
        return source_.wordsByAbbrAndGlob(abbr, glob);
      }
    }
    return {};
  });
}

// Tells the beam step how one edge extends one partial sentence: which text enters the context,
// what the result scores and which state it carries on.
struct CompositionLattice::ExtensionRules {
  // Null: every sentence reads as general text.
  const TechnicalWordWeights* technicalWords = nullptr;

  // A name is no word of the pair tables: reading its context scores would
  // only cost look-ups, and the answer is known (see generalScore).
  static bool contextScored(const ComposeEdge& edge) { return !edge.isName; }
  static bool readsAsName(const ComposeEdge& edge) { return edge.isName || edge.alsoAName; }
  static std::string_view word(const ComposeEdge& edge) { return edge.cand.text; }
  static std::int64_t frequency(const ComposeEdge& edge) { return edge.cand.frequency; }
  static std::string text(const Hypothesis& h, const ComposeEdge& edge) { return h.text + edge.cand.text; }
  // The word and context scores of the general reading.
  static double generalScore(const Hypothesis& h, const ComposeEdge& edge, double context) {
    // A name can be supported from either side: by a cue before it, or by a typical follower after
    // it. The second can be judged only when the next word arrives, hence the flag carried in the
    // sentence.
    const bool followsName = h.endsWithName && followsNames(edge.cand.text);
    const bool nameFits = (readsAsName(edge) && endsWithNameCue(h.tail)) || followsName;
    // The start of the text cues a name that the word after it confirms.
    const bool confirmsOpeningName = followsName && h.isOpeningName;
    // What the context scores give a word no pair lists after a known context.
    const double nameContext = edge.isName && !h.tail.empty() ? NgramScorer::lowestWordBigramScore() : 0.0;
    // The bonus can count twice. At the start of a text no cue can come before the name, so a
    // follower such as "在" earns one bonus as a fit and one more for confirming the opening name.
    return h.generalScore + edge.score + context + nameContext + (nameFits ? kNameCueBonus : 0.0) +
           (confirmsOpeningName ? kNameCueBonus : 0.0);
  }
  double score(const Hypothesis& h, const ComposeEdge& edge, double context) const {
    const double general = generalScore(h, edge, context);
    if (!technicalWords) return general;
    // The gain belongs to the summed weight of the whole sentence. That is why generalScore is
    // carried on separately: building on h.score would count the gain of the earlier words again.
    return general + mixtureGain(h.technicalLogWeight + edge.technicalLogWeight);
  }
  static Hypothesis extended(const Hypothesis& h, const ComposeEdge& edge, double score, double context,
                             const std::string& text) {
    const Candidate& word = edge.cand;
    // A name enters the context as a general person word, so the words after it are scored against
    // that and not against the particular name.
    const std::string_view inContext = readsAsName(edge) ? kPersonInContext : std::string_view(word.text);
    std::string tail = h.tail;
    tail += inContext;
    // The original candidate stays in `single` while the sentence has one word, so that result
    // keeps its id and frequency; a second word clears it. An opening name needs both no earlier
    // part and no context before the composition.
    return Hypothesis{
        .text = text,
        .pinyin = h.pinyin.empty() ? word.pinyin : h.pinyin + " " + word.pinyin,
        .tail = context_text::lastCharacters(tail, kContextCharacters),
        .wordStarts = wordStartsAfter(h.wordStarts, inContext),
        .score = score,
        .generalScore = generalScore(h, edge, context),
        .technicalLogWeight = h.technicalLogWeight + edge.technicalLogWeight,
        .sumLogFreq = h.sumLogFreq + std::log(static_cast<double>(word.frequency) + 1.0),
        .parts = h.parts + 1,
        .matchedLength = h.matchedLength + word.matchedLength,
        .single = h.parts == 0 ? std::optional<Candidate>(word) : std::nullopt,
        .endsWithName = readsAsName(edge),
        .isOpeningName = h.parts == 0 && h.tail.empty() && readsAsName(edge),
    };
  }
};

std::vector<ComposeResult> CompositionLattice::scoreComposition(const std::vector<ComposeUnit>& units,
                                                                int maxResults, std::string_view context,
                                                                const ContextScorer& contextScore,
                                                                const ScorePrefetcher& prefetchScores,
                                                                const SentenceEndScorer& sentenceEndScore,
                                                                const SentenceStartScorer& sentenceStartScore) {
  const std::size_t n = units.size();
  // The length cap bounds the work of the search; input beyond it gives no sentences, not a
  // shortened one.
  if (n == 0 || n > kMaxUnits || maxResults <= 0) return {};
  // The limit is tested before a search, so one call may take the memo past it until the next
  // call.
  if (beamMemo_.size() > kBeamMemoLimit) beamMemo_.clear();

  // Nothing before the composition: its first word begins a sentence.
  const SentenceStartScorer* startScore = sentenceStartScore && context.empty() ? &sentenceStartScore : nullptr;
  const auto keys = positionKeys(units, context, startScore != nullptr);
  // Positions with a known key come back filled and the rest null. The null ones are what the
  // steps below read words for and search. Position 0 holds the starting sentence, whose tail is
  // the end of the context.
  auto beams =
      keptBeams(beamMemo_, keys, Hypothesis{.tail = context_text::lastCharacters(context, kContextCharacters)});
  // Has to come before the spanWords() calls below, so that they find their words in the cache and
  // need no separate turns at the source.
  readUnsearchedSpans(units, beams);
  if (startScore && prefetchScores) {
    // The start marker's row, and the words of the first unit on.
    std::vector<std::string> firstWords;
    // Only a span that starts at unit 0 can hold a first word, and an end whose beam was kept has
    // its start scores already.
    for (std::size_t end = 1; end <= std::min(n, kMaxUnitsPerWord); ++end) {
      if (beams[end]) continue;
      if (const auto* words = spanWords(units, 0, end)) {
        for (const auto& word : *words) firstWords.push_back(word.text);
      }
    }
    if (!firstWords.empty()) prefetchScores({std::string(LexiconSchema::kSentenceStartMarker)}, firstWords);
  }
  searchPositions(units, keys, beams, contextScore, prefetchScores, startScore);
  if (!sentenceEndScore) return resultsOf(*beams[n], maxResults);
  // The beam at the end stays in the memo as it is: the next keystroke
  // continues the sentences from there.
  return resultsOf(*beams[n], maxResults, sentenceEndScores(*beams[n], sentenceEndScore, prefetchScores));
}

// Gives one value per sentence in the order of the beam, because resultsOf() pairs the two by
// index.
std::vector<double> CompositionLattice::sentenceEndScores(const std::vector<Hypothesis>& beam,
                                                          const SentenceEndScorer& sentenceEndScore,
                                                          const ScorePrefetcher& prefetchScores) {
  if (prefetchScores) {
    // The end marker's row, and the last word of every sentence.
    std::vector<std::string> lastWords;
    for (const Hypothesis& h : beam) {
      // A sentence ending with a name gets a fixed 0 below, so nothing needs to be fetched for it.
      if (h.endsWithName) continue;
      if (auto word = context_text::lastWord(h.tail, h.wordStarts, kContextCharacters); !word.empty()) {
        lastWords.push_back(std::move(word));
      }
    }
    prefetchScores({std::string(LexiconSchema::kSentenceEndMarker)}, lastWords);
  }
  std::vector<double> scores;
  scores.reserve(beam.size());
  for (const Hypothesis& h : beam) {
    // The tail ends with a stand-in for the name, not with the name.
    scores.push_back(h.endsWithName ? 0.0 : kSentenceEndWeight * sentenceEndScore(h.tail, h.wordStarts));
  }
  return scores;
}

// A key spells out what the beam at its position depends on. For "ni" and "h" with raw lengths 2
// and 1, the unit part is "ni:2 " at position 1 and "ni:2 h*:1 $" at position 2.
std::vector<std::string> CompositionLattice::positionKeys(const std::vector<ComposeUnit>& units,
                                                          std::string_view context, bool startScored) {
  // The context, then the units before the position. The last position
  // differs from the same position inside a longer input when a trailing
  // mixed span is looked up only because it ends the input.
  const std::size_t n = units.size();
  std::vector<std::string> keys(n + 1);
  keys[0] = context_text::lastCharacters(context, kContextCharacters);
  // Beams with start scores hold other values than beams without them for the same units, so they
  // must not share a key.
  if (startScored) keys[0] += '\x02';
  keys[0] += '\x1f';
  for (std::size_t e = 1; e <= n; ++e) {
    const auto& unit = units[e - 1];
    // Extending the previous key gives a longer input the same keys for its unchanged prefix,
    // which is how its beams are found again.
    keys[e] = keys[e - 1];
    keys[e] += unit.text;
    if (!unit.isFull) keys[e] += '*';
    keys[e] += ':';
    keys[e] += std::to_string(unit.rawLength);
    keys[e] += ' ';
  }
  // Without the mark, a longer input could take over a beam containing completions that
  // isLookedUp() refuses inside the input. One such span is enough to set the keys apart.
  for (std::size_t start = firstSpanStart(n); start < n; ++start) {
    if (kindOf(units, start, n) == SpanKind::mixed && abbreviationFollowsFull(units, start, n)) {
      keys[n] += '$';
      break;
    }
  }
  return keys;
}

// Collects the spans first and then reads them in a single turn at the source, instead of one turn
// per span. Spans ending at a kept beam are skipped, as no edges will be built there.
void CompositionLattice::readUnsearchedSpans(const std::vector<ComposeUnit>& units, const Beams<Hypothesis>& beams) {
  const std::size_t n = units.size();
  std::vector<std::pair<std::size_t, std::size_t>> unread;
  for (std::size_t end = 1; end <= n; ++end) {
    if (beams[end]) continue;
    for (std::size_t start = firstSpanStart(end); start < end; ++start) {
      if (isLookedUp(units, start, end) && !cache_.contains(spanKey(units, start, end))) {
        unread.emplace_back(start, end);
      }
    }
  }
  if (unread.empty()) return;
  source_.runInOneTurn([&] {
    // Called to fill the cache; the search fetches the words again by the same key.
    for (const auto& [start, end] : unread) spanWords(units, start, end);
  });
}

void CompositionLattice::edgesEndingAt(const std::vector<ComposeUnit>& units, std::size_t end,
                                       const Beams<Hypothesis>& beams, const SentenceStartScorer* startScore,
                                       std::vector<ComposeEdge>& edges) {
  edges.clear();
  for (std::size_t start = firstSpanStart(end); start < end; ++start) {
    const auto* spanned = spanWords(units, start, end);
    // An empty beam has no sentence to extend, so edges from it would lead nowhere. The beam
    // itself is already set, because positions are filled from left to right.
    if (!spanned || beams[start]->empty()) continue;
    std::int64_t matched = 0;
    // Counts raw input characters, which may differ from the letters of the units: raw lengths 2
    // and 3 give 5.
    for (std::size_t i = start; i < end; ++i) matched += units[i].rawLength;
    // Marks where this span's edges begin, so the name merge and the start scores below leave the
    // other spans alone.
    const std::size_t firstOfSpan = edges.size();
    for (const auto& word : *spanned) {
      ComposeEdge edge{.start = start,
                       .cand = word,
                       .score = wordScore(word.frequency),
                       .technicalLogWeight = technicalWords_ ? technicalWords_->logWeight(word.text) : 0.0};
      edge.cand.matchedLength = matched;
      edges.push_back(std::move(edge));
    }
    // Runs after the words so that names can merge with them. It also runs when the word list is
    // empty, so a span without dictionary words can still give a name.
    if (names_) addNameEdges(units, start, end, matched, firstOfSpan, edges);
    if (start != 0 || !startScore) continue;
    // Names are no words of the model's rows.
    for (std::size_t i = firstOfSpan; i < edges.size(); ++i) {
      if (!edges[i].isName) edges[i].score += kSentenceStartWeight * (*startScore)(edges[i].cand.text);
    }
  }
}

void CompositionLattice::addNameEdges(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end,
                                      std::int64_t matched, std::size_t firstOfSpan,
                                      std::vector<ComposeEdge>& edges) const {
  // Names are built from whole syllables; a span with an abbreviation gets none.
  if (kindOf(units, start, end) != SpanKind::full) return;
  std::vector<std::string> syllables;
  for (std::size_t i = start; i < end; ++i) syllables.push_back(units[i].text);
  const bool traditional = source_.isTraditional && source_.isTraditional();
  for (auto& name : names_->names(syllables, traditional)) {
    const double score = wordScore(name.frequency);
    // The search stays within this span. The same text from another start is a different path and
    // keeps its own edge.
    const auto known = std::find_if(edges.begin() + static_cast<std::ptrdiff_t>(firstOfSpan), edges.end(),
                                    [&](const ComposeEdge& edge) { return edge.cand.text == name.text; });
    if (known != edges.end()) {
      // Adding the logarithm of the share multiplies in frequency terms. If the share were 0.5,
      // the word would also read as a name once the name's frequency + 1 reached half of the
      // word's.
      known->alsoAName = score >= known->score + std::log(kLeastNameShareOfWord);
      // The edge keeps the dictionary candidate with its id and takes the better score, so the
      // text does not fill two places in the beam.
      known->score = std::max(known->score, score);
      continue;
    }
    edges.push_back(ComposeEdge{.start = start,
                                .cand = Candidate{.id = std::nullopt,
                                                  .text = std::move(name.text),
                                                  .pinyin = std::move(name.pinyin),
                                                  .frequency = name.frequency,
                                                  .updatedAt = 0,
                                                  .matchedLength = matched,
                                                  .isEnglish = false},
                                .score = score,
                                .technicalLogWeight = technicalWords_ ? technicalWords_->logWeight("") : 0.0,
                                .isName = true});
  }
}

void CompositionLattice::searchPositions(const std::vector<ComposeUnit>& units, const std::vector<std::string>& keys,
                                         Beams<Hypothesis>& beams, const ContextScorer& contextScore,
                                         const ScorePrefetcher& prefetchScores, const SentenceStartScorer* startScore) {
  const std::size_t n = units.size();
  const ExtensionRules rules{.technicalWords = technicalWords_.get()};
  // One step object and one edge vector serve all positions of the search; edgesEndingAt() clears
  // the vector before filling it.
  BeamStep<Hypothesis, ComposeEdge, ExtensionRules> step(rules, contextScore, prefetchScores);
  std::vector<ComposeEdge> edges;
  for (std::size_t end = 1; end <= n; ++end) {
    if (beams[end]) continue;
    edgesEndingAt(units, end, beams, startScore, edges);
    // The memo and the key go along so that keptBeams() can find the new beam on a later call.
    beams[end] = step.extendTo(edges, beams, kHypothesesPerPosition, beamMemo_, keys[end]);
  }
}

std::vector<ComposeResult> CompositionLattice::resultsOf(const std::vector<Hypothesis>& beam, int maxResults,
                                                         const std::vector<double>& endScores) {
  // endScores is either empty or as long as the beam.
  const auto scoreOf = [&](std::size_t i) { return beam[i].score + (endScores.empty() ? 0.0 : endScores[i]); };
  std::vector<std::size_t> order(beam.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!endScores.empty()) {
    // Sorts indexes because the beam is shared with the memo and stays unchanged. Being stable,
    // the sort leaves equal scores in beam order; without end scores that order is used as it
    // stands, so the beam must come best first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scoreOf(a) > scoreOf(b); });
  }
  std::vector<ComposeResult> results;
  // The views point into the beam's texts, which outlive this set.
  std::unordered_set<std::string_view> seen;
  for (const std::size_t i : order) {
    const Hypothesis& h = beam[i];
    if (results.size() >= static_cast<std::size_t>(maxResults)) break;
    // Two readings of one text: the better one stands for both.
    if (!seen.insert(h.text).second) continue;
    ComposeResult result{.cand = {}, .trans = {}, .score = scoreOf(i)};
    if (h.single) {
      // Keeps the dictionary entry's id and own frequency, which a sentence joined from several
      // words does not have.
      result.cand = *h.single;
    } else {
      result.cand = Candidate{.id = std::nullopt,
                              .text = h.text,
                              .pinyin = h.pinyin,
                              .frequency = meanFrequency(h.sumLogFreq, h.parts),
                              .updatedAt = 0,
                              .matchedLength = h.matchedLength,
                              .isEnglish = false};
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace mivela
