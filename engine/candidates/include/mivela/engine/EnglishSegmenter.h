#pragma once
// Splits English typed without blanks ("iloveyou") or with apostrophes
// between the words into lexicon words, scored by the logarithms of their
// frequencies, with one repair of two swapped letters per word and the
// completion of an unfinished last word. Segmentation and its caches belong
// to the composition model's query queue "com.mivela.keyboard.query"; the two
// switches live in EnglishSegmenterFlags, which any thread may write. The
// input-method root builds the one segmenter; tests build their own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

class EnglishSegmenterFlags;
class KeyboardSettingsStore;
class UserDefaults;

class EnglishSegmenter {
 public:
  // One split of a text into words.
  struct Path {
    // Each word as the lexicon writes it (capitals kept); the fallback holds
    // the whole text it covers.
    std::vector<std::string> tokens = {};
    std::int64_t parts = 0;
    // The lowest lexicon frequency among the words.
    std::int64_t frequency = 0;
    // Every word is a whole lexicon word (no completion, no fallback).
    bool isExact = false;
    // Sum of the word scores (natural logarithms); higher is better.
    double score = 0;

    friend bool operator==(const Path&, const Path&) = default;
  };

  // A prefix of the text -> the lexicon words reached by swapping two of its
  // adjacent letters, in the order of the swaps.
  using Corrections = std::unordered_map<std::string, std::vector<EnglishWordFrequency>>;

  static constexpr std::size_t kMaxCandidates = 3;
  static constexpr std::size_t kMaxPaths = 15;
  static constexpr std::size_t kMaxSubPaths = 8;
  static constexpr std::size_t kInDictCacheLimit = 2000;
  // Two-letter words stored with exactly this frequency are weak entries.
  static constexpr std::int64_t kWeakTwoLetterFrequency = 3000;
  // The separator characters a user types between words: "|", "'", U+2018, U+2019.
  static const std::vector<std::string_view>& separators();

  // `flags` must not be null; it is shared with the settings code.
  explicit EnglishSegmenter(std::shared_ptr<EnglishSegmenterFlags> flags);
  EnglishSegmenter(const EnglishSegmenter&) = delete;
  EnglishSegmenter& operator=(const EnglishSegmenter&) = delete;

  // Reads "isEnglishAutoCapitalizationEnabled" (true when absent) and
  // "isSecondaryEnglishLookupEnabled" (false when absent) into `flags`.
  static void loadFlags(const UserDefaults& defaults, EnglishSegmenterFlags& flags);

  // Registers with the settings model, which then writes the
  // auto-capitalisation switch at once, on every change and after every
  // reload. Main thread. The registration holds only the flags.
  void observeAutoCapitalization(KeyboardSettingsStore& settings) const;

  // Kept for the candidate finaliser; segmentation ignores it.
  bool isAutoCapitalizationEnabled() const;
  void setAutoCapitalizationEnabled(bool enabled);
  // Lets the split search accept the secondary English word list.
  bool isSecondaryEnglishLookupEnabled() const;
  void setSecondaryEnglishLookupEnabled(bool enabled);
  const std::shared_ptr<EnglishSegmenterFlags>& flags() const { return flags_; }

  // The English candidates of a typed run, best first, at most three, all
  // lower case; none when the input holds only blanks and separators.
  std::vector<Candidate> segment(std::string_view input, PinyinRepository& repository);

  // The best splits of a lower-case text without blanks, best first, at most
  // `maxResults`; never empty for a non-empty text. `allowPartial` lets the
  // lexicon complete an unfinished word. Memoised for the current segment().
  std::vector<Path> searchPaths(const std::string& text, PinyinRepository& repository, bool allowPartial,
                                std::size_t maxResults);

  // Whether the lower-case word is in the main English word table;
  // remembered across calls.
  bool isInDictionary(const std::string& word, PinyinRepository& repository);

  // For each prefix of three or more characters that is not among `known`,
  // the words reached by one swap of adjacent characters; one lexicon query.
  Corrections transpositionCorrections(const std::vector<std::string>& characters, const EnglishWordFrequencies& known,
                                       PinyinRepository& repository);

