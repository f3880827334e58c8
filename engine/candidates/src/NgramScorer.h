#pragma once
// Context scores of the candidate engine: how well a word follows the text
// before it, from the user's own bigrams (decayed counts) and from the
// shipped word-bigram model, as natural logarithms to add to log-frequency
// scores. Keeps one cache per lookup kind, each answer (absent ones too)
// stored until reset(). Plain maps without locks: owned by the candidate
// query service and used only on its query queue.

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

// The three lexicon reads behind the scores. Empty functions answer nothing.
struct NgramSource {
  // Word -> decayed count of the words the user wrote after `previous`.
  std::function<std::unordered_map<std::string, double>(const std::string& previous)> userBigrams;
  // The model row (total, packed successors) of a first word.
  std::function<std::optional<WordBigram>(const std::string& firstWord)> wordBigram;
  // The model's vocabulary id of a word.
  std::function<std::optional<std::int64_t>(const std::string& word)> bigramVocabId;

  // The same reads for many keys at once; keys without an answer are missing
  // from the result. Null: the single reads are used one by one.
  std::function<std::unordered_map<std::string, std::unordered_map<std::string, double>>(
      const std::vector<std::string>& previousWords)>
      userBigramsOf = nullptr;
  std::function<std::unordered_map<std::string, WordBigram>(const std::vector<std::string>& firstWords)> wordBigrams =
      nullptr;
  std::function<std::unordered_map<std::string, std::int64_t>(const std::vector<std::string>& words)> bigramVocabIds =
      nullptr;
  // Runs `reads` in one turn of the lexicon's queue; null: as they are.
  std::function<void(const std::function<void()>& reads)> inOneTurn = nullptr;

  // Reads through `repository`, which must outlive the source.
  static NgramSource from(PinyinRepository& repository);
};

// The count of vocabulary id `id` in packed successor data: 5-byte records
// (32-bit little-endian id, then a byte q standing for 2^(q / 8)) sorted by
// id, searched in place by bisection. A trailing piece shorter than a record
// is ignored. Nothing when the id is not listed.
std::optional<double> bigramPairCount(std::span<const std::uint8_t> pairs, std::int64_t id);

class NgramScorer {
 public:
  static constexpr double kUserBigramWeight = 1.5;
  // Word-bigram rows with a smaller total say nothing.
  static constexpr std::int64_t kMinimumRowTotal = 30;
  static constexpr double kBigramRatioWeight = 0.65;
  // The score of a known context that has not seen the word is ln of this,
  // and so is the lowest score of a pair. The shipped rows hold only the
  // pairs a real model favours, so an unlisted pair is mostly one it knows
  // little about: ln 0.7 rather than ln 0.35 measured better on whole
  // phrases.
  static constexpr double kInterpolationFloor = 0.7;
  // Added to the weighted ratio: the share of the word's own probability in
  // a pair's score (a pair scoring below the floor reads as unseen). With
  // the model's trigrams after every pair of the shipped rows, a smaller
  // share lets the longer contexts speak; measured on 1,000 phrases of
  // technical text and on the everyday phrases, first candidates right:
  // 0.7: 71.6 / 81.3 %, 0.4: 72.3 / 81.3 %, 0.3: 72.5 / 81.6 %. Smaller
  // shares with a higher cap gain on the everyday phrases (0.15 and 6:
  // 72.5 / 82.9 %) but lose whole sentences that the composition tests pin
  // (下了 reads 吓了).
  static constexpr double kUnigramShare = 0.3;
  static constexpr double kUnigramCorpusSize = 7.66e9;
  static constexpr double kHighestWordBigramScore = 4.5;
  // The shipped rows also hold trigrams, keyed by the text of their two
  // words (at most four characters): the back-off starts at four characters.
  static constexpr std::size_t kLongestBackOffContext = 4;
  // A piece of the context that begins inside a word (the 别 of 特别) is no
  // word of its own: what follows it says less about what follows the whole
  // word (别惹 is common, 特别惹 is not). Its score counts at this weight;
  // measured on 1,000 phrases of technical text, first candidates right:
  // 0 (not read): 72.1 %, 0.3: 73.0 %, 0.5: 73.3 %, 0.7: 72.9 %, 1: 72.5 %.
  static constexpr double kInWordContextWeight = 0.5;
  // A longer context (the row of two words before, 考试考 -> 得) scores at
  // most this much above the next shorter piece that begins a word (考 ->
  // 得), or above the floor when that piece's row does not list the word.
  // The rows of two words are sparse in the model, and their ratios run to
  // the thousands (窝在 -> 宿舍: 1,903 against 9 after 在); under the cap of
  // 4.5 such a trigram made two readings equal whose pairs differ (考的 ->
  // 不错 read as strong as 考得 -> 不错). Measured on whole phrases, first
  // candidates right on the odd lines of the development set / the
  // everyday set: no limit: 74.1 / 87.9 %, 1: 73.5 / 85.5 %, 1.5: 74.0 /
  // 86.8 %, 2: 74.1 / 88.2 %, 2.5: 74.1 / 88.7 %, 3: 74.0 / 87.9 %, 3.5:
  // 74.1 / 87.9 %; the even lines at 2.5 as without (75.6 %). With the
  // sentence ends of general writing: no limit: 74.2 / 88.4 %, 2: 74.2 /
  // 88.2 %, 2.5: 74.2 / 88.9 %, 3: 74.1 / 88.2 % (even lines 75.6 % without
  // the limit and at 2.5).
  // With the limit, raising the cap to 5 or 6 still loses on the
  // development lines.
  static constexpr double kLongerContextMargin = 2.5;
  // ln 0.7: the score of a known context that has not seen the word.
  static double lowestWordBigramScore() { return std::log(kInterpolationFloor); }

