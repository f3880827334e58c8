#pragma once
// One sentence that mixes Chinese words spelled in full pinyin with English
// words, read from a run of letters typed without separators: a beam search
// over letter positions whose edges are the English words hidden in the
// letters and the lexicon words of chains of syllables. Runs on the query
// queue "com.mivela.keyboard.query"; owned by the composition stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"
#include "CompositionLattice.h"
#include "CompositionWordSource.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

class PinyinValidator;

// One word covering the letters from `start` to the edge's end.
struct MixedEdge {
  std::size_t start = 0;
  std::string text;
  // The lexicon pinyin of a Chinese word; the English word itself.
  std::string pinyin;
  std::int64_t freq = 0;
  double score = 0;
  bool isEn = false;
};

class MixedComposer {
 public:
  static constexpr std::size_t kShortestInput = 4;
  static constexpr std::size_t kLongestInput = 40;
  static constexpr std::size_t kShortestEnglishWord = 2;
  static constexpr std::size_t kLongestEnglishWord = 12;
  static constexpr std::size_t kLongestSyllable = 6;
  static constexpr std::size_t kSyllablesPerWord = 5;
  static constexpr std::size_t kHypothesesPerPosition = 6;
  // ln(7.66e9 / 1.76e9): English counts come from a smaller corpus than
  // the Chinese frequencies.
  static constexpr double kEnglishFrequencyScale = 1.4706981747024395;
  static constexpr double kEnglishWordPenalty = -6.0;

  // `cache` is the span cache of the sentence lattice; `syllables` decides
  // what is pinyin. Both must outlive the composer.
  MixedComposer(CompositionWordSource source, SpanWordCache& cache, const PinyinValidator& syllables);

  // The best reading of `input` when it holds both a Chinese and an English
  // word; nothing for fewer than 4 or more than 40 letters, any character
  // outside a to z (after lower-casing), or a best reading in one language.
  std::optional<Candidate> composeMixed(std::string_view input, const CompositionContext& context);

  // Forgets the English answers of the session.
  void resetSession() {
    englishCache_.clear();
    beamMemo_.clear();
  }

  // The kept partial readings are dropped when they outgrow this.
  static constexpr std::size_t kBeamMemoLimit = 4000;

 private:
  // The common English words among the substrings of 2 to 12 letters that
  // are not pinyin syllables, keyed by the substring.
  std::unordered_map<std::string, EnglishWordFrequency> englishWordsIn(const std::string& letters);

  const CompositionWordSource source_;
  SpanWordCache& cache_;
  const PinyinValidator& syllables_;
  // Substring -> its common English word, absent answers too. The English
  // lists are read-only, so answers hold for the whole session and a longer
  // input asks only for its new substrings.
  std::unordered_map<std::string, std::optional<EnglishWordFrequency>> englishCache_;

  // A partial reading of the letters before one position.
  struct Hypothesis {
    double score = 0;
    std::string text = {};
    std::vector<std::string> pinyin = {};
    // The context of the next Chinese word: the last characters of the
    // Chinese text since the last English word.
    std::string tail = {};
    bool lastEn = false;
    bool hasEn = false;
    bool hasCn = false;
    double sumLogFreq = 0;
  };
  // How the search extends a partial reading by a word.
  struct ExtensionRules;
  // A run of syllables from `start` to `end`, spelled as a lexicon key
  // ("ni hao").
  struct Chain {
    std::size_t start;
    std::size_t end;
    std::string key;
  };
  using EnglishWords = std::unordered_map<std::string, EnglishWordFrequency>;

  // Fills the beam of every position still to be searched, left to right.
  void searchPositions(const std::string& letters, const EnglishWords& english, const std::vector<std::string>& keys,
                       Beams<Hypothesis>& beams, const CompositionContext& context);
  // For every position, the ends of the syllables that start there.
  std::vector<std::vector<std::size_t>> syllableEndsIn(const std::string& letters) const;
  // Every chain of one to five syllables that ends at a position still to be
  // searched, by start, then number of syllables.
  static std::vector<Chain> chainsToSearch(const std::string& letters,
                                           const std::vector<std::vector<std::size_t>>& syllableEnds,
                                           const Beams<Hypothesis>& beams);
  // The lexicon words spelled by a chain's key, from the span cache or the
  // lexicon.
  const std::vector<Candidate>& chainWords(const std::string& key);
  // The words ending at every position still to be searched, by end: for
  // each start, the Chinese words in the order their chains were met, then
  // the English ones.
  std::vector<std::vector<MixedEdge>> edgesByEnd(const std::string& letters, const std::vector<Chain>& chains,
                                                 const EnglishWords& english, const Beams<Hypothesis>& beams);
  // The best reading of all `letters` when it mixes the two languages.
  static std::optional<Candidate> mixedReadingOf(const std::vector<Hypothesis>& beam, std::size_t letters);

  // The beam of a position depends only on the context and the letters
  // before it, so a keystroke searches only the positions it added. Keyed by
  // context and letters.
  BeamMemo<Hypothesis> beamMemo_;
};

}  // namespace mivela
