// Predictions after a commit: the followers of a committed Chinese word and
// the associations of an English one, over the lexicon.

#include "LexiconEmojiSymbolStage.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "NgramScorer.h"
#include "QueryStages.h"
#include "NextWordPredictor.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

CandidateList LexiconInputQueryService::predictNextWords(const std::string& word, std::string_view context,
                                                         InputMode mode) {
  // The emoji stage's maps are shared with the predictions; another stage
  // brings none.
  const auto emoji = std::dynamic_pointer_cast<LexiconEmojiSymbolStage>(stages_.emojiAndSymbols);
  const NextWordPredictor predictor(NextWordSource::from(*repository_), emoji ? emoji->maps() : nullptr);
  return predictor.predictNextWords(word, context, mode, NextWordPredictor::Switches::of(*this));
}

std::vector<Candidate> LexiconInputQueryService::englishAssociations(const std::string& word, std::int64_t limit) {
  return repository_->englishAssociations(word, limit);
}

}  // namespace mivela
