#pragma once
// Sentence search over pinyin units: lexicon words for every run of one to
// five consecutive units form a lattice over the unit positions, searched
// left to right with a beam of six partial sentences per position, each
// word scored by its log frequency plus how well it follows the text before
// it.
// Runs on the query queue "com.mivela.keyboard.query"; owned by the
// composition stage, which also owns the span cache it fills.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"
#include "BeamStep.h"
#include "ComposeUnit.h"
#include "CompositionWordSource.h"
#include "GivenNameModel.h"
#include "TechnicalWordWeights.h"

namespace mivela {

// The evidence that a sentence ends after `context` (a natural logarithm,
// 0 for none), only pieces of it that begin where a word begins counting in
// full.
using SentenceEndScorer = std::function<double(std::string_view context, WordStarts wordStarts)>;

// What the searches of one query read of the service: the committed text
// before the composition (the context tail) and its context scores.
struct CompositionContext {
  std::string_view contextTail;
  ContextScorer contextScore;
  // Reads ahead, in one go, what contextScore will need for these contexts
  // and words; null: contextScore reads as it goes.
  ScorePrefetcher prefetchScores = nullptr;
  // Null: the sentences are ranked without it.
  SentenceEndScorer sentenceEndScore = nullptr;
};

// One lexicon word covering the units from `start` to the edge's end.
struct ComposeEdge {
  std::size_t start = 0;
  // As the lexicon gave it, with the matched length of the covered units.
  Candidate cand;
  // CompositionLattice::wordScore of its frequency
  double score = 0;
  // TechnicalWordWeights::logWeight of the word (0 without weights).
  double technicalLogWeight = 0;
  // A personal name of the name model, not a lexicon word.
  bool isName = false;
  // A lexicon word that the name model also reads as a name (周杰): it takes
  // the bonuses of a name where one fits, as the names of its sound do.
  bool alsoAName = false;
};

// One composed sentence.
struct ComposeResult {
  // The lexicon word itself for a one-word sentence, else a composed
  // candidate without id.
  Candidate cand;
  // Always empty; travels as the candidate's translation list.
  std::vector<std::string> trans;
  double score = 0;
};

class CompositionLattice {
 public:
  static constexpr std::size_t kMaxUnits = 50;
  static constexpr std::size_t kMaxUnitsPerWord = 5;
  // The beam at the input's end holds the candidates, and the next
  // keystroke's search continues from it as the beam of a position inside
  // the input: one width for both, so that a continued search finds what a
  // fresh one finds (with six inside and nine at the end, a continued search
  // was as wide as nine, a fresh one as six). Measured against a search a
  // hundred times as wide, on the everyday phrases typed key by key: the
  // beam misses the best sentence of 2.5 % of the searches at 6, 1.4 % at
  // 8, 0.8 % at 10. The sentence end scores rank only the sentences at the
  // input's end, so those must be there: first candidates right on the odd
  // lines of the development set / the everyday set at 6: 73.5 / 86.8 %, 7:
  // 73.5 / 87.4 %, 8: 73.5 / 87.4 %, 9: 73.6 / 87.4 %, 10: 73.5 / 87.4 %;
  // from 8 on the search finds 她是我的好朋友, which scores 0.04 above 他是.
  // Keeping at most a few partial sentences of one ending (the same last
  // four characters and word starts, whose extensions score alike) changed
  // no figure and made the slowest key of a line some 7 % slower. The
  // search keeps six, the width it has always had inside the input.
  static constexpr std::size_t kHypothesesPerPosition = 6;
  static constexpr double kWordScoreOffset = -23.5;
  // Added to every lexicon word of a composition. The offset above is about
  // the log of the frequency total of the lexicon (4.7e9, so -22.3) plus one
  // more; measured on whole phrases, splitting a reading into more, better
  // attested words pays off, and this bonus brings the cost of a word down
  // to -22.5 (with trigram context scores, a larger bonus splits too often).
  static constexpr double kWordBonus = 1.0;
  // Added to a personal name of the name model where a name fits, after a
  // word that often comes before a name (叫, 是, 给, 和, 跟, ...), and to a
  // word that often follows a name (是, 说, 明天, 老师, ...) after one.
  // Elsewhere a name scores as the model says. Measured on whole phrases,
  // everyday set first candidates right: 0: 82.4 %, 1.5: 83.2 %, 2.5: 82.9 %
  // (the development set as before); the bonus also at the start of a
  // composition lost a technical phrase to names crowding the beam. The
  // start counts as such a word only for a name that a following word
  // confirms (何丽丽昨天, not 和李丽昨天: both take the follower's bonus, and
  // the name at the start takes it once more), so the names at the start
  // crowd no beam: first candidates right on the odd / even lines of the
  // development set and the everyday set as without (74.6 / 76.7 / 90.0 %),
  // top five on the everyday set 94.7 -> 95.0 % (with 2 instead of 1.5 at
  // the start, 90.3 %: a value chosen on that set alone, not kept).
  static constexpr double kNameCueBonus = 1.5;
  // What a personal name reads as in the context of the words after it: a
  // name is no word of the pair tables, and its own characters read as
  // words (李娜是我 as 那是我, whose pairs are strong), while what follows a
  // name is what follows a person. Measured on whole phrases, first
  // candidates right on the odd / even lines of the development set and
  // the everyday set: the name's own characters: 74.6 / 76.7 / 88.9 %;
  // 他 for the names of the model: 74.6 / 76.7 / 87.4 % (lexicon words of a
  // name's sound, 赵雷 and 刘阳, keep their pairs and win); 他 also for the
  // lexicon words read as names: 74.6 / 76.7 / 89.7 %; and no sentence-end
  // evidence after a name (他 rarely ends a sentence, 我叫李明 does):
  // 74.6 / 76.7 / 90.0 %.
  static constexpr std::string_view kPersonInContext = "他";
  // A lexicon word that the name model also gives (周杰, 王芳) takes the
  // bonuses of a name where the name is at least this share as common as
  // the word (not 简明, whose name is a hundredth as common).
  static constexpr double kLeastNameShareOfWord = 0.1;
  // The weight of the evidence that a sentence ends with its last word
  // (NgramScorer::sentenceEndScore), added to the sentences at the input's
  // end; a sentence that ends with a name takes none. Measured on whole
  // phrases, first candidates right on the odd lines
  // of the development set / the everyday set: 0: 72.4 / 83.9 %, 0.75:
  // 73.1 / 85.3 %, 1: 73.3 / 85.5 %, 1.25: 73.6 / 85.5 %, 1.5: 73.3 /
  // 84.7 %, 2: 73.0 / 83.4 %. With the ends of general writing in the row
  // (odd lines / everyday): 1: 74.0 / 88.4 %, 1.1: 74.0 / 88.4 %, 1.25:
  // 74.2 / 88.4 %, 1.4: 74.0 / 87.4 %, 1.5: 74.0 / 87.1 %. A user who
  // commits part of a sentence sees the same ranking: the end of what is
  // typed is where the text stops.
  static constexpr double kSentenceEndWeight = 1.25;
  // The kept partial sentences are dropped when they outgrow this.
  static constexpr std::size_t kBeamMemoLimit = 4000;

