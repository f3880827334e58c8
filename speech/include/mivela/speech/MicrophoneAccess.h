#pragma once
// Whether the program may record, in the terms of a capture authorization:
// this system has no record permission of its own, so recording is
// authorized exactly when the sound system reports an input device, and
// restricted otherwise; a request answers at once from that. Subclasses
// answer otherwise (tests). Any thread; status() may probe the sound
// system, so not for the main thread.

#include <functional>

namespace mivela {

class MicrophoneAccess {
 public:
  enum class Status { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

  virtual ~MicrophoneAccess() = default;
  virtual Status status() const;
  // Answers whether recording is allowed, once.
  virtual void request(std::function<void(bool granted)> answer) const;
};

}  // namespace mivela
