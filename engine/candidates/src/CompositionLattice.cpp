#include "CompositionLattice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "ContextCharacters.h"
#include "mivela/engine/NgramScorer.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

// The context bonus looks at no more than the last characters of its
// longest back-off, so a partial sentence carries only those instead of its
// whole text.
constexpr std::size_t kContextCharacters = NgramScorer::kLongestBackOffContext;

enum class SpanKind { full, abbreviated, mixed };

SpanKind kindOf(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  bool anyFull = false;
  bool anyAbbreviated = false;
  for (std::size_t i = start; i < end; ++i) (units[i].isFull ? anyFull : anyAbbreviated) = true;
  if (!anyAbbreviated) return SpanKind::full;
  if (!anyFull) return SpanKind::abbreviated;
  return SpanKind::mixed;
}

// An abbreviation right after a full syllable.
bool abbreviationFollowsFull(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  for (std::size_t i = start + 1; i < end; ++i) {
    if (!units[i].isFull && units[i - 1].isFull) return true;
  }
  return false;
}

}  // namespace

CompositionLattice::CompositionLattice(CompositionWordSource source, SpanWordCache& cache)
    : source_(std::move(source)), cache_(cache) {}

double CompositionLattice::wordScore(std::int64_t frequency) {
  return std::log(static_cast<double>(frequency) + 1.0) + kWordScoreOffset + kWordBonus;
}

std::int64_t CompositionLattice::meanFrequency(double sumLogFrequency, int words) {
  if (words <= 0) return 0;
  return static_cast<std::int64_t>(std::exp(sumLogFrequency / words));
}

std::string CompositionLattice::initialOf(std::string_view syllable) {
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
    if (!units[i].isFull) key += '*';
  }
  return key;
}

bool CompositionLattice::isLookedUp(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  // An abbreviation right after a full syllable inside the input would
  // mostly pair a syllable with the start of the next word; only a trailing
  // abbreviation (the user is still typing) is completed.
  return end == units.size() || kindOf(units, start, end) != SpanKind::mixed ||
         !abbreviationFollowsFull(units, start, end);
}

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

