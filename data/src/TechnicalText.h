#pragma once
// What a technical text (software manuals and help pages, one run of
// Chinese characters a line) makes of the lexicon:
//  - the weight of each word in technical writing, (1 - s) + s * P_text(w) /
//    P(w) with s = kTextShare, at most kLargestWeight, for the engine's
//    technical reading of a sentence ("technical_words.json"); a word the
//    text never uses weighs 1 - s;
//  - the word pairs of the text for the shipped next-word model: P(w2 | w1)
//    is the general probability of w2 times the pair's association in the
//    text, P_text(w2 | w1) / P_text(w2), at most kLargestWeight.
// The text is split into words the way the lexicon reads it: the most
// probable split by the lexicon's word frequencies. Single-threaded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivela::data {

class TechnicalText {
 public:
  // The text's share of a word's technical probability; the rest is the
  // word's general probability.
  static constexpr double kTextShare = 0.9;
  // The text is small: a word it uses far more often than general text does
  // counts as at most this much likelier in technical writing (measured on
  // 2,000 phrases of technical text, first candidates right: no limit
  // 71.65 %, 40: 71.75 %, 15: 71.85 %, 10: 71.65 %; on 40 everyday phrases
  // 90 % without a limit, 92.5 % with any of them). It also limits the
  // association of a pair in the text: a word the text seldom uses makes
  // the pairs it ends look strong (一年有 read 一年又 without it).
  static constexpr double kLargestWeight = 15;
  // Longest word looked for, in characters.
  static constexpr std::size_t kLongestWord = 8;

  // A word's frequency in the lexicon, on `corpusSize`; absent for no word.
  using Frequency = std::function<std::optional<std::int64_t>(std::string_view word)>;

  TechnicalText(Frequency frequency, double corpusSize);

  // Splits a run of Chinese characters into words and counts them and their
  // adjacent pairs. A character of no word counts as a word of its own.
  void addRun(std::string_view run);
  // The words of the most probable split of `run`.
  std::vector<std::string_view> split(std::string_view run) const;

  std::size_t wordCount() const { return wordCounts_.size(); }
  std::size_t pairCount() const { return pairCounts_.size(); }

  // The JSON of the weights: {"others": 1 - s, "words": {word: weight}},
  // for the words of the text with a positive lexicon frequency.
  std::string weightsJson() const;

  // The pairs of the text whose words `modelLog10` (the language model's
  // unigram) knows, those met once too, each with log10(P(w1) P(w2)
  // min(P_text(w2 | w1) / P_text(w2), kLargestWeight)), in first-met order.
  struct MixedPair {
    std::string w1;
    std::string w2;
    double jointLog10 = 0;
  };
  std::vector<MixedPair> mixedPairs(const std::function<std::optional<double>(std::string_view)>& modelLog10) const;

 private:
  Frequency frequency_;
  double corpusSize_;
  std::unordered_map<std::string, double> wordCounts_;
  std::vector<std::string> wordOrder_;
  double total_ = 0;
  // "w1 TAB w2" -> count
  std::unordered_map<std::string, double> pairCounts_;
  std::vector<std::pair<std::string, std::string>> pairOrder_;
  std::unordered_map<std::string, double> firstCounts_;
};

}  // namespace mivela::data
