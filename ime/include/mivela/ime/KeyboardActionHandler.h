#pragma once
// What the panel views ask of the input controller that shows them: choosing
// a candidate with the mouse, the word detail of a candidate, expanding and
// collapsing the candidates, closing the bar and choosing an AI translation.
// The controller implements it; the views hold it weakly, so an action after
// the controller has gone does nothing. Main thread.

#include <optional>
#include <string>

#include "mivela/core/Candidate.h"
#include "mivela/engine/ActiveLayer.h"

namespace mivela {

class KeyboardActionHandler {
 public:
  virtual ~KeyboardActionHandler() = default;

  // A tap on a candidate of the bar or the grid; true when it was chosen.
  virtual bool selectCandidate(const Candidate& candidate, ActiveLayer layer) = 0;
  // A long press on a candidate: its word detail, looking up `lookupText`.
  virtual void showWordDetail(const Candidate& candidate, const std::string& lookupText) = 0;
  // true expands, false collapses, nothing toggles.
  virtual void setCandidatesExpanded(std::optional<bool> expanded) = 0;
  // The bar's close button: ends the composition unless it is idle; true
  // when it did.
  virtual bool cancelComposition() = 0;
  // A tap on the AI translation of a candidate in the bilingual bar.
  virtual void selectAITranslation(const Candidate& candidate, const std::string& aiTranslation) = 0;
};

}  // namespace mivela
