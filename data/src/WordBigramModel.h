#pragma once
// Builds the shipped next-word model (`word_bigram_simplified` and its
// vocabulary) from scored word pairs. Each first word gets one row: its total
// count and a packed list of successors, 5-byte records of a 32-bit
// little-endian vocabulary id and a one-byte weight w standing for the count
// 2^(w/8), sorted by id so readers can bisect. Single-threaded.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela::data {

struct WordBigramRow {
  std::string w1;
  std::int64_t total = 0;
  std::string pairs;  // the packed successor list (bytes)
};

struct WordBigramVocabEntry {
  std::string word;
  std::int64_t id = 0;
};

struct WordBigramTables {
  std::vector<WordBigramRow> rows;             // ordered by w1
  std::vector<WordBigramVocabEntry> vocabulary;  // ordered by id
};

class WordBigramModel {
 public:
  // The weight byte of a count: round(8 * log2(count)), limited to 0..255
  // (counts of 1 or less give 0).
  static std::uint8_t weightOf(double count);
  // Packs (id, weight) records, sorting them by id.
  static std::string packPairs(std::vector<std::pair<std::uint32_t, std::uint8_t>> records);

  // One scored pair: `jointLog10` is log10(P(w1) P(w2 | w1)) under the model.
  // A pair whose association P(w2 | w1) / P(w2) stays below
  // `minAssociation` is dropped; a pair added twice counts once.
  void addPair(std::string_view w1, std::string_view w2, double jointLog10, double minAssociation = 0);
  // One scored trigram, read by the engine as a pair whose first "word" is
  // the text of the two words before: `conditionalLog10` is
  // log10 P(w3 | the two words) under the model. The row of a context text
  // that is no lexicon word gets the total kContextRowTotal. Added after
  // the pairs, so a pair of the same texts keeps its own score.
  void addContextPair(std::string_view context, std::string_view w3, double conditionalLog10);

  // One entry of a row whose counts over its total are given ratios (that
  // of the engine's sentence end marker): the row of `context` gets the
  // total kContextRowTotal and lists `word` with the count ratio x total.
  // Dropped when the lexicon lacks the word. A count holds at most
  // 2^31.875, so a ratio above about 3.94 is stored as that.
  void addRatio(std::string_view context, std::string_view word, double ratio);

  // Large enough that the counts of the rarest successors stay above 1 and
  // small enough that those of the most frequent stay below 2^31.875.
  static constexpr std::int64_t kContextRowTotal = 1'000'000'000;

  // `modelLog10` gives the model's unigram log10 probability of a word of its
  // vocabulary; `frequency` the lexicon frequency of a word (on the scale of
  // `corpusSize`), absent for words outside the lexicon. A pair's count is
  // chosen so that count / total * corpusSize / (frequency(w2) + 1) equals
  // the model's association P(w2 | w1) / P(w2), the ratio the engine's
  // scoring reads; total is frequency(w1). Pairs whose words the model or the
  // lexicon lacks are dropped. Vocabulary ids run from 1 in order of falling
  // frequency.
  WordBigramTables build(const std::function<std::optional<double>(std::string_view)>& modelLog10,
                         const std::function<std::optional<std::int64_t>(std::string_view)>& frequency,
                         double corpusSize) const;

 private:
  struct Pair {
    std::string w1;
    std::string w2;
    double jointLog10 = 0;
    double minAssociation = 0;
    // jointLog10 is log10 P(w2 | w1), w1 the text of two words.
    bool isContext = false;
    // jointLog10 is log10 of the count over the row's total.
    bool isRatio = false;
  };
  std::vector<Pair> pairs_;
};

}  // namespace mivela::data