  // Inserts into a list kept best first and at most kMaxPaths long; of two
  // paths with the same words the higher score stays.
  static void insertPath(Path path, std::vector<Path>& list);
  // The words lower-cased and joined by blanks, with a contraction suffix
  // ("t", "s", "re", "ve", "ll", "d", "m") attached by an apostrophe.
  static std::string joinWords(const std::vector<std::string>& words);

  static bool isAllowedTwoLetterWord(std::string_view word);
  static bool isCommonShortWord(std::string_view word);
  static bool isContractionSuffix(std::string_view word);

  std::size_t inDictCacheSize() const { return inDictCache_.size(); }

  // The lexicon's answers (known words, completions) are remembered while
  // the typed text grows or shrinks, and forgotten when a different text
  // starts, the lexicon was written, the composition ends (forgetAnswers) or
  // this many answers are held.
  static constexpr std::size_t kLexiconAnswerLimit = 50000;
  void forgetAnswers();

 private:
  std::vector<Candidate> segmentWhole(const std::string& cleaned, std::int64_t length, PinyinRepository& repository);
  std::vector<Candidate> segmentSeparated(std::string_view input, std::int64_t length, PinyinRepository& repository);
  // True when every word of a further split is a plausible word on its own.
  bool acceptsFurtherPath(const Path& path, PinyinRepository& repository);
  // The search works on splits whose words are shared with the splits of
  // the rests they were built from, so that extending a split by a word
  // copies nothing; a Path is made from one only for the caller.
  struct Word {
    std::string text;
    std::shared_ptr<const Word> next;
  };
  struct Split {
    std::shared_ptr<const Word> words;
    std::int64_t parts = 0;
    std::int64_t frequency = 0;
    bool isExact = false;
    double score = 0;
  };
  static Path pathOf(const Split& split);
  // The same rules as insertPath.
  static void insertSplit(Split split, std::vector<Split>& list);
  // Every split of a non-empty text kept by insertSplit, best first; the
  // list lives in the split table until the next search.
  const std::vector<Split>& searchSplits(const std::string& text, PinyinRepository& repository, bool allowPartial);

  // A word that can start the rest of the text at one character position:
  // it covers the characters up to `end` (exclusive).
  struct FirstWord {
    std::size_t end = 0;
    std::string form;
    std::int64_t frequency = 0;
    double score = 0;
  };
  // What a position of the text offers as first words, gathered once for
  // the characters typed so far and only extended by the next key: the
  // known words among its prefixes, and the words one swap of two letters
  // away from its other prefixes, each list in order of length.
  struct Position {
    std::vector<FirstWord> words;
    std::size_t wordsCover = 0;
    std::vector<FirstWord> corrections;
    std::size_t correctionsCover = 0;
  };
  // The split search over one text. The positions' first words stay while
  // the text grows (every key of a run typed letter by letter), since the
  // prefixes of a longer text hold those of the shorter one; the splits of
  // each rest are worked out again by each search, as every rest changed.
  struct SplitTable {
    std::string text;
    bool allowPartial = false;
    bool secondary = false;
    // Byte offset where each character starts, and the text's end.
    std::vector<std::size_t> starts;
    std::vector<Position> positions;
    // The splits of the rest from each position, for the current search.
    std::vector<std::optional<std::vector<Split>>> splits;
  };
  // Makes the table serve `text`: kept and extended when the text continues
  // the table's one with the same switches, else built anew.
  void prepareTable(const std::string& text, bool allowPartial, bool secondary);
  const std::vector<Split>& splitsFrom(std::size_t start, PinyinRepository& repository);
  // The known words among the prefixes of the rest from `start`.
  const std::vector<FirstWord>& wordsFrom(std::size_t start, PinyinRepository& repository);
  const std::vector<FirstWord>& correctionsFrom(std::size_t start, PinyinRepository& repository);
  // Adds the splits of `word` followed by each split of the rest from its end.
  void extendWithRest(const FirstWord& word, double score, PinyinRepository& repository, std::vector<Split>& results);

