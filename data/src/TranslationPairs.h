#pragma once
// Chooses the Chinese-English pairs of `cn_en_mapping` and the Chinese
// meaning text of English rows from dictionary entries. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mivela::data {

struct TranslationPair {
  std::int64_t cnId = 0;
  std::int64_t enId = 0;
};

class TranslationPairs {
 public:
  struct Limits {
    std::size_t englishPerChinese = 3;  // the first glosses of an entry
    std::size_t chinesePerEnglish = 8;  // the best Chinese words of an English word
    std::size_t meaningWords = 3;       // Chinese words in an English row's meaning
  };

  explicit TranslationPairs(Limits limits) : limits_(limits) {}

  // One dictionary entry resolved to lexicon rows: the Chinese row, its
  // frequency and word, and the English ids of its single-word glosses in
  // gloss order.
  void addEntry(std::int64_t cnId, std::int64_t cnFrequency, std::string_view cnWord,
                const std::vector<std::int64_t>& englishIds);

  // The pairs grouped by English id, each group best first: a Chinese word
  // ranks by its frequency divided by (1 + the gloss position)^2, so words
  // whose first gloss is the English word lead. Readers that take the first
  // mapping row of an English word get the best one.
  std::vector<TranslationPair> pairs() const;
  // English id -> the meaning text: its best Chinese words joined by "；".
  std::map<std::int64_t, std::string> meanings() const;

 private:
  struct Candidate {
    std::int64_t cnId;
    double score;
    std::string word;
  };
  std::map<std::int64_t, std::vector<Candidate>> ranked() const;

  Limits limits_;
  std::map<std::int64_t, std::map<std::int64_t, Candidate>> byEnglish_;
};

}  // namespace mivela::data