  // The share of technical writing in what is typed: a sentence scores as
  // the mixture of its general reading and its technical one (every word
  // weighted by TechnicalWordWeights), so a sentence full of technical words
  // reads as technical text as a whole ("它" for "ta" beside "文件") while
  // general sentences keep their general words ("他" beside "朋友").
  // Measured on 2,000 phrases of technical text, first candidates right
  // (weights not yet limited to 15): 0.2: 71.0 %, 0.3: 71.3 %, 0.5: 71.3 %;
  // on 40 everyday phrases 92.5 % (as without weights), 90 %, 87.5 %.
  static constexpr double kTechnicalShare = 0.3;

  // `cache` is shared with the mixed composition and must outlive the
  // lattice. Without `technicalWords` every sentence scores as general text;
  // without `names` it holds lexicon words only.
  CompositionLattice(CompositionWordSource source, SpanWordCache& cache,
                     std::shared_ptr<const TechnicalWordWeights> technicalWords = nullptr,
                     std::shared_ptr<const GivenNameModel> names = nullptr);

  // At most `maxResults` sentences covering all `units`, best first. The
  // context is the committed text before the first unit ("" for none).
  // Nothing for no units or more than kMaxUnits, and nothing is looked up.
  // `prefetchScores`, when given, is told before each position is searched
  // which contexts and words the context scores there will ask about. With
  // `sentenceEndScore` the sentences at the input's end are ranked with
  // kSentenceEndWeight times the evidence that a sentence ends there; the
  // partial sentences kept for the next keystroke stay without it.
  std::vector<ComposeResult> scoreComposition(const std::vector<ComposeUnit>& units, int maxResults,
                                              std::string_view context, const ContextScorer& contextScore,
                                              const ScorePrefetcher& prefetchScores = nullptr,
                                              const SentenceEndScorer& sentenceEndScore = nullptr);

  // Forgets the partial sentences kept from earlier searches (a session
  // ended or the context scores changed).
  void resetSession() { beamMemo_.clear(); }
  std::size_t memoSize() const { return beamMemo_.size(); }

