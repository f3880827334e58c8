#include "MixedComposer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ContextCharacters.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

constexpr std::size_t kTailCharacters = 3;

double logFrequency(std::int64_t frequency) { return std::log(static_cast<double>(frequency) + 1.0); }

// One rule for the words of both languages: the log frequency and the
// offset, without the word bonus of the sentence search (given to the
// Chinese words alone, it made every mixed reading lose to an all-Chinese
// one of as many words).
double chineseWordScore(std::int64_t frequency) {
  return logFrequency(frequency) + CompositionLattice::kWordScoreOffset;
}

double englishWordScore(std::int64_t frequency) {
  return logFrequency(frequency) + MixedComposer::kEnglishFrequencyScale + CompositionLattice::kWordScoreOffset +
         MixedComposer::kEnglishWordPenalty;
}

}  // namespace

MixedComposer::MixedComposer(CompositionWordSource source, SpanWordCache& cache, const PinyinValidator& syllables)
    : source_(std::move(source)), cache_(cache), syllables_(syllables) {}

std::unordered_map<std::string, EnglishWordFrequency> MixedComposer::englishWordsIn(const std::string& letters) {
  const std::size_t n = letters.size();
  std::vector<std::string> unknown;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + kShortestEnglishWord; j <= std::min(i + kLongestEnglishWord, n); ++j) {
      std::string word = letters.substr(i, j - i);
      if (!englishCache_.contains(word)) unknown.push_back(std::move(word));
    }
  }
  std::sort(unknown.begin(), unknown.end());
  unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
  if (!unknown.empty()) {
    EnglishWordFrequencies found;
    if (source_.englishWords) found = source_.englishWords(unknown);
    for (const auto& word : unknown) {
      const auto hit = found.find(word);
      // A word that spells a syllable is read as pinyin, never as English.
      if (hit == found.end() || syllables_.isValid(word)) {
        englishCache_.emplace(word, std::nullopt);
      } else {
        englishCache_.emplace(word, hit->second);
      }
    }
  }

  std::unordered_map<std::string, EnglishWordFrequency> dictionary;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + kShortestEnglishWord; j <= std::min(i + kLongestEnglishWord, n); ++j) {
      std::string word = letters.substr(i, j - i);
      const auto& known = englishCache_.at(word);
      if (known) dictionary.emplace(std::move(word), *known);
    }
  }
  return dictionary;
}

