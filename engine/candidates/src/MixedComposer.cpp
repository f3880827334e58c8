/*
 * Turns a run of typed letters into one candidate that mixes Chinese and English, or into nothing.
 * composeMixed validates the letters, looks up the English words hidden in them and gives up early
 * when there are none. Otherwise searchPositions spells chains of syllables, reads their lexicon
 * words, groups these and the English words as edges by end position, and fills the beams from
 * left to right, each from beams at earlier positions. mixedReadingOf then judges the best reading
 * of the last position. Beams and English answers are kept between calls, so a longer input
 * repeats little work.
 */
#include "MixedComposer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "BeamStep.h"
#include "ContextCharacters.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

// Cuts both the outer context and the running tail of a reading. The memo keys hold the cut
// context, so two contexts that share their last three characters share their beams.
constexpr std::size_t kTailCharacters = 3;

// Adding 1 keeps the logarithm finite for a frequency of 0, which scores 0.
double logFrequency(std::int64_t frequency) { return std::log(static_cast<double>(frequency) + 1.0); }

// One rule for the words of both languages: the log frequency and the
// offset, without the word bonus of the sentence search (given to the
// Chinese words alone, it made every mixed reading lose to an all-Chinese
// one of as many words).
double chineseWordScore(std::int64_t frequency) {
  return logFrequency(frequency) + CompositionLattice::kWordScoreOffset;
}

// Against a Chinese word of the same frequency the net shift is 1.47 - 6.0, about -4.53, so an
// English word needs roughly 93 times the count to score the same.
double englishWordScore(std::int64_t frequency) {
  return logFrequency(frequency) + MixedComposer::kEnglishFrequencyScale + CompositionLattice::kWordScoreOffset +
         MixedComposer::kEnglishWordPenalty;
}

}  // namespace

MixedComposer::MixedComposer(CompositionWordSource source, SpanWordCache& cache, const PinyinValidator& syllables)
    : source_(std::move(source)), cache_(cache), syllables_(syllables) {}

namespace {

// The memo key of every position: the context, then the letters before it.
std::vector<std::string> positionKeys(const std::string& contextTail, const std::string& letters) {
  std::vector<std::string> keys;
  keys.reserve(letters.size() + 1);
  // Gives letters.size() + 1 keys, key 0 standing for no letters read. The separator keeps context
  // and letters apart: without it, context "x" with "ab" and context "xa" with "b" would both give
  // "xab".
  for (std::size_t e = 0; e <= letters.size(); ++e) keys.push_back(contextTail + '\x1f' + letters.substr(0, e));
  return keys;
}

// Every run of letters an English word may be, by start, then length.
std::vector<std::string> englishSpans(const std::string& letters) {
  constexpr std::size_t shortest = MixedComposer::kShortestEnglishWord;
  constexpr std::size_t longest = MixedComposer::kLongestEnglishWord;
  const std::size_t n = letters.size();
  std::vector<std::string> spans;
  for (std::size_t i = 0; i < n; ++i) {
    // Four letters give six spans: three from start 0, two from start 1, one from start 2. A
    // substring that occurs twice is listed twice, as "ha" is for "haha".
    for (std::size_t j = i + shortest; j <= std::min(i + longest, n); ++j) spans.push_back(letters.substr(i, j - i));
  }
  return spans;
}

}  // namespace

// Asks the source just for the spans the session cache has no answer to, stores every answer, then
// builds the result for these letters from the cache alone.
std::unordered_map<std::string, EnglishWordFrequency> MixedComposer::englishWordsIn(const std::string& letters) {
  auto spans = englishSpans(letters);
  std::vector<std::string> unknown;
  for (const auto& word : spans) {
    if (!englishCache_.contains(word)) unknown.push_back(word);
  }
  // Repeated spans are adjacent after sorting, so unique can drop them and each word is asked for
  // once.
  std::sort(unknown.begin(), unknown.end());
  unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
  if (!unknown.empty()) {
    EnglishWordFrequencies found;
    if (source_.englishWords) found = source_.englishWords(unknown);
    for (const auto& word : unknown) {
      const auto hit = found.find(word);
      // A word that spells a syllable is read as pinyin, never as English.
      if (hit == found.end() || syllables_.isValid(word)) {
        // The absence is stored too, so the word is not asked for again until resetSession. With
        // no englishWords function every unknown word ends up here.
        englishCache_.emplace(word, std::nullopt);
      } else {
        englishCache_.emplace(word, hit->second);
      }
    }
  }

  std::unordered_map<std::string, EnglishWordFrequency> dictionary;
  for (auto& word : spans) {
    // at() finds an entry for each span: it was either cached before or stored by the loop above.
    const auto& known = englishCache_.at(word);
    if (known) dictionary.emplace(std::move(word), *known);
  }
  return dictionary;
}