  // The completion stage's view of the repository's English lookup.
  struct Completion {
    std::optional<EnglishWordFrequency> exact;
    std::vector<EnglishWordFrequency> further;  // at most kCompletionsTaken
    // The lexicon's prefix list has an entry for the text. Without one, no
    // longer text that starts with it has one either.
    bool prefixListed = false;
  };
  static constexpr std::size_t kCompletionsTaken = 3;

  // Known words among `words` (lower case), keyed by the word, from the
  // remembered answers; the unknown ones are asked in one batched query.
  EnglishWordFrequencies knownWords(const std::vector<std::string>& words, bool includeSecondary,
                                    PinyinRepository& repository);
  const Completion& completion(const std::string& text, bool includeSecondary, PinyinRepository& repository);
  // Asks the lexicon about the words it has no answer for yet.
  void askMissing(const std::vector<std::string>& words, bool includeSecondary, PinyinRepository& repository);
  // The length of the longest word of the main English table, asked once
  // per composition: no longer text is looked up in that table.
  std::size_t longestWord(PinyinRepository& repository);
  // The completion of `text` is known to be empty without asking: it is
  // longer than every main word, or the text without its last letter has no
  // prefix-list entry and the text itself is no word.
  bool completionIsEmpty(const std::string& text, bool includeSecondary, PinyinRepository& repository);
  // A prefix and the texts one swap of adjacent characters away from it.
  struct SwapQuestion {
    std::string prefix;
    std::vector<std::string> variants;
  };
  // The first `count` characters with characters j and j + 1 swapped, for
  // each j below `swapsBelow` in order; swaps of equal characters left out.
  static std::vector<std::string> swapVariants(const std::vector<std::string>& characters, std::size_t count,
                                               std::size_t swapsBelow);
  // The number of characters of the shortest start of `characters` that no
  // main English word starts with; past the end when every start is one.
  // A swap behind that start keeps it, so gives no word.
  std::size_t deadStartLength(const std::vector<std::string>& characters, PinyinRepository& repository);
  // Whether a main English word starts with the text; remembered.
  bool startsAWord(const std::string& start, PinyinRepository& repository);
  // Looks the variants up in one batch and remembers each prefix's words.
  void answerSwaps(const std::vector<SwapQuestion>& questions, PinyinRepository& repository);
  // Forgets the remembered answers unless `cleaned` continues the last text
  // and the lexicon is unchanged since they were read.
  void keepAnswersFor(const std::string& cleaned, PinyinRepository& repository);
  // Forgets the answers that serve one growing text.
  void forgetTextAnswers();
  // Asks, in one batch, for every substring of `text` not yet answered.
  void prefetch(const std::string& text, PinyinRepository& repository);

  const std::shared_ptr<EnglishSegmenterFlags> flags_;

  // Query queue only.
  SplitTable table_;
  std::unordered_map<std::string, bool> inDictCache_;
  // Remembered lexicon answers, absent words included; the first map of
  // each pair is the main table alone, the second adds the secondary list.
  std::string lastCleaned_;
  std::optional<PinyinRepository::WriteStamp> answersStamp_;
  std::unordered_map<std::string, std::optional<EnglishWordFrequency>> knownMain_;
  std::unordered_map<std::string, std::optional<EnglishWordFrequency>> knownWithSecondary_;
  std::unordered_map<std::string, Completion> completionsMain_;
  std::unordered_map<std::string, Completion> completionsWithSecondary_;
  // Prefix -> the words one swap away (main table), the same for every rest
  // and keystroke that reaches the prefix.
  std::unordered_map<std::string, std::vector<EnglishWordFrequency>> swapAnswers_;
  std::optional<std::size_t> longestWord_;
  // The last text prefetch asked every piece of, with the word lists asked.
  struct Prefetched {
    std::string text;
    bool secondary = false;
  };
  std::optional<Prefetched> prefetched_;
  // Text -> whether a main English word starts with it.
  std::unordered_map<std::string, bool> wordStarts_;
};

}  // namespace mivela
