#pragma once
// One captured microphone buffer with its capture time, as the recorder hands
// it to the transcriber and the segment writer. A plain value; any thread.

#include <memory>

#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

struct AudioData {
  // In the capture device's own format.
  std::shared_ptr<const AudioPCMBuffer> buffer;
  AudioTime time;
};

}  // namespace mivela