std::vector<ComposeResult> CompositionLattice::scoreComposition(const std::vector<ComposeUnit>& units,
                                                                int maxResults, std::string_view context,
                                                                const ContextScorer& contextScore,
                                                                const ScorePrefetcher& prefetchScores) {
  const std::size_t n = units.size();
  if (n == 0 || n > kMaxUnits || maxResults <= 0) return {};
  if (beamMemo_.size() > kBeamMemoLimit) beamMemo_.clear();

  // The memo key of each position: the context, then the units before it.
  // The last position differs from the same position inside a longer input
  // when a trailing mixed span is looked up only because it ends the input.
  std::vector<std::string> keys(n + 1);
  keys[0] = context_text::lastCharacters(context, kContextCharacters);
  keys[0] += '\x1f';
  for (std::size_t e = 1; e <= n; ++e) {
    const auto& unit = units[e - 1];
    keys[e] = keys[e - 1];
    keys[e] += unit.text;
    if (!unit.isFull) keys[e] += '*';
    keys[e] += ':';
    keys[e] += std::to_string(unit.rawLength);
    keys[e] += ' ';
  }
  for (std::size_t start = n > kMaxUnitsPerWord ? n - kMaxUnitsPerWord : 0; start < n; ++start) {
    if (kindOf(units, start, n) == SpanKind::mixed && abbreviationFollowsFull(units, start, n)) {
      keys[n] += '$';
      break;
    }
  }

  std::vector<const std::vector<Hypothesis>*> beam(n + 1, nullptr);
  for (std::size_t e = 0; e <= n; ++e) {
    if (const auto found = beamMemo_.find(keys[e]); found != beamMemo_.end()) beam[e] = &found->second;
  }
  if (!beam[0]) {
    Hypothesis start{.tail = keys[0].substr(0, keys[0].size() - 1)};
    beam[0] = &beamMemo_.emplace(keys[0], std::vector<Hypothesis>{std::move(start)}).first->second;
  }

  // The words of every span that ends at a position still to be searched,
  // read from the lexicon in one turn.
  std::vector<std::pair<std::size_t, std::size_t>> unread;
  for (std::size_t end = 1; end <= n; ++end) {
    if (beam[end]) continue;
    for (std::size_t start = end > kMaxUnitsPerWord ? end - kMaxUnitsPerWord : 0; start < end; ++start) {
      if (isLookedUp(units, start, end) && !cache_.contains(spanKey(units, start, end))) {
        unread.emplace_back(start, end);
      }
    }
  }
  if (!unread.empty()) {
    source_.runInOneTurn([&] {
      for (const auto& [start, end] : unread) spanWords(units, start, end);
    });
  }

  std::vector<ComposeEdge> edges;
  std::vector<Hypothesis> best;
  std::unordered_map<std::string, std::size_t> bestIndex;
  std::vector<std::string> contexts;
  std::vector<std::string> words;
  for (std::size_t end = 1; end <= n; ++end) {
    if (beam[end]) continue;
    // Edges ending here, in (start, end) order.
    edges.clear();
    for (std::size_t start = end > kMaxUnitsPerWord ? end - kMaxUnitsPerWord : 0; start < end; ++start) {
      const auto* spanned = spanWords(units, start, end);
      if (!spanned || beam[start]->empty()) continue;
      std::int64_t matched = 0;
      for (std::size_t i = start; i < end; ++i) matched += units[i].rawLength;
      for (const auto& word : *spanned) {
        ComposeEdge edge{.start = start, .cand = word, .score = wordScore(word.frequency)};
        edge.cand.matchedLength = matched;
        edges.push_back(std::move(edge));
      }
    }
    if (prefetchScores && contextScore && !edges.empty()) {
      contexts.clear();
      words.clear();
      std::size_t lastStart = n + 1;
      for (const auto& edge : edges) {
        words.push_back(edge.cand.text);
        if (edge.start == lastStart) continue;
        lastStart = edge.start;
        for (const auto& h : *beam[edge.start]) {
          if (!h.tail.empty()) contexts.push_back(h.tail);
        }
      }
      if (!contexts.empty()) prefetchScores(contexts, words);
    }

    best.clear();
    bestIndex.clear();
    for (const auto& edge : edges) {
      const Candidate& word = edge.cand;
      for (const Hypothesis& h : *beam[edge.start]) {
        double score = h.score + edge.score;
        if (!h.tail.empty() && contextScore) score += contextScore(h.tail, word.text, word.frequency);
        std::string text = h.text + word.text;
        const auto found = bestIndex.find(text);
        // Of equal scores the sentence reached first stays.
        if (found != bestIndex.end() && best[found->second].score >= score) continue;
        Hypothesis next{
            .text = text,
            .pinyin = h.pinyin.empty() ? word.pinyin : h.pinyin + " " + word.pinyin,
            .tail = context_text::lastCharacters(h.tail + word.text, kContextCharacters),
            .score = score,
            .sumLogFreq = h.sumLogFreq + std::log(static_cast<double>(word.frequency) + 1.0),
            .parts = h.parts + 1,
            .matchedLength = h.matchedLength + word.matchedLength,
            .single = h.parts == 0 ? std::optional<Candidate>(word) : std::nullopt,
        };
        if (found != bestIndex.end()) {
          best[found->second] = std::move(next);
        } else {
          bestIndex.emplace(std::move(text), best.size());
          best.push_back(std::move(next));
        }
      }
    }
    std::stable_sort(best.begin(), best.end(),
                     [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
    const std::size_t kept = end == n ? kHypothesesAtInputEnd : kHypothesesPerPosition;
    if (best.size() > kept) best.resize(kept);
    beam[end] = &beamMemo_.insert_or_assign(keys[end], std::move(best)).first->second;
    best = {};
  }

  std::vector<ComposeResult> results;
  for (const auto& h : *beam[n]) {
    if (results.size() >= static_cast<std::size_t>(maxResults)) break;
    ComposeResult result{.cand = {}, .trans = {}, .score = h.score};
    if (h.single) {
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