// The rules that BeamStep is instantiated with: what an edge adds to the score, the text and the
// state of a reading.
struct MixedComposer::ExtensionRules {
  // English words carry no context score, and a Chinese word right after
  // one starts without context.
  static bool contextScored(const MixedEdge& edge) { return !edge.isEn; }
  static std::string_view word(const MixedEdge& edge) { return edge.text; }
  static std::int64_t frequency(const MixedEdge& edge) { return edge.freq; }
  // A space goes between two English words alone: "good" then "day" gives "good day", while a
  // Chinese neighbour on either side is joined directly.
  static std::string text(const Hypothesis& h, const MixedEdge& edge) {
    return edge.isEn && h.lastEn ? h.text + " " + edge.text : h.text + edge.text;
  }
  static double score(const Hypothesis& h, const MixedEdge& edge, double context) {
    return h.score + edge.score + context;
  }
  // Builds the new reading from a copy of the old one's state, so `h` can still be extended by
  // other edges. An English word empties the tail, and a later Chinese word starts it again from
  // its own characters. The sum of log frequencies leaves out offsets and penalties, since the
  // candidate's frequency is derived from it.
  static Hypothesis extended(const Hypothesis& h, const MixedEdge& edge, double score, double /*context*/,
                             const std::string& text) {
    Hypothesis next{.score = score,
                    .text = text,
                    .pinyin = h.pinyin,
                    .tail = edge.isEn ? std::string()
                                      : context_text::lastCharacters(h.tail + edge.text, kTailCharacters),
                    .lastEn = edge.isEn,
                    .hasEn = h.hasEn || edge.isEn,
                    .hasCn = h.hasCn || !edge.isEn,
                    .sumLogFreq = h.sumLogFreq + logFrequency(edge.freq)};
    // One entry per word, not per syllable, so the size of this list is also the number of words.
    next.pinyin.push_back(edge.pinyin);
    return next;
  }
};

std::optional<Candidate> MixedComposer::composeMixed(std::string_view input, const CompositionContext& context) {
  const std::string letters = unicode_text::lowercased(input);
  const std::size_t n = letters.size();
  // Counts bytes. The next check admits a to z alone, so from there on a byte offset is also a
  // letter position.
  if (n < kShortestInput || n > kLongestInput) return std::nullopt;
  if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return std::nullopt;
  }

  // A mixed reading needs an English word, so without one the beam search is skipped altogether.
  const auto english = englishWordsIn(letters);
  if (english.empty()) return std::nullopt;
  // Cleared before the kept beams are taken for this input, not in the middle of a search, so one
  // search can carry the memo past the limit.
  if (beamMemo_.size() > kBeamMemoLimit) beamMemo_.clear();

  const std::string contextTail = context_text::lastCharacters(context.contextTail, kTailCharacters);
  const auto keys = positionKeys(contextTail, letters);
  // The starting hypothesis carries the outer context as its tail, so a Chinese word at the very
  // start is scored against the text before the input.
  auto beams = keptBeams(beamMemo_, keys, Hypothesis{.tail = contextTail});
  // A kept beam for the last position already answers the whole input. Otherwise the search fills
  // every position still empty, which makes the dereference below valid.
  if (!beams[n]) searchPositions(letters, english, keys, beams, context);
  return mixedReadingOf(*beams[n], n);
}

void MixedComposer::searchPositions(const std::string& letters, const EnglishWords& english,
                                    const std::vector<std::string>& keys, Beams<Hypothesis>& beams,
                                    const CompositionContext& context) {
  // Chinese words of one to five syllables: their unread keys are read in
  // one turn.
  const auto chains = chainsToSearch(letters, syllableEndsIn(letters), beams);
  // The turn is taken only when some key is missing from the span cache. The words read inside it
  // are not used here; the calls fill the cache that edgesByEnd reads next.
  if (std::any_of(chains.begin(), chains.end(), [this](const Chain& chain) { return !cache_.contains(chain.key); })) {
    source_.runInOneTurn([&] {
      for (const auto& chain : chains) chainWords(chain.key);
    });
  }
  const auto edges = edgesByEnd(letters, chains, english, beams);

  const ExtensionRules rules;
  BeamStep<Hypothesis, MixedEdge, ExtensionRules> step(rules, context.contextScore, context.prefetchScores);
  // Ascending order matters: an edge starts before its end, so the beams it extends must be filled
  // before this one.
  for (std::size_t end = 1; end <= letters.size(); ++end) {
    if (beams[end]) continue;
    beams[end] = step.extendTo(edges[end], beams, kHypothesesPerPosition, beamMemo_, keys[end]);
  }
}

