#pragma once
// Where the key handling of an input controller sends the work of its
// translation panel: the selection-translation shortcut, the automatic
// translation after a commit, word details, and the panel's visibility for
// Escape. The base does nothing and reports no panel, so keys behave as
// without translation. Main thread; one per controller, owned by it.

#include <set>
#include <string>

#include "mivela/core/Candidate.h"
#include "mivela/engine/TranslationResult.h"

namespace mivela {

class TranslationPanelRoute {
 public:
  virtual ~TranslationPanelRoute() = default;

  // The translation shortcut: translate the client's selection.
  virtual void translateSelection() {}
  // A commit finished with automatic translation on: translate the
  // sentence before the caret.
  virtual void runAutoTranslation() {}
  // Show the details of a candidate, looked up by `lookupText`.
  virtual void showWordDetail(const Candidate& /*candidate*/, const std::string& /*lookupText*/) {}
  virtual bool isPanelVisible() const { return false; }
  virtual void hidePanel() {}

  // A translation came back (selection, dictation or automatic).
  virtual void translationResultArrived(const TranslationResult& /*result*/) {}
  // A dictated text was sent for translation: its result goes to the
  // candidate bar and is spoken. The dictation forgets sources it no longer
  // waits for.
  virtual void addVoiceSpeakSource(const std::string& /*source*/) {}
  virtual void removeVoiceSpeakSources(const std::set<std::string>& /*sources*/) {}
  // Activation: the panel goes back to where the placement puts it.
  virtual void resetPlacement() {}
};

}  // namespace mivela
