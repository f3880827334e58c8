/*
 * Creates zero-filled sample buffers of a fixed frame capacity, and returns null for an invalid
 * format, more than 64 channels or too many frames.
 */
#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
  constexpr std::uint32_t kMaximumFrames = 1u << 26;
  if (!format.isValid() || format.channelCount > 64 || frameCapacity > kMaximumFrames) return nullptr;
  return std::shared_ptr<AudioPCMBuffer>(new AudioPCMBuffer(format, frameCapacity));
}

AudioPCMBuffer::AudioPCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity)
    : format_(format),
      frameCapacity_(frameCapacity),
      samples_(static_cast<std::size_t>(frameCapacity) * format.channelCount, 0.0f) {}

}  // namespace mivela
