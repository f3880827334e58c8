#pragma once
// Whole sentences for the reading of the composition that the candidate query
// chose: turns the reading into pinyin units, keeps apart the groups the user
// separated with "'", runs the lattice search and rates competing readings
// through a score cache. Runs on the query queue "com.mivela.keyboard.query";
// owned by the composition stage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/engine/CandidateList.h"
#include "ComposeUnit.h"
#include "CompositionLattice.h"
#include "mivela/pinyin/PinyinPath.h"
#include "mivela/pinyin/PinyinSegment.h"

namespace mivela {

class SentenceComposer {
 public:
  // Inputs of at most this many units ask for this many sentences when the
  // caller asked for fewer than six.
  static constexpr int kShortInputResults = 5;
  static constexpr std::size_t kShortInputUnits = 5;
  // The reading-score cache is emptied before it grows past this.
  static constexpr std::size_t kScoreCacheLimit = 2000;

  // `lattice` must outlive the composer.
  explicit SentenceComposer(CompositionLattice& lattice);

  // At most `maxResults` sentences for `path` (five for short inputs), best
  // first, each with an empty translation list. `rawInput` is the
  // composition as typed ("" for none); `segments` belong to the reading of
  // `path` (empty for none). For the exact, abbreviated and segment readings
  // `averageScore` becomes the best sentence's score per unit; otherwise, and
  // when nothing is composed, it keeps the caller's value.
  CandidateList composeSentence(const PinyinPath& path, std::string_view rawInput,
                                const std::vector<PinyinSegment>& segments, int maxResults, double& averageScore,
                                const CompositionContext& context);

  // The score of the best sentence of `syllables`; nothing when none covers
  // them. Answers, absent ones too, are kept per syllable sequence until
  // contextTailDidChange() or until the cache outgrows kScoreCacheLimit.
  std::optional<double> compositionScore(const std::vector<std::string>& syllables,
                                         const std::vector<std::int64_t>& lengths, const CompositionContext& context);

  // The units split at `boundaries` (indices of units the user separated
  // from their predecessor), each group searched on its own and the best
  // sentences joined; nothing when some group has no sentence. Only the
  // first group is scored against the context tail.
  std::optional<ComposeResult> composeSegments(const std::vector<ComposeUnit>& units,
                                               const std::vector<std::size_t>& boundaries,
                                               const CompositionContext& context);

  // One unit per text with its length when the counts agree; one text takes
  // the sum of all lengths; otherwise each text's own length.
  static std::vector<ComposeUnit> makeComposeUnits(const std::vector<std::string>& texts,
                                                   const std::vector<std::int64_t>& lengths, bool abbreviated);
  // Ascending indices of the units that a "'" or "|" in `rawInput`
  // separates from the unit before; blanks and other marks between a unit
  // and the separator are passed over, a letter or digit is not.
  static std::vector<std::size_t> separatorBoundaries(const std::vector<std::string>& texts,
                                                      std::string_view rawInput);

  // The context tail changed: the cached reading scores and the lattice's
  // kept partial sentences no longer hold.
  void contextTailDidChange() {
    scoreCache_.clear();
    lattice_.resetSession();
  }
  std::size_t scoreCacheSize() const { return scoreCache_.size(); }

 private:
  CandidateList composeUnits(const std::vector<ComposeUnit>& units, const PinyinPath& path,
                             std::string_view rawInput, int k, double& averageScore,
                             const CompositionContext& context);
  CandidateList combine(const std::vector<ComposeResult>& heads, const std::vector<ComposeResult>& tails, int k);

  CompositionLattice& lattice_;
  std::unordered_map<std::string, std::optional<double>> scoreCache_;
};

}  // namespace mivela
