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

// How many partial results one position keeps.
struct BeamWidth {
  // At most this many.
  std::size_t width = 0;
  // At most this many of one future (0: no limit), when the rules tell the
  // futures of hypotheses apart.
  std::size_t perFuture = 0;
};

// The beam a position keeps as the end of the input: its hypotheses are
// the candidates, so it keeps the best per text without a limit per future.
struct EndBeam {
  std::size_t width = 0;
  // Its memo key, apart from the key of the beam a longer input continues
  // from.
  std::string key;
};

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
// and may say
//   void future(const Hypothesis&, std::string& key)
//                                         sets `key` to all that the scores of
//                                         the hypothesis's extensions depend
//                                         on: of hypotheses with one future
//                                         the better always extends better, so
//                                         a beam keeps only a few of each
template <typename Hypothesis, typename Edge, typename Rules>
class BeamStep {
 public:
  static constexpr bool kTracksFutures =
      requires(const Rules& rules, const Hypothesis& h, std::string& key) { rules.future(h, key); };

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
    return extendTo(edges, beams, BeamWidth{.width = width}, memo, std::move(key));
  }

  // The same with at most `width.perFuture` hypotheses of one future among
  // the kept; with `end`, also the position's beam as the input's end, made
  // of the same extensions and stored under its own key.
  const std::vector<Hypothesis>* extendTo(std::span<const Edge> edges, const Beams<Hypothesis>& beams,
                                          BeamWidth width, BeamMemo<Hypothesis>& memo, std::string key,
                                          const EndBeam* end = nullptr) {
    prefetch(edges, beams);
    collect(edges, beams, width, end ? end->width : 0);
    std::stable_sort(best_.begin(), best_.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    if (end) {
      const auto kept = static_cast<std::ptrdiff_t>(std::min(end->width, best_.size()));
      memo.insert_or_assign(end->key, std::vector<Hypothesis>(best_.begin(), best_.begin() + kept));
    }
    select(width);
    const auto* stored = &memo.insert_or_assign(std::move(key), std::move(kept_)).first->second;
    kept_ = {};
    return stored;
  }

 private:
  // Every extension that can be kept in `best_`, the best per text (and word
  // starts); with futures, the best score of each in `futureBest_`.
  void collect(std::span<const Edge> edges, const Beams<Hypothesis>& beams, BeamWidth width, std::size_t endWidth) {
    best_.clear();
    bestIndex_.clear();
    futureBest_.clear();
    const bool byFuture = kTracksFutures && width.perFuture > 0 && width.perFuture < width.width;
    // An extension scoring below this can never be kept and is not built:
    // it is the lowest of the bounds of the beams made, each of which only
    // rises (the width-th best score among the kept texts; with futures,
    // the width-th best among the best scores of the futures).
    double threshold = std::numeric_limits<double>::lowest();
    std::size_t keptAtThreshold = 0;
    const std::size_t textWidth = byFuture ? endWidth : std::max(width.width, endWidth);
    for (const Edge& edge : edges) {
      for (const Hypothesis& h : *beams[edge.start]) {
        double context = 0;
        if (rules_.contextScored(edge) && !h.tail.empty() && contextScore_) {
          context = contextScore_(h.tail, rules_.word(edge), rules_.frequency(edge), wordStartsOf(h));
        }
        const double score = rules_.score(h, edge, context);
        if (score < threshold) continue;
        if (width.width > 0 && best_.size() >= keptAtThreshold + width.width) {
          threshold = bound(byFuture, width.width, textWidth);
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
        if constexpr (kTracksFutures) {
          if (byFuture) {
            // One text of two futures (a name and a word) keeps both.
            rules_.future(next, future_);
            key += '\x1f';
            key += future_;
            const auto [seen, added] = futureBest_.try_emplace(future_, score);
            if (!added && seen->second < score) seen->second = score;
          }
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
  }

  // The lowest score an extension may have and still be kept: the
  // `textWidth`-th best of the kept texts (none for 0), and with futures the
  // `width`-th best of their best scores.
  double bound(bool byFuture, std::size_t width, std::size_t textWidth) {
    double lowest = std::numeric_limits<double>::max();
    if (textWidth > 0) {
      if (best_.size() < textWidth) return std::numeric_limits<double>::lowest();
      scores_.clear();
      for (const Hypothesis& kept : best_) scores_.push_back(kept.score);
      lowest = std::min(lowest, nthBest(textWidth));
    }
    if (byFuture) {
      if (futureBest_.size() < width) return std::numeric_limits<double>::lowest();
      scores_.clear();
      for (const auto& [future, score] : futureBest_) scores_.push_back(score);
      lowest = std::min(lowest, nthBest(width));
    }
    return lowest;
  }

  // The n-th best of `scores_` (at least n).
  double nthBest(std::size_t n) {
    const auto nth = scores_.begin() + static_cast<std::ptrdiff_t>(n - 1);
    std::nth_element(scores_.begin(), nth, scores_.end(), std::greater<>());
    return *nth;
  }

  // The beam of the sorted `best_` in `kept_`: the first `width`, with
  // futures at most `perFuture` of each.
  void select(BeamWidth width) {
    kept_.clear();
    const bool byFuture = kTracksFutures && width.perFuture > 0 && width.perFuture < width.width;
    if (!byFuture) {
      kept_ = std::move(best_);
      best_ = {};
      if (kept_.size() > width.width) kept_.resize(width.width);
      return;
    }
    if constexpr (kTracksFutures) {
      futureCount_.clear();
      for (Hypothesis& h : best_) {
        if (kept_.size() >= width.width) break;
        rules_.future(h, future_);
        if (++futureCount_[future_] > width.perFuture) continue;
        kept_.push_back(std::move(h));
      }
    }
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
  std::vector<Hypothesis> kept_;
  std::unordered_map<std::string, std::size_t> bestIndex_;
  std::unordered_map<std::string, double> futureBest_;
  std::unordered_map<std::string, std::size_t> futureCount_;
  std::string future_;
  std::vector<std::string> contexts_;
  std::vector<std::string> words_;
  std::vector<double> scores_;
};

}  // namespace mivela
