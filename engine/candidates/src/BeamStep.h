#pragma once
// One step of the left-to-right beam searches over a lattice of words (the
// sentence lattice and the mixed composition): the partial results at one
// position, made from those at the start of every edge that ends there. A
// search keeps one step object for its positions, on its own thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivela {

// Where words begin in a context: bit k set when a word begins k characters
// before its end. Text whose words are unknown (the committed text) may be
// read from any character.
using WordStarts = std::uint32_t;
inline constexpr WordStarts kAnyWordStart = ~WordStarts{0};
// The word starts a context score can read (one to four characters back).
inline constexpr WordStarts kContextWordStarts = 0x1E;

// The context bonus of `word` (lexicon frequency `frequency`) after `context`,
// a natural logarithm; only the last four characters of the context count,
// and only pieces of it that begin where a word begins (`wordStarts`).
using ContextScorer = std::function<double(std::string_view context, std::string_view word, std::int64_t frequency,
                                           WordStarts wordStarts)>;

// Reads ahead what the context scores of these contexts and words need.
using ScorePrefetcher =
    std::function<void(const std::vector<std::string>& contexts, const std::vector<std::string>& words)>;

// The beams of earlier searches, keyed by what the beam of a position
// depends on (the context and the input before it).
template <typename Hypothesis>
using BeamMemo = std::unordered_map<std::string, std::vector<Hypothesis>>;

// The beam of every position of one search; null where not yet searched.
template <typename Hypothesis>
using Beams = std::vector<const std::vector<Hypothesis>*>;

// The beams `memo` keeps under `keys`, one key per position; the first
// position starts from `start` when the memo has none.
template <typename Hypothesis>
Beams<Hypothesis> keptBeams(BeamMemo<Hypothesis>& memo, const std::vector<std::string>& keys, Hypothesis start) {
  Beams<Hypothesis> beams(keys.size(), nullptr);
  for (std::size_t e = 0; e < keys.size(); ++e) {
    if (const auto found = memo.find(keys[e]); found != memo.end()) beams[e] = &found->second;
  }
  if (!beams[0]) beams[0] = &memo.emplace(keys[0], std::vector<Hypothesis>{std::move(start)}).first->second;
  return beams;
}

// A Hypothesis has a `score` and a `tail`, the context of its next word
// (empty: none), and may have `wordStarts`, where the words of the tail begin; an Edge has its `start` position and its own `score`.
// The Rules say the rest:
//   bool contextScored(const Edge&)       whether the edge's word takes a
//                                         context score
//   std::string_view word(const Edge&)    the word the context score is of
//   std::int64_t frequency(const Edge&)   its lexicon frequency
//   std::string text(const Hypothesis&, const Edge&)
//                                         the text of the extension; of two
//                                         extensions with one text only the
//                                         better stays
//   double score(const Hypothesis&, const Edge&, double context)
//                                         the score of the extension, given
//                                         the context score of the edge's
//                                         word (0 when it takes none)
//   Hypothesis extended(const Hypothesis&, const Edge&, double score, double context,
//                       const std::string& text)
template <typename Hypothesis, typename Edge, typename Rules>
class BeamStep {
 public:
  // `contextScore` may be null (no context scores); `prefetchScores` may be
  // null (the context scores read as they go).
  BeamStep(const Rules& rules, const ContextScorer& contextScore, const ScorePrefetcher& prefetchScores)
      : rules_(rules), contextScore_(contextScore), prefetchScores_(prefetchScores) {}

