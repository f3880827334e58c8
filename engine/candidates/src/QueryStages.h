#pragma once
// The stages that the candidate query service runs around its own Chinese
// lookup, each behind a small interface so it can be built and tested on its
// own: shape codes, English words and their splitting, sentence and mixed
// composition, emoji and symbols. The service calls every stage on its query
// queue "com.mivela.keyboard.query", one call at a time, except
// EmojiSymbolStage::warmUp. A stage that is not installed adds nothing.
// Stages are owned by the service (shared with whoever built them), which
// takes them in its QueryStages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/CandidateList.h"
#include "mivela/engine/InputIntent.h"
#include "NgramScorer.h"
#include "mivela/pinyin/PinyinPath.h"
#include "mivela/pinyin/PinyinSegment.h"

namespace mivela {

class InputQueryService;

// What a stage may read of the service during one call: its switches,
// context tail, `isAfterSelection` and `lastCommittedWasEnglish`
// (through `service`), the input intent as it stands at that step of the
// query, and the shared context scorer with its caches.
struct QueryContext {
  const InputQueryService& service;
  const InputIntent& intent;
  NgramScorer& ngram;
};

// Cangjie and Sucheng codes. The result is the whole answer of a query made
// while that input method is on.
class ShapeCodeStage {
 public:
  virtual ~ShapeCodeStage() = default;
  virtual CandidateList lookupCangjie(std::string_view code) = 0;
  virtual CandidateList lookupSucheng(std::string_view code) = 0;
};

struct EnglishLookupFlags {
  // Some English candidate's matched length reaches the input length.
  bool englishCoversInput = false;
  // Some English candidate equals the cleaned input, ignoring case (noise
  // words included).
  bool exactEnglishMatch = false;
  // The English words found, with their translations (the query hands them
  // on as its English match); empty when none were found.
  CandidateList matches = {};
};

// English words beside or instead of the Chinese ones, and the splitting of
// run-together English words.
class EnglishStage {
 public:
  virtual ~EnglishStage() = default;
  // Inserts the English candidates of `input` (the composition as typed)
  // into `list`. `inputLength` counts the input's characters without
  // separators and blanks. The words found come back in the flags' matches.
  virtual EnglishLookupFlags lookupEnglish(const QueryContext& context, std::string_view input,
                                           bool hasExactPinyinPath, std::int64_t inputLength,
                                           CandidateList& list) = 0;
  // English words for the exact readings among `paths`, when English is
  // forced or the Chinese lookup is off; appended after the list as it is.
  virtual CandidateList lookupEnglishForced(const QueryContext& context, const std::vector<PinyinPath>& paths) = 0;
  virtual bool shouldAutoSplitEnglish(const QueryContext& context, std::string_view input, bool forceSplit,
                                      bool englishCoversInput) = 0;
  // Inserts the split forms of `loweredInput` into `list`.
  virtual void autoSplitEnglish(const QueryContext& context, std::string_view loweredInput,
                                std::int64_t inputLength, bool force, bool hasExactPinyinPath,
                                CandidateList& list) = 0;
  // The candidate is an English word equal to `loweredInput` (ignoring case)
  // that is not a noise word such as a lone letter other than "a" or "i".
  virtual bool isRealEnglishMatch(const Candidate& candidate, std::string_view loweredInput) const = 0;
  // A composition ended: forget the lexicon answers kept for it.
  virtual void resetSession() = 0;
};

// Whole-sentence and mixed Chinese/English composition. Owns the span and
// composition-score caches.
class CompositionStage {
 public:
  virtual ~CompositionStage() = default;
  // At most `maxResults` sentences for `path`, best first. `averageScore`
  // arrives as negative infinity and leaves as the per-unit score of the
  // best sentence, which decides whether the sentences are offered.
  // `segments` are those of the reading that gave the first path.
  virtual CandidateList composeSentence(const QueryContext& context, const PinyinPath& path,
                                        std::string_view rawInput, const std::vector<PinyinSegment>& segments,
                                        int maxResults, double& averageScore) = 0;
  // The composition score of a reading; nothing when it cannot be composed.
  virtual std::optional<double> compositionScore(const QueryContext& context,
                                                 const std::vector<std::string>& syllables,
                                                 const std::vector<std::int64_t>& lengths) = 0;
  virtual std::optional<Candidate> composeMixed(const QueryContext& context, std::string_view input) = 0;
  // A composition ended: empty the span cache.
  virtual void resetSession() = 0;
  // The context tail changed: empty the caches that depend on it.
  virtual void contextTailDidChange() = 0;
};

// Emoji and symbol candidates from the bundled maps.
class EmojiSymbolStage {
 public:
  virtual ~EmojiSymbolStage() = default;
  // Loads the maps once. Any thread, concurrently with queries; the stage
  // guards its maps with its own lock.
  virtual void warmUp() = 0;
  // Adds the emoji and symbols of the candidates in `list` (as the
  // service's emoji and symbol switches allow).
  virtual void appendEmojiAndSymbols(const QueryContext& context, CandidateList& list) = 0;
};

}  // namespace mivela
