#pragma once
// One block of linear PCM audio in 32-bit float samples, interleaved by frame
// (for one channel the same as non-interleaved), with the format it was
// captured or converted in. Made and filled by one thread, then handed on
// read-only (as a shared_ptr to const).

#include <cstdint>
#include <memory>
#include <vector>

namespace mivela {

struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;

  bool isValid() const { return sampleRate > 0 && channelCount > 0; }
  friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

// When a buffer was captured: its first frame counted from the start of the
// capture, and the capture clock in seconds. Passed on untouched.
struct AudioTime {
  std::int64_t sampleTime = 0;
  double hostTime = 0;
};

class AudioPCMBuffer {
 public:
  // Refuses (null) an invalid format or a capacity beyond 2^26 frames.
  static std::shared_ptr<AudioPCMBuffer> make(const AudioFormat& format, std::uint32_t frameCapacity);

  const AudioFormat& format() const { return format_; }
  std::uint32_t frameCapacity() const { return frameCapacity_; }
  // The frames in use, 0 for a new buffer.
  std::uint32_t frameLength() const { return frameLength_; }
  // Clamped to the capacity.
  void setFrameLength(std::uint32_t frames) { frameLength_ = frames < frameCapacity_ ? frames : frameCapacity_; }

  // frameCapacity × channelCount samples.
  float* samples() { return samples_.data(); }
  const float* samples() const { return samples_.data(); }

 private:
  AudioPCMBuffer(const AudioFormat& format, std::uint32_t frameCapacity);

  AudioFormat format_;
  std::uint32_t frameCapacity_;
  std::uint32_t frameLength_ = 0;
  std::vector<float> samples_;
};

}  // namespace mivela
