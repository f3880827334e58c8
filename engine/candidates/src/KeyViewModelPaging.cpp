// Pages, highlight and layers of the candidate list on show; the paging
// rules themselves are CandidatePages'.

#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/TranslationIntegrationService.h"

namespace mivela {

// Passes page and highlight moves on to pages_ and gathers the state for the candidate bar. The
// bar state takes its list and translations from the caller and the rest from the model as it is
// at that moment. moveHighlight and toggleActiveLayer publish the list again, whereas goToPage
// does not.
CandidateBarState KeyViewModel::candidateBarState(std::vector<Candidate> candidates,
                                                  std::optional<TranslationLists> translations) const {
  return {.candidates = std::move(candidates),
          .translations = std::move(translations),
          .input = currentInput(),
          .highlightedIndex = highlightedIndex(),
          .currentPage = currentPage(),
          .pageSize = pageSize(),
          .pageBreakpoints = pageBreakpoints(),
          .mode = inputMode(),
          .activeLayer = activeLayer(),
          .orientation = barOrientation(),
          .isExpanded = isExpanded(),
          .verticalPanelHeight = verticalPanelHeight(),
          .aiTranslation = translationService_ ? translationService_->lastAITranslation() : std::nullopt};
}

void KeyViewModel::recomputePageBreakpoints(const std::optional<TranslationLists>& translations) {
  pages_.layOut(translations, inputMode_ == InputMode::chinesePreview);
}

// Hands back the answer of pages_ without publishing, so showing the new page is left to the
// caller.
bool KeyViewModel::goToPage(std::int64_t pageIndex, std::int64_t highlight) {
  return pages_.goToPage(pageIndex, highlight);
}

void KeyViewModel::moveHighlight(Direction direction) {
  pages_.moveHighlight(direction);
  publishCandidates();
}

void KeyViewModel::toggleActiveLayer() {
  if (inputMode_ != InputMode::chinesePreview) return;
  // chooseOnLayer falls back on activeLayer_ when a choice names no layer, so the switch also
  // changes what the next choice outputs.
  activeLayer_ = activeLayer_ == ActiveLayer::chinese ? ActiveLayer::english : ActiveLayer::chinese;
  publishCandidates();
}

std::optional<Candidate> KeyViewModel::candidateAtPageIndex(std::int64_t pageIndex) const {
  return pages_.candidateAtPageIndex(pageIndex);
}

}  // namespace mivela
