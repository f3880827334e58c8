#pragma once
// Merges the Chinese word lists of the data extraction into the rows of
// `chinese_table`: one row per (simplified word, pinyin), with its
// traditional form, stroke code and a frequency on the engine's scale.
// Single-threaded; owned by the generator.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivela::data {

struct ChineseWord {
  std::string word;
  std::string wordTrad;
  std::string pinyin;
  std::int64_t frequency = 0;
  std::optional<std::string> stroke;
};

// How a word's frequency was estimated, for the generator's report.
enum class FrequencyEvidence { modelAndCorpus, model, corpus, modelSplit, none };

class ChineseLexicon {
 public:
  // Size of the corpus that the engine's frequencies count in: a frequency f
  // stands for the probability f / kCorpusSize (natural-log scores of the
  // engine subtract about ln 7.66e9).
  static constexpr double kCorpusSize = 7.66e9;

  // `isSyllable` tells valid pinyin syllables.
  explicit ChineseLexicon(std::function<bool(std::string_view)> isSyllable);

  // Adds one reading of a simplified word; `corpusCount` is the count of the
  // word with this reading in the counted corpus (0 when unknown),
  // `wordTrad` the traditional form it was counted under (may be empty), and
  // `curated` tells a word of a hand-kept input-method dictionary, which is
  // kept without further evidence. Rejects (returns false) words that are not
  // Han text, and pinyin that is not one valid syllable per character.
  bool addReading(std::string_view word, std::string_view pinyin, double corpusCount, std::string_view wordTrad = {},
                  bool curated = false);

  // The language model's log10 probability of a word: `inVocabulary` for a
  // word of its own vocabulary, otherwise the score of its best split.
  void setModelScore(std::string_view word, double log10Probability, bool inVocabulary);
  // Traditional form used when no counted traditional form is known.
  void setConvertedTraditional(std::string_view word, std::string_view wordTrad);
  // Stroke code of a single character.
  void setStroke(std::string_view character, std::string_view code);

  // The rows, ordered by word then pinyin. Kept are the words the language
  // model knows, curated words, and words counted at least twice; of single
  // characters only those the model knows. The other single characters are
  // returned by rareCharacters(), with their corpus count plus one as
  // frequency; other words are dropped.
  std::vector<ChineseWord> build();
  const std::vector<ChineseWord>& rareCharacters() const { return rare_; }

  // Filled by build(): words per kind of evidence, and the log10 offset that
  // brings corpus probabilities to the model's scale.
  const std::map<FrequencyEvidence, std::size_t>& evidenceCounts() const { return evidenceCounts_; }
  double corpusCalibration() const { return calibration_; }

 private:
  struct Reading {
    std::string pinyin;
    double count = 0;
    std::map<std::string, double> tradCounts;
  };
  struct WordInfo {
    std::vector<Reading> readings;
    std::optional<double> modelScore;
    bool inVocabulary = false;
    bool curated = false;
    std::string convertedTrad;
  };

  bool isValidPinyin(std::string_view word, std::string_view pinyin) const;
  double computeCalibration() const;
  double wordProbability(const WordInfo& info, double corpusTotal);
  static bool isKept(const std::string& word, const WordInfo& info);
  static std::string traditionalOf(const WordInfo& info, const Reading& reading, const std::string& word);

  std::function<bool(std::string_view)> isSyllable_;
  std::unordered_map<std::string, WordInfo> words_;
  std::unordered_map<std::string, std::string> strokes_;
  std::vector<ChineseWord> rare_;
  std::map<FrequencyEvidence, std::size_t> evidenceCounts_;
  double calibration_ = 0;
  double corpusTotal_ = 0;
};

}  // namespace mivela::data
