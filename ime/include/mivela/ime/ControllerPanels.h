#pragma once
// The floating panels of one input controller as the controller's lifecycle
// sees them: the candidate panel it shows and hides, and all of its panels
// to order out when it goes. The panel views implement it; the controller
// owns its instance. Main thread.

#include <optional>
#include <string>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/TranslationCache.h"

namespace mivela {

class ControllerPanels {
 public:
  virtual ~ControllerPanels() = default;

  // Shows or updates the candidate panel at the caret.
  virtual void showCandidatePanel(const std::vector<Candidate>& candidates,
                                  const std::optional<TranslationLists>& translations, const std::string& input) = 0;
  // Hides the candidate panel now; the controller decides the delay.
  virtual void hideCandidatePanel() = 0;
  // Orders every panel of the controller out.
  virtual void orderOutAll() = 0;
};

}  // namespace mivela
