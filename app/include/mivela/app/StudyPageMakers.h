#pragma once
// The sentence-study windows that the host's word lookup sheets open, over
// one explain runner: the passage analysis page (whose word lookups open
// further lookup sheets) and the better-translation sheet. Each maker shows
// the window it makes. Main thread.

#include <memory>

#include "mivela/app/vocabulary/WordLookupSheet.h"

namespace mivela {

class PassageExplainer;

struct StudyPageMakers {
  WordLookupSheet::AnalysisPageMaker analysisPage;
  decltype(WordLookupSheet::Services::openBetterTranslation) betterTranslation;
};

// Throws std::invalid_argument without an explainer.
StudyPageMakers makeStudyPageMakers(std::shared_ptr<const PassageExplainer> explainer);

}  // namespace mivela