std::vector<std::vector<std::size_t>> MixedComposer::syllableEndsIn(const std::string& letters) const {
  const std::size_t n = letters.size();
  std::vector<std::vector<std::size_t>> syllableEnds(n);
  for (std::size_t i = 0; i < n; ++i) {
    // If the validator accepts "xi", "xia" and "xian", the letters "xian" give start 0 the ends 2,
    // 3 and 4.
    for (std::size_t j = i + 1; j <= std::min(i + kLongestSyllable, n); ++j) {
      if (syllables_.isValid(std::string_view(letters).substr(i, j - i))) syllableEnds[i].push_back(j);
    }
  }
  return syllableEnds;
}

// Grows chains breadth first from each start, one syllable per level. With the syllables "xi",
// "xian" and "an", the letters "xian" give from start 0 first "xi" and "xian", then "xi an".
std::vector<MixedComposer::Chain> MixedComposer::chainsToSearch(
    const std::string& letters, const std::vector<std::vector<std::size_t>>& syllableEnds,
    const Beams<Hypothesis>& beams) {
  const std::size_t n = letters.size();
  std::vector<Chain> chains;
  std::vector<Chain> frontier;
  std::vector<Chain> next;
  for (std::size_t start = 0; start < n; ++start) {
    frontier.assign(1, Chain{start, start, ""});
    for (std::size_t level = 0; level < kSyllablesPerWord && !frontier.empty(); ++level) {
      next.clear();
      for (const auto& chain : frontier) {
        // The table has no entry for position n, so a chain that has used up the letters must stop
        // here.
        if (chain.end >= n) continue;
        for (const std::size_t end : syllableEnds[chain.end]) {
          std::string key = chain.key;
          if (!key.empty()) key += ' ';
          key.append(letters, chain.end, end - chain.end);
          // A chain that ends at a kept position yields no words to look up, but it still joins
          // the frontier, because a longer chain through it may reach a position that needs
          // searching.
          if (!beams[end]) chains.push_back(Chain{start, end, key});
          next.push_back(Chain{start, end, std::move(key)});
        }
      }
      std::swap(frontier, next);
    }
  }
  return chains;
}

// Hands the cache the lexicon read as a loader. Without a wordsByPinyin function the chain simply
// has no words.
const std::vector<Candidate>& MixedComposer::chainWords(const std::string& key) {
  return cache_.words(key, [&]() -> std::vector<Candidate> {
    return source_.wordsByPinyin ? source_.wordsByPinyin(key) : std::vector<Candidate>{};
  });
}

std::vector<std::vector<MixedEdge>> MixedComposer::edgesByEnd(const std::string& letters,
                                                              const std::vector<Chain>& chains,
                                                              const EnglishWords& english,
                                                              const Beams<Hypothesis>& beams) {
  const std::size_t n = letters.size();
  std::vector<std::vector<MixedEdge>> edges(n + 1);
  for (std::size_t start = 0; start < n; ++start) {
    // Walks the chains again for each start, so that a start's Chinese edges are stored before its
    // English ones.
    for (const auto& chain : chains) {
      if (chain.start != start) continue;
      for (const auto& word : chainWords(chain.key)) {
        edges[chain.end].push_back(MixedEdge{.start = start,
                                             .text = word.text,
                                             .pinyin = word.pinyin,
                                             .freq = word.frequency,
                                             .score = chineseWordScore(word.frequency),
                                             .isEn = false});
      }
    }
    for (std::size_t end = start + kShortestEnglishWord; end <= std::min(start + kLongestEnglishWord, n); ++end) {
      // The chains were already limited to positions still to be searched; the English words need
      // the same test here.
      if (beams[end]) continue;
      const auto hit = english.find(letters.substr(start, end - start));
      if (hit == english.end()) continue;
      const auto& word = hit->second;
      edges[end].push_back(MixedEdge{
          .start = start,
          .text = word.word,
          .pinyin = word.word,
          .freq = word.frequency,
          .score = englishWordScore(word.frequency),
          .isEn = true});
    }
  }
  return edges;
}

std::optional<Candidate> MixedComposer::mixedReadingOf(const std::vector<Hypothesis>& beam, std::size_t letters) {
  // Only the best reading counts: a mixed reading below an all-Chinese or
  // all-English one is not offered.
  if (beam.empty()) return std::nullopt;
  const Hypothesis& top = beam.front();
  // Having both languages also means at least two words, so the mean frequency below is taken over
  // a count above zero.
  if (!top.hasEn || !top.hasCn) return std::nullopt;
  std::string pinyin;
  for (const auto& piece : top.pinyin) {
    if (!pinyin.empty()) pinyin += ' ';
    pinyin += piece;
  }
  return Candidate{.id = std::nullopt,
                   .text = top.text,
                   .pinyin = std::move(pinyin),
                   .frequency = CompositionLattice::meanFrequency(top.sumLogFreq, static_cast<int>(top.pinyin.size())),
                   .updatedAt = 0,
                   .matchedLength = static_cast<std::int64_t>(letters),
                   .isEnglish = false};
}

}  // namespace mivela
