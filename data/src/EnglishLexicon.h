#pragma once
// Builds the English rows of the lexicon (`english_table`,
// `sub_english_table`, `english_prefix_index`) from a counted word list and
// spelling dictionaries. Single-threaded; owned by the generator.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivela::data {

struct EnglishWord {
  std::int64_t id = 0;
  std::string word;
  std::string normalized;
  std::int64_t frequency = 0;
  std::string type;
  std::int64_t typeNum = 0;
  std::string phonex;
  std::string meaning;
  std::string ipa;
};

struct SecondaryEnglishWord {
  std::int64_t id = 0;
  std::string word;
};

struct EnglishPrefix {
  std::string prefix;
  std::string topIds;  // "M:12,M:7,S:3": ranked main and secondary ids
};

struct EnglishTables {
  std::vector<EnglishWord> words;  // by falling frequency; ids from 1 in this order
  std::vector<SecondaryEnglishWord> secondary;  // alphabetical; ids from 1
};

class EnglishLexicon {
 public:
  // The engine's English frequencies count in a corpus of this size.
  static constexpr double kCorpusSize = 1.76e9;
  // Two-letter words with exactly this frequency are weak matches to the
  // engine; words without enough evidence get it.
  static constexpr std::int64_t kWeakTwoLetterFrequency = 3000;

  // `countedCorpusSize` is the size of the corpus behind addCountedWord.
  explicit EnglishLexicon(double countedCorpusSize);

  // The matching form of a word: lower-cased, apostrophes and blanks removed.
  static std::string normalize(std::string_view word);

  // A word of the main spelling dictionaries (any case; words with anything
  // but letters are ignored).
  void addDictionaryWord(std::string_view word);
  // A word of the larger dictionary, offered only as a secondary word.
  void addSecondaryWord(std::string_view word);
  // A word and its count in the counted corpus (any case; counts of case
  // variants add up).
  void addCountedWord(std::string_view word, std::int64_t count);
  // A dictionary word that Chinese text writes in Latin letters ("iPhone",
  // "WiFi", "USB"): a main word counted at least as often as the
  // kChineseTextRank-th most counted word, so it joins the common lists.
  void addChineseTextWord(std::string_view word);
  static constexpr std::size_t kChineseTextRank = 2000;

  // Main words: counted words that a dictionary lists, and frequent counted
  // words of three letters or more that none lists; of single letters only
  // "a" and "I". Types by frequency rank:
  // "top3000", "top10000", "top30000", then "extended"; type_num counts from
  // 1 within a type. Secondary words: lower-case dictionary words that are
  // not main words.
  EnglishTables build(const std::function<std::string(std::string_view)>& phonexKey) const;

  // For every prefix (1 to maxLength letters) of the main words' normalised
  // forms: up to `mainLimit` main ids by falling frequency, then up to
  // `secondaryLimit` secondary ids (shorter words first). Ordered by prefix.
  static std::vector<EnglishPrefix> prefixIndex(const EnglishTables& tables, std::size_t maxLength,
                                                std::size_t mainLimit, std::size_t secondaryLimit);

 private:
  struct Entry {
    std::string display;
    bool listed = false;
    bool hasLowerForm = false;
    bool chineseText = false;
    std::int64_t count = 0;
  };
  double countedCorpusSize_;
  std::unordered_map<std::string, Entry> entries_;
  std::map<std::string, bool> secondary_;
};

}  // namespace mivela::data
