#pragma once
// Converts PCM buffers to a target format (sample rate and channel count),
// keeping one streaming resampler between calls for as long as the formats
// stay the same. Channels are mixed down by averaging (or copied up) before
// resampling. One instance per consumer; not thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

class AudioBufferConverter {
 public:
  // Failures carry no user-visible text; callers drop the buffer.
  enum class Error { conversionFailed, failedToCreateConverter, failedToCreateConversionBuffer };

  struct Result {
    std::shared_ptr<const AudioPCMBuffer> buffer;  // null on failure
    std::optional<Error> error;
    std::string detail;  // the resampler's own message, when it gave one
    bool ok() const { return buffer != nullptr; }
  };

  AudioBufferConverter();
  ~AudioBufferConverter();
  AudioBufferConverter(const AudioBufferConverter&) = delete;
  AudioBufferConverter& operator=(const AudioBufferConverter&) = delete;

  // A buffer already in `target` comes back as the very same buffer.
  [[nodiscard]] Result convert(const std::shared_ptr<const AudioPCMBuffer>& buffer, const AudioFormat& target);

  // Output frames reserved for `frames` input frames: the rate ratio times
  // the frames, rounded up (4096 frames from 48 kHz to 16 kHz: 1366).
  static std::uint32_t outputCapacity(double inputRate, double outputRate, std::uint32_t frames);

  // Whether a resampler is cached, and how many were made so far.
  bool hasConverter() const { return converter_ != nullptr; }
  std::size_t convertersMade() const { return convertersMade_; }

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  std::size_t convertersMade_ = 0;
};

}  // namespace mivela
