/*
 * Counts the words and neighbouring pairs of a text and turns the counts into word weights and
 * pair probabilities. Each run passed to addRun is first split by dynamic programming over the
 * lexicon frequencies, and the counts build up across runs. weightsJson and mixedPairs only read
 * these counts, so they cover the runs added before the call. The order vectors record first
 * meetings, because the hash maps have no stable order.
 */
#include "TechnicalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "TextUtil.h"

namespace mivela::data {

namespace {

// Four significant digits: the file stays small and its text stable.
double rounded(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return std::strtod(text, nullptr);
}

}  // namespace

TechnicalText::TechnicalText(Frequency frequency, double corpusSize)
    : frequency_(std::move(frequency)), corpusSize_(corpusSize) {}

std::vector<std::string_view> TechnicalText::split(std::string_view run) const {
  const auto chars = characters(run);
  const std::size_t n = chars.size();
  // The text of characters [from, to).
  const auto piece = [&](std::size_t from, std::size_t to) {
    const auto begin = static_cast<std::size_t>(chars[from].data() - run.data());
    const auto end = static_cast<std::size_t>(chars[to - 1].data() - run.data()) + chars[to - 1].size();
    return run.substr(begin, end - begin);
  };
  // A character of no word costs as much as one of a word counted once,
  // and five times e less.
  const double unknown = std::log(1.0 / corpusSize_) - 5.0;
  // best[i] is the log probability of the best split of the first i characters, from[i] where its
  // last word starts.
  std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
  std::vector<std::size_t> from(n + 1, 0);
  best[0] = 0;
  for (std::size_t end = 1; end <= n; ++end) {
    for (std::size_t start = end > kLongestWord ? end - kLongestWord : 0; start < end; ++start) {
      double score = 0;
      if (const auto known = frequency_(piece(start, end))) {
        score = std::log((static_cast<double>(std::max<std::int64_t>(*known, 0)) + 1.0) / corpusSize_);
      } else if (end - start == 1) {
        // A single character always gets a score, so every position can be reached and the walk
        // back ends at 0.
        score = unknown;
      } else {
        continue;
      }
      // On a tie the earlier start stays, which means the longer last word.
      if (best[start] + score > best[end]) {
        best[end] = best[start] + score;
        from[end] = start;
      }
    }
  }
  std::vector<std::string_view> words;
  for (std::size_t end = n; end > 0; end = from[end]) words.push_back(piece(from[end], end));
  std::reverse(words.begin(), words.end());
  return words;
}

void TechnicalText::addRun(std::string_view run) {
  const auto words = split(run);
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word(words[i]);
    if (wordCounts_[word]++ == 0) wordOrder_.push_back(word);
    total_ += 1;
    if (i == 0) continue;
    std::string first(words[i - 1]);
    // Counts a word only where another follows it in the run, so the last word of a run adds
    // nothing to this denominator.
    firstCounts_[first] += 1;
    if (pairCounts_[first + '\t' + word]++ == 0) pairOrder_.emplace_back(std::move(first), std::move(word));
  }
}

std::string TechnicalText::weightsJson() const {
  nlohmann::json weights = nlohmann::json::object();
  for (const std::string& word : wordOrder_) {
    const auto known = frequency_(word);
    // Also keeps the division by general below from dividing by zero.
    if (!known || *known <= 0) continue;
    const double general = static_cast<double>(*known) / corpusSize_;
    // With general 0.001 and 5 uses among 1000 words: 0.1 * 0.001 + 0.9 * 0.005 = 0.0046, a weight
    // of 4.6.
    const double technical = (1 - kTextShare) * general + kTextShare * wordCounts_.at(word) / total_;
    weights[word] = rounded(std::min(technical / general, kLargestWeight));
  }
  const nlohmann::json document = {{"others", rounded(1 - kTextShare)}, {"words", weights}};
  return document.dump() + "\n";
}

std::vector<TechnicalText::MixedPair> TechnicalText::mixedPairs(
    const std::function<std::optional<double>(std::string_view)>& modelLog10) const {
  std::vector<MixedPair> mixed;
  for (const auto& [w1, w2] : pairOrder_) {
    const double count = pairCounts_.at(w1 + '\t' + w2);
    const auto first = modelLog10(w1);
    const auto second = modelLog10(w2);
    if (!first || !second) continue;
    // The text's own association of the pair, against the text's
    // frequency of w2: the general frequency would count again what w2's
    // technical weight already holds.
    const double association = count / firstCounts_.at(w1) / (wordCounts_.at(w2) / total_);
    const double conditional = std::pow(10.0, *second) * std::min(association, kLargestWeight);
    mixed.push_back(MixedPair{w1, w2, *first + std::log10(conditional)});
  }
  return mixed;
}

}  // namespace mivela::data