  // The cache key of units [start, end): the texts joined by blanks, each
  // abbreviation followed by "*" ("ni h*").
  static std::string spanKey(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end);
  // The initial a full syllable contributes to an abbreviation: "zh", "ch",
  // "sh" or the first letter.
  static std::string initialOf(std::string_view syllable);

  // ln(frequency + 1) - 23.5 + kWordBonus
  static double wordScore(std::int64_t frequency);
  // The integer part of the geometric mean of (frequency + 1), given the
  // sum of their logarithms.
  static std::int64_t meanFrequency(double sumLogFrequency, int words);
  // What the technical reading adds to the score of a sentence whose words
  // have technical log weights summing to `technicalLogWeight`:
  // ln((1 - kTechnicalShare) + kTechnicalShare * e^technicalLogWeight).
  static double mixtureGain(double technicalLogWeight);

 private:
  // The words of units [start, end), from the cache or the lexicon; an
  // abbreviation after a full syllable is looked up only at the input's end.
  const std::vector<Candidate>* spanWords(const std::vector<ComposeUnit>& units, std::size_t start,
                                          std::size_t end);

  // Whether the words of units [start, end) are looked up at all.
  static bool isLookedUp(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end);

  // A partial sentence covering the units before one position.
  struct Hypothesis {
    std::string text = {};
    std::string pinyin = {};
    // The last characters of the context followed by `text`, each name
    // read as kPersonInContext.
    std::string tail = {};
    // Where the words of `text` begin in `tail`; the context may be read
    // from anywhere.
    WordStarts wordStarts = kAnyWordStart;
    // The general score plus the mixture gain of the technical reading.
    double score = 0;
    // Word and context scores of the general reading.
    double generalScore = 0;
    double technicalLogWeight = 0;
    double sumLogFreq = 0;
    int parts = 0;
    std::int64_t matchedLength = 0;
    std::optional<Candidate> single = {};
    // Its last word reads as a name (a name of the name model, or a lexicon
    // word it also gives); `tail` then ends with kPersonInContext.
    bool endsWithName = false;
    // It is one name with no text before it, not even context.
    bool isOpeningName = false;
  };
  // How the search extends a partial sentence by a word.
  struct ExtensionRules;

  // The memo key of every position of `units` after `context`.
  static std::vector<std::string> positionKeys(const std::vector<ComposeUnit>& units, std::string_view context);
  // Reads the words of every span that ends at a position still to be
  // searched, in one turn.
  void readUnsearchedSpans(const std::vector<ComposeUnit>& units, const Beams<Hypothesis>& beams);
  // The lexicon words of the spans ending at `end` that follow a partial
  // sentence, in (start, end) order.
  void edgesEndingAt(const std::vector<ComposeUnit>& units, std::size_t end, const Beams<Hypothesis>& beams,
                     std::vector<ComposeEdge>& edges);
  // Adds the name model's names of units [start, end) to `edges`, whose
  // words from `firstOfSpan` on are the span's lexicon words; a name the
  // lexicon holds raises that word's score instead.
  void addNameEdges(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end,
                    std::int64_t matched, std::size_t firstOfSpan, std::vector<ComposeEdge>& edges) const;
  // Fills the beam of every position still to be searched, left to right.
  void searchPositions(const std::vector<ComposeUnit>& units, const std::vector<std::string>& keys,
                       Beams<Hypothesis>& beams, const ContextScorer& contextScore,
                       const ScorePrefetcher& prefetchScores);
  // The first `maxResults` sentences of the beam at the input's end, each
  // scored with its entry of `endScores` added (none: as they are).
  static std::vector<ComposeResult> resultsOf(const std::vector<Hypothesis>& beam, int maxResults,
                                              const std::vector<double>& endScores = {});
  // The weighted evidence that a sentence ends after each of `beam`.
  static std::vector<double> sentenceEndScores(const std::vector<Hypothesis>& beam,
                                               const SentenceEndScorer& sentenceEndScore,
                                               const ScorePrefetcher& prefetchScores);

  const CompositionWordSource source_;
  SpanWordCache& cache_;
  const std::shared_ptr<const TechnicalWordWeights> technicalWords_;
  const std::shared_ptr<const GivenNameModel> names_;
  // The beam of a position depends only on the context and the units before
  // it, so the beams of one search serve the next search over the same
  // units, which is how the searches of consecutive keystrokes and of
  // competing readings overlap. Keyed by context and units.
  BeamMemo<Hypothesis> beamMemo_;
};

}  // namespace mivela