  // Measured with the end weight 1.25, first candidates / characters / top
  // five right on the odd lines of the development set, everyday set first:
  // 3: 74.2 / 96.10 / 82.7 %, 88.4 %; only the negative side limited to 2:
  // 74.2 / 96.09 / 82.9 %, 88.4 %; only the positive side limited to 1:
  // 74.0 / 96.07 / 82.7 %, 88.4 %. The shipped row holds ratios up to
  // about 3.94, so on the positive side the score stops near ln 3.94 = 1.37.
  static constexpr double kHighestSentenceEndScore = 3.0;
  // The start score, like the end score, within plus and minus this: a word
  // that hardly opens a clause of general writing (的 0.001, 吗 0.006, 和
  // 0.44 times its share) is lowered, one that often does (但是 8.5, 请 4.2)
  // raised. The shipped row holds ratios up to about 3.95, so on the
  // positive side the score stops near ln 3.95 = 1.37. Measured as the
  // lattice's weight (CompositionLattice::kSentenceStartWeight).
  static constexpr double kHighestSentenceStartScore = 3.0;

  explicit NgramScorer(NgramSource source);

  // 1.5 x ln(count + 1) for the word after the last 3, else the last 2
  // characters of `context`; 0 when neither has it.
  double userBigramScore(std::string_view context, std::string_view word);
  // The model's evidence that `word` (of lexicon frequency `wordFrequency`)
  // follows `previous`, between ln 0.7 and 4.5; nothing when `previous` has
  // no row or one with a total below 30.
  std::optional<double> wordBigramScore(std::string_view previous, std::string_view word,
                                        std::int64_t wordFrequency);
  // The user-bigram score plus the first word-bigram score above ln 0.7
  // over the last 4, 3, 2 and 1 characters of the context (ln 0.7 when only
  // such floors were found, nothing added when no level had a row), at most
  // kLongerContextMargin above the next shorter piece that begins a word.
  // An empty context scores 0. Pieces that begin where a word begins (bit k
  // of `wordStarts`: a word begins k characters before the end) count in
  // full, the others at kInWordContextWeight.
  double contextScore(std::string_view context, std::string_view word, std::int64_t wordFrequency,
                      std::uint32_t wordStarts = ~std::uint32_t{0});

  // The evidence that a sentence ends after `context`: ln of how much
  // likelier than anywhere a sentence ends after its last word (the
  // shortest piece that begins where a word begins, `wordStarts`), as the
  // end marker's row lists it, within plus and minus
  // kHighestSentenceEndScore; 0 when the row does not list it.
  double sentenceEndScore(std::string_view context, std::uint32_t wordStarts = ~std::uint32_t{0});
  // The evidence that a sentence begins with `word`: ln of how much likelier
  // than anywhere a clause opens with it, as the start marker's row lists
  // it, within plus and minus kHighestSentenceStartScore; 0 when the row
  // does not list it.
  double sentenceStartScore(std::string_view word);

  // Reads into the caches, in one go, everything that contextScore of any of
  // `contexts` and any of `words` would read; keys already cached are not
  // read again.
  void prefetch(const std::vector<std::string>& contexts, const std::vector<std::string>& words);

  // Empties the three caches.
  void reset();
  // A composition ended: the user's bigrams change with what is committed
  // and are read again; the shipped model's rows and word ids never change
  // while the lexicon is open and stay for the next composition, so its
  // first keys find the common contexts read (all are dropped once they
  // hold more than kModelCacheLimit entries).
  void endSession();
  static constexpr std::size_t kModelCacheLimit = 20000;

  std::size_t cachedEntryCount() const {
    return bigramRowCache_.size() + bigramIdCache_.size() + userBigramCache_.size();
  }

 private:
  // Looked up by std::string_view without making a key.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <typename Value>
  using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

  // The pieces of the context the scores read, longest first: piece i is the
  // last `lengths[i]` characters. Byte ranges of `context`.
  struct ContextPieces {
    std::string_view pieces[kLongestBackOffContext];
    std::size_t lengths[kLongestBackOffContext] = {};
    std::size_t count = 0;
  };
  static ContextPieces piecesOf(std::string_view context, std::vector<std::string>& fallbackStorage);
  double userBigramScore(const ContextPieces& context, std::string_view word);
  // The model row of `previous` and the vocabulary id of `word`, cached.
  const std::optional<WordBigram>& modelRow(std::string_view previous);
  std::optional<std::int64_t> vocabularyId(std::string_view word);
  // ln(count / total) of `word` in the row of `marker`, between `lowest`
  // and `highest`; 0 when the row (or its word) is missing.
  double markerRowScore(std::string_view marker, std::string_view word, double lowest, double highest);

  const NgramSource source_;
  TextMap<std::optional<WordBigram>> bigramRowCache_;
  TextMap<std::optional<std::int64_t>> bigramIdCache_;
  TextMap<std::unordered_map<std::string, double>> userBigramCache_;
};

}  // namespace mivela
