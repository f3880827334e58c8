#pragma once
// What the candidate panels draw for one refresh: the list with its
// translations, the composition, the page and highlight, the layout and the
// AI translation line. Filled by the composition model
// (KeyViewModel::candidateBarState), handed by the controller to its panels.
// A plain value; made and read on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/CandidateBarOrientation.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/ActiveLayer.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/engine/TranslationResult.h"

namespace mivela {

struct CandidateBarState {
  std::vector<Candidate> candidates = {};
  // Absent when none were published.
  std::optional<TranslationLists> translations = std::nullopt;
  // The letters typed so far.
  std::string input = {};
  // Page and highlight.
  std::int64_t highlightedIndex = 0;
  std::int64_t currentPage = 0;
  std::int64_t pageSize = 0;
  std::vector<std::int64_t> pageBreakpoints = {};
  // Layout.
  InputMode mode = InputMode::chinese;
  ActiveLayer activeLayer = ActiveLayer::chinese;
  CandidateBarOrientation orientation = {};
  bool isExpanded = false;
  double verticalPanelHeight = 306;
  // The translation service's last AI translation of a sentence-like text,
  // shown beside the first candidate whose text is its source.
  std::optional<TranslationResult> aiTranslation = std::nullopt;
};

}  // namespace mivela