  // The beam of the position the `edges` end at, kept in `memo` under `key`:
  // every hypothesis at an edge's start extended by the edge, the best per
  // text, or per text and word starts when the hypotheses track them (of
  // equal scores the one reached first), best first (equal scores in the
  // order reached), at most `width`. `edges` are in the order of
  // their starts, and the beam of every start is in `beams`.
  const std::vector<Hypothesis>* extendTo(std::span<const Edge> edges, const Beams<Hypothesis>& beams,
                                          std::size_t width, BeamMemo<Hypothesis>& memo, std::string key) {
    prefetch(edges, beams);
    best_.clear();
    bestIndex_.clear();
    // The width-th best score among the kept texts so far: it only rises, so
    // an extension scoring below it can never be kept and is not built.
    double threshold = std::numeric_limits<double>::lowest();
    std::size_t keptAtThreshold = 0;
    for (const Edge& edge : edges) {
      for (const Hypothesis& h : *beams[edge.start]) {
        double context = 0;
        if (rules_.contextScored(edge) && !h.tail.empty() && contextScore_) {
          context = contextScore_(h.tail, rules_.word(edge), rules_.frequency(edge), wordStartsOf(h));
        }
        const double score = rules_.score(h, edge, context);
        if (score < threshold) continue;
        if (width > 0 && best_.size() >= keptAtThreshold + width) {
          threshold = widthBestScore(width);
          keptAtThreshold = best_.size();
          if (score < threshold) continue;
        }
        std::string text = rules_.text(h, edge);
        Hypothesis next = rules_.extended(h, edge, score, context, text);
        // Of one text, the readings whose words begin at other places read
        // the next word's context differently: each keeps its best.
        std::string key = std::move(text);
        if constexpr (requires { next.wordStarts; }) {
          key += '\x1f';
          key += std::to_string(next.wordStarts & kContextWordStarts);
        }
        const auto found = bestIndex_.find(key);
        if (found != bestIndex_.end() && best_[found->second].score >= score) continue;
        if (found != bestIndex_.end()) {
          best_[found->second] = std::move(next);
        } else {
          bestIndex_.emplace(std::move(key), best_.size());
          best_.push_back(std::move(next));
        }
      }
    }
    std::stable_sort(best_.begin(), best_.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    if (best_.size() > width) best_.resize(width);
    const auto* stored = &memo.insert_or_assign(std::move(key), std::move(best_)).first->second;
    best_ = {};
    return stored;
  }

 private:
  // The width-th best score of the kept extensions (at least `width` kept).
  double widthBestScore(std::size_t width) {
    scores_.clear();
    for (const Hypothesis& kept : best_) scores_.push_back(kept.score);
    const auto nth = scores_.begin() + static_cast<std::ptrdiff_t>(width - 1);
    std::nth_element(scores_.begin(), nth, scores_.end(), std::greater<>());
    return *nth;
  }

  // A hypothesis that does not track its words may be read from anywhere.
  static WordStarts wordStartsOf(const Hypothesis& h) {
    if constexpr (requires { h.wordStarts; }) {
      return h.wordStarts;
    } else {
      return kAnyWordStart;
    }
  }

  // Tells the prefetcher the contexts (the tails at the edges' starts) and
  // the words the context scores of this position will ask about.
  void prefetch(std::span<const Edge> edges, const Beams<Hypothesis>& beams) {
    if (!prefetchScores_ || !contextScore_) return;
    contexts_.clear();
    words_.clear();
    std::size_t lastStart = std::numeric_limits<std::size_t>::max();
    for (const Edge& edge : edges) {
      if (!rules_.contextScored(edge)) continue;
      words_.emplace_back(rules_.word(edge));
      if (edge.start == lastStart) continue;
      lastStart = edge.start;
      for (const Hypothesis& h : *beams[edge.start]) {
        if (!h.tail.empty()) contexts_.push_back(h.tail);
      }
    }
    if (!contexts_.empty()) prefetchScores_(contexts_, words_);
  }

  const Rules& rules_;
  const ContextScorer& contextScore_;
  const ScorePrefetcher& prefetchScores_;
  // Kept from position to position for their capacity.
  std::vector<Hypothesis> best_;
  std::unordered_map<std::string, std::size_t> bestIndex_;
  std::vector<std::string> contexts_;
  std::vector<std::string> words_;
  std::vector<double> scores_;
};

}  // namespace mivela
