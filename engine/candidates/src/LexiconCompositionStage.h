#pragma once
// The sentence and mixed composition stage of the candidate query service,
// over the lexicon: owns the span cache and the reading-score cache and
// scores words with the service's shared context scorer. Every member runs on
// the query queue "com.mivela.keyboard.query"; owned by the query service it
// is installed in (QueryStages::composition).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CompositionLattice.h"
#include "CompositionWordSource.h"
#include "GivenNameModel.h"
#include "MixedComposer.h"
#include "QueryStages.h"
#include "SentenceComposer.h"
#include "TechnicalWordWeights.h"

namespace mivela {

class PinyinRepository;
class PinyinValidator;

class LexiconCompositionStage final : public CompositionStage {
 public:
  // `syllables` tells pinyin from English in mixed input; without
  // `technicalWords` sentences score as general text alone, without `names`
  // they hold lexicon words only.
  LexiconCompositionStage(CompositionWordSource source, std::shared_ptr<const PinyinValidator> syllables,
                          std::shared_ptr<const TechnicalWordWeights> technicalWords = nullptr,
                          std::shared_ptr<const GivenNameModel> names = nullptr);
  // Reads through `repository`, which must outlive the stage; the technical
  // word weights and the name model are the main bundle's unless given.
  static std::shared_ptr<LexiconCompositionStage> create(
      PinyinRepository& repository, std::shared_ptr<const PinyinValidator> syllables,
      std::shared_ptr<const TechnicalWordWeights> technicalWords = nullptr,
      std::shared_ptr<const GivenNameModel> names = nullptr);

  CandidateList composeSentence(const QueryContext& context, const PinyinPath& path, std::string_view rawInput,
                                const std::vector<PinyinSegment>& segments, int maxResults,
                                double& averageScore) override;
  std::optional<double> compositionScore(const QueryContext& context, const std::vector<std::string>& syllables,
                                         const std::vector<std::int64_t>& lengths) override;
  std::optional<Candidate> composeMixed(const QueryContext& context, std::string_view input) override;
  void resetSession() override;
  void contextTailDidChange() override;

  // The lattice search itself, for callers that build their own units; an
  // absent context means the service's context tail.
  std::vector<ComposeResult> scoreComposition(const QueryContext& context, const std::vector<ComposeUnit>& units,
                                              int maxResults, const std::optional<std::string>& contextText);

  std::size_t spanCacheSize() const { return splitCache_.size(); }
  std::size_t scoreCacheSize() const { return sentences_.scoreCacheSize(); }

 private:
  static CompositionContext compositionContext(const QueryContext& context);

  const std::shared_ptr<const PinyinValidator> syllables_;
  SpanWordCache splitCache_;
  CompositionLattice lattice_;
  SentenceComposer sentences_;
  MixedComposer mixed_;
};

}  // namespace mivela
