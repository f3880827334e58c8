// Predictions after a commit: captured on the main thread, computed on the
// query queue, shown on the main thread only while nothing was typed or
// queried since the commit.

#include "CandidatePresentationService.h"
#include "CommitPredictions.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"

namespace mivela {

void KeyViewModel::requestPredictions() {
  const auto request =
      CommitPredictions::capture(*defaults_, lastSelectedWord_, inputContext_, queryGeneration_, inputMode_);
  onQueryQueue([request](KeyViewModel& model) {
    // The query-queue services, reached through the model.
    CommitPredictions::Services services;
    services.predictNextWords = [&model](const std::string& word, const std::string& context, InputMode mode) {
      return model.queryService_->predictNextWords(word, context, mode);
    };
    services.englishAssociations = [&model](const std::string& word, std::int64_t limit) {
      return model.queryService_->englishAssociations(word, limit);
    };
    services.present = [&model](const std::vector<Candidate>& candidates,
                                const std::optional<TranslationLists>& translations, InputMode mode) {
      return model.presentationService_->present(candidates, translations, mode);
    };
    auto predictions = CommitPredictions::compute(request, services);
    if (!predictions) return;  // suggestions off, or no word
    model.onMainQueue(
        [generation = request.generation, list = std::move(*predictions)](KeyViewModel& current) mutable {
          current.deliverPredictions(generation, std::move(list));
        });
  });
}

void KeyViewModel::deliverPredictions(std::uint64_t generation, std::vector<Candidate> predictions) {
  // A new composition, query or reset came after the commit.
  if (!currentInput_.empty() || generation != queryGeneration_) return;
  const bool empty = predictions.empty();
  pages_.setCandidates(std::move(predictions));
  publishCandidates();
  if (empty && onPredictionsEmpty) onPredictionsEmpty();
}

}  // namespace mivela
