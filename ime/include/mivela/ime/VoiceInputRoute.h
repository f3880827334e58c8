#pragma once
// Where the key handling of an input controller sends dictation: the voice
// input shortcut and the keys pressed while recording. The base reports
// dictation as unavailable, so its shortcut is an ordinary key. Main thread;
// one per controller, owned by it.

#include <optional>

#include "mivela/platform/KeyEvent.h"

namespace mivela {

class VoiceInputRoute {
 public:
  virtual ~VoiceInputRoute() = default;

  // Dictation can run on this system; false: the shortcut is not taken.
  virtual bool isAvailable() const { return false; }
  virtual bool isRecording() const { return false; }
  virtual void startRecording() {}
  virtual void stopRecording() {}
  // A key pressed while recording with nothing composed: handled or not, or
  // nothing when the ordinary key handling should go on.
  virtual std::optional<bool> handleKeyWhileRecording(const KeyEvent& /*event*/) { return std::nullopt; }
  // The controller became the current one: dictation now talks to it.
  virtual void bindVoiceInput() {}
  // A key or text has been handled: dictated text held back while something
  // was composed may go in now that nothing is.
  virtual void compositionMayHaveEnded() {}
};

}  // namespace mivela