std::optional<Candidate> MixedComposer::composeMixed(std::string_view input, const CompositionContext& context) {
  const std::string letters = unicode_text::lowercased(input);
  const std::size_t n = letters.size();
  if (n < kShortestInput || n > kLongestInput) return std::nullopt;
  if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    return std::nullopt;
  }

  const auto english = englishWordsIn(letters);
  if (english.empty()) return std::nullopt;
  if (beamMemo_.size() > kBeamMemoLimit) beamMemo_.clear();

  // The memo key of each position: the context, then the letters before it.
  const std::string contextTail = context_text::lastCharacters(context.contextTail, kTailCharacters);
  const std::string keyPrefix = contextTail + '\x1f';
  std::vector<const std::vector<Hypothesis>*> beam(n + 1, nullptr);
  for (std::size_t e = 0; e <= n; ++e) {
    if (const auto found = beamMemo_.find(keyPrefix + letters.substr(0, e)); found != beamMemo_.end()) {
      beam[e] = &found->second;
    }
  }
  if (!beam[0]) {
    beam[0] = &beamMemo_.emplace(keyPrefix, std::vector<Hypothesis>{Hypothesis{.tail = contextTail}}).first->second;
  }
  if (!beam[n]) {
    std::vector<std::vector<std::size_t>> syllableEnds(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j <= std::min(i + kLongestSyllable, n); ++j) {
        if (syllables_.isValid(std::string_view(letters).substr(i, j - i))) syllableEnds[i].push_back(j);
      }
    }

    // Chinese words of one to five syllables: every chain of syllables that
    // ends at a position still to be searched, its unread keys read in one turn.
    struct Chain {
      std::size_t start;
      std::size_t end;
      std::string key;
    };
    std::vector<Chain> chains;
    std::vector<Chain> frontier;
    std::vector<Chain> next;
    for (std::size_t start = 0; start < n; ++start) {
      frontier.assign(1, Chain{start, start, ""});
      for (std::size_t level = 0; level < kSyllablesPerWord && !frontier.empty(); ++level) {
        next.clear();
        for (const auto& chain : frontier) {
          if (chain.end >= n) continue;
          for (const std::size_t end : syllableEnds[chain.end]) {
            std::string key = chain.key;
            if (!key.empty()) key += ' ';
            key.append(letters, chain.end, end - chain.end);
            if (!beam[end]) chains.push_back(Chain{start, end, key});
            next.push_back(Chain{start, end, std::move(key)});
          }
        }
        std::swap(frontier, next);
      }
    }
    const auto wordsOf = [this](const std::string& key) -> const std::vector<Candidate>& {
      return cache_.words(key, [&]() -> std::vector<Candidate> {
        return source_.wordsByPinyin ? source_.wordsByPinyin(key) : std::vector<Candidate>{};
      });
    };
    if (std::any_of(chains.begin(), chains.end(), [this](const Chain& chain) { return !cache_.contains(chain.key); })) {
      source_.runInOneTurn([&] {
        for (const auto& chain : chains) wordsOf(chain.key);
      });
    }

    std::vector<std::vector<MixedEdge>> edgesByEnd(n + 1);
    for (std::size_t start = 0; start < n; ++start) {
      // Chinese edges first, in the order the chains were met, then English.
      for (const auto& chain : chains) {
        if (chain.start != start) continue;
        for (const auto& word : wordsOf(chain.key)) {
          edgesByEnd[chain.end].push_back(MixedEdge{.start = start,
                                                    .text = word.text,
                                                    .pinyin = word.pinyin,
                                                    .freq = word.frequency,
                                                    .score = chineseWordScore(word.frequency),
                                                    .isEn = false});
        }
      }
      for (std::size_t end = start + kShortestEnglishWord; end <= std::min(start + kLongestEnglishWord, n); ++end) {
        if (beam[end]) continue;
        const auto hit = english.find(letters.substr(start, end - start));
        if (hit == english.end()) continue;
        const auto& word = hit->second;
        edgesByEnd[end].push_back(MixedEdge{
            .start = start,
            .text = word.word,
            .pinyin = word.word,
            .freq = word.frequency,
            .score = englishWordScore(word.frequency),
            .isEn = true});
      }
    }

    std::vector<Hypothesis> best;
    std::unordered_map<std::string, std::size_t> bestIndex;
    std::vector<std::string> contexts;
    std::vector<std::string> words;
    for (std::size_t end = 1; end <= n; ++end) {
      if (beam[end]) continue;
      if (context.prefetchScores && context.contextScore) {
        contexts.clear();
        words.clear();
        for (const auto& edge : edgesByEnd[end]) {
          if (edge.isEn) continue;
          words.push_back(edge.text);
          for (const auto& h : *beam[edge.start]) {
            if (!h.tail.empty()) contexts.push_back(h.tail);
          }
        }
        if (!contexts.empty()) context.prefetchScores(contexts, words);
      }
      best.clear();
      bestIndex.clear();
      for (const auto& edge : edgesByEnd[end]) {
        for (const Hypothesis& h : *beam[edge.start]) {
          double score = h.score + edge.score;
          std::string text;
          if (edge.isEn) {
            text = h.lastEn ? h.text + " " + edge.text : h.text + edge.text;
          } else {
            // English words carry no context score, and a Chinese word right
            // after one starts without context.
            if (!h.tail.empty() && context.contextScore) score += context.contextScore(h.tail, edge.text, edge.freq);
            text = h.text + edge.text;
          }
          const auto found = bestIndex.find(text);
          if (found != bestIndex.end() && best[found->second].score >= score) continue;
          Hypothesis extended{.score = score,
                              .text = text,
                              .pinyin = h.pinyin,
                              .tail = edge.isEn ? std::string()
                                                : context_text::lastCharacters(h.tail + edge.text, kTailCharacters),
                              .lastEn = edge.isEn,
                              .hasEn = h.hasEn || edge.isEn,
                              .hasCn = h.hasCn || !edge.isEn,
                              .sumLogFreq = h.sumLogFreq + logFrequency(edge.freq)};
          extended.pinyin.push_back(edge.pinyin);
          if (found != bestIndex.end()) {
            best[found->second] = std::move(extended);
          } else {
            bestIndex.emplace(std::move(text), best.size());
            best.push_back(std::move(extended));
          }
        }
      }
      std::stable_sort(best.begin(), best.end(),
                       [](const Hypothesis& a, const Hypothesis& b) { return a.score > b.score; });
      if (best.size() > kHypothesesPerPosition) best.resize(kHypothesesPerPosition);
      beam[end] = &beamMemo_.insert_or_assign(keyPrefix + letters.substr(0, end), std::move(best)).first->second;
      best = {};
    }
  }

  // Only the best reading counts: a mixed reading below an all-Chinese or
  // all-English one is not offered.
  if (beam[n]->empty()) return std::nullopt;
  const Hypothesis& top = beam[n]->front();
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
                   .matchedLength = static_cast<std::int64_t>(n),
                   .isEnglish = false};
}

}  // namespace mivela
