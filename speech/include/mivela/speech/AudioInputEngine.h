#pragma once
// The audio input the recorder drives: a capture device (or a stand-in for
// one) with one tap that receives every captured buffer on the engine's own
// capture thread. Called from the owner's thread (the main thread); only the
// tap block runs on the capture thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

// Why an engine did not start: the capture library's code (-1 when it has
// none) and a message fit for a log line.
struct AudioEngineError {
  int code = -1;
  std::string message;
};

class AudioInputEngine {
 public:
  using TapBlock = std::function<void(const std::shared_ptr<const AudioPCMBuffer>&, const AudioTime&)>;

  virtual ~AudioInputEngine() = default;

  // The format the input captures in; invalid (0 Hz) when there is no input.
  virtual AudioFormat inputFormat() = 0;
  // Installs the one tap: buffers of `bufferSize` frames in `format` (the
  // input's own). False, and nothing changes, while a tap is installed.
  virtual bool installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) = 0;
  // Removes the tap when there is one. The block is not called afterwards.
  virtual void removeTap() = 0;
  virtual void prepare() = 0;
  // Starts capturing; nothing on success.
  virtual std::optional<AudioEngineError> start() = 0;
  // Stops capturing and waits for the capture thread. Idempotent.
  virtual void stop() = 0;
  virtual void reset() = 0;
  virtual bool isRunning() const = 0;

  // The input of the programs: a FileCaptureSource replaying the WAV file
  // named by $MIVELA_CAPTURE_FILE when that is set (dictation without a
  // microphone), else the default microphone through PortAudio.
  static std::shared_ptr<AudioInputEngine> makeDefault();
};

}  // namespace mivela
