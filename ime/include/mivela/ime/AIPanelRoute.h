#pragma once
// Where the key handling of an input controller sends the work of its AI
// panel: the voice-text optimisation and polishing shortcuts, the grammar
// check after a commit, and the panel's visibility for Escape. The base does
// nothing and reports no panel. Main thread; one per controller, owned by it.

namespace mivela {

class AIPanelRoute {
 public:
  virtual ~AIPanelRoute() = default;

  // The voice-text optimisation shortcut.
  virtual void showVoiceOptimization() {}
  // The AI polishing shortcut.
  virtual void showPolishing() {}
  // Text was committed at the caret; check its grammar when that is on.
  virtual void runGrammarCheck() {}
  virtual bool isPanelVisible() const { return false; }
  virtual void orderOut() {}
};

}  // namespace mivela
