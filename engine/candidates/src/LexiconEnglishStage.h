#pragma once
// The English stage of the candidate query over the lexicon: English words
// for the typed letters placed beside the Chinese ones, English words for
// pinyin readings when English is forced or the Chinese lookup is off, and
// the split of run-together English ("iloveyou") into a spaced candidate.
// Query queue "com.mivela.keyboard.query" only, one call at a time; owned by
// the candidate query service through QueryStages.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "mivela/engine/CandidateList.h"
#include "QueryStages.h"

namespace mivela {

class EnglishSegmenter;
class PinyinRepository;
class UserDefaults;

struct LexiconEnglishStageOptions {
  // Required; both must outlive the stage.
  PinyinRepository* repository = nullptr;
  EnglishSegmenter* segmenter = nullptr;
  // Where "isEnglishAutoSplitEnabled" is read at each decision; null: the
  // key counts as absent (splitting on).
  std::shared_ptr<UserDefaults> defaults = nullptr;
};

class LexiconEnglishStage final : public EnglishStage {
 public:
  // Two-letter words stored with exactly this frequency are weak entries.
  static constexpr std::int64_t kWeakTwoLetterFrequency = 3000;
  // Up to this many characters, an English word goes beside the Chinese
  // first candidate only when it is the typed word itself.
  static constexpr std::int64_t kShortInputLength = 3;

  explicit LexiconEnglishStage(LexiconEnglishStageOptions options);

  EnglishLookupFlags lookupEnglish(const QueryContext& context, std::string_view input, bool hasExactPinyinPath,
                                   std::int64_t inputLength, CandidateList& list) override;
  CandidateList lookupEnglishForced(const QueryContext& context, const std::vector<PinyinPath>& paths) override;
  bool shouldAutoSplitEnglish(const QueryContext& context, std::string_view input, bool forceSplit,
                              bool englishCoversInput) override;
  void autoSplitEnglish(const QueryContext& context, std::string_view loweredInput, std::int64_t inputLength,
                        bool force, bool hasExactPinyinPath, CandidateList& list) override;
  bool isRealEnglishMatch(const Candidate& candidate, std::string_view loweredInput) const override;
  void resetSession() override;

  // The English candidates of `word`: the exact word, the prefix matches,
  // then, when fuzzy matching applies, the phonetic matches. Each candidate's
  // matched length is its length without blanks. Also serves the shape-code
  // inputs of the composition model.
  CandidateList fetchEnglishCandidates(const QueryContext& context, std::string_view word, bool hasExactPinyinPath,
                                       bool isEnglishMode);

  // A lone letter other than "a" or "i", or a weak two-letter entry outside
  // the allowlist of EnglishSegmenter.
  static bool isNoiseEnglishWord(std::string_view text, std::int64_t frequency);

 private:
  bool isAutoSplitEnabled() const;

  PinyinRepository* const repository_;
  EnglishSegmenter* const segmenter_;
  const std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace mivela
