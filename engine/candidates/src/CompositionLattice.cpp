#include "mivela/engine/CompositionLattice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>

#include "EngineText.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

// The context bonus looks at no more than the last three characters, so a
// partial sentence carries only those instead of its whole text.
constexpr std::size_t kContextCharacters = 3;

struct Hyp {
  std::string text = {};
  std::string pinyin = {};
  // The last characters of the context followed by `text`.
  std::string tail = {};
  double score = 0;
  double sumLogFreq = 0;
  int parts = 0;
  std::int64_t matchedLength = 0;
  std::optional<Candidate> single = {};
};

enum class SpanKind { full, abbreviated, mixed };

SpanKind kindOf(const std::vector<ComposeUnit>& units, std::size_t start, std::size_t end) {
  bool anyFull = false;
  bool anyAbbreviated = false;
  for (std::size_t i = start; i < end; ++i) (units[i].isFull ? anyFull : anyAbbreviated) = true;
  if (!anyAbbreviated) return SpanKind::full;
  if (!anyFull) return SpanKind::abbreviated;
  return SpanKind::mixed;
}

}  // namespace

CompositionLattice::CompositionLattice(CompositionWordSource source, SpanWordCache& cache)
    : source_(std::move(source)), cache_(cache) {}

double CompositionLattice::wordScore(std::int64_t frequency) {
  return std::log(static_cast<double>(frequency) + 1.0) + kWordScoreOffset;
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

const std::vector<Candidate>* CompositionLattice::spanWords(const std::vector<ComposeUnit>& units,
                                                            std::size_t start, std::size_t end) {
  const SpanKind kind = kindOf(units, start, end);
  if (kind == SpanKind::mixed && end != units.size()) {
    // An abbreviation right after a full syllable inside the input would
    // mostly pair a syllable with the start of the next word; only a
    // trailing abbreviation (the user is still typing) is completed.
    for (std::size_t i = start + 1; i < end; ++i) {
      if (!units[i].isFull && units[i - 1].isFull) return nullptr;
    }
  }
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
                                                                const ContextScorer& contextScore) {
  const std::size_t n = units.size();
  if (n == 0 || n > kMaxUnits || maxResults <= 0) return {};

  // Edges by end position, in (start, end) order.
  std::vector<std::vector<ComposeEdge>> edgesByEnd(n + 1);
  for (std::size_t start = 0; start < n; ++start) {
    std::int64_t matched = 0;
    for (std::size_t end = start + 1; end <= std::min(start + kMaxUnitsPerWord, n); ++end) {
      matched += units[end - 1].rawLength;
      const auto* words = spanWords(units, start, end);
      if (!words) continue;
      for (const auto& word : *words) {
        ComposeEdge edge{.start = start, .cand = word, .score = wordScore(word.frequency)};
        edge.cand.matchedLength = matched;
        edgesByEnd[end].push_back(std::move(edge));
      }
    }
  }

  std::vector<std::vector<Hyp>> beam(n + 1);
  beam[0].push_back(Hyp{.tail = engine_text::lastCharacters(context, kContextCharacters)});
  std::vector<Hyp> best;
  std::unordered_map<std::string, std::size_t> bestIndex;
  for (std::size_t end = 1; end <= n; ++end) {
    best.clear();
    bestIndex.clear();
    for (const auto& edge : edgesByEnd[end]) {
      const Candidate& word = edge.cand;
      for (const Hyp& h : beam[edge.start]) {
        double score = h.score + edge.score;
        if (!h.tail.empty() && contextScore) score += contextScore(h.tail, word.text, word.frequency);
        std::string text = h.text + word.text;
        const auto found = bestIndex.find(text);
        // Of equal scores the sentence reached first stays.
        if (found != bestIndex.end() && best[found->second].score >= score) continue;
        Hyp next{
            .text = text,
            .pinyin = h.pinyin.empty() ? word.pinyin : h.pinyin + " " + word.pinyin,
            .tail = engine_text::lastCharacters(h.tail + word.text, kContextCharacters),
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
    std::stable_sort(best.begin(), best.end(), [](const Hyp& a, const Hyp& b) { return a.score > b.score; });
    if (best.size() > kHypothesesPerPosition) best.resize(kHypothesesPerPosition);
    beam[end] = std::move(best);
    best = {};
  }

  std::vector<ComposeResult> results;
  for (auto& h : beam[n]) {
    if (results.size() >= static_cast<std::size_t>(maxResults)) break;
    ComposeResult result{.cand = {}, .trans = {}, .score = h.score};
    if (h.single) {
      result.cand = std::move(*h.single);
    } else {
      result.cand = Candidate{.id = std::nullopt,
                              .text = std::move(h.text),
                              .pinyin = std::move(h.pinyin),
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
