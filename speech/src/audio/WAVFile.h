#pragma once
// The WAV container that every speech client writes: a 44-byte RIFF/WAVE
// header followed by 16-bit mono linear PCM, all numbers little-endian. Used
// for cloud synthesis audio, the local voice and speech-to-text uploads. Pure
// functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mivela {

struct WAVFile {
  static constexpr std::size_t kHeaderSize = 44;

  // The header for `dataByteCount` bytes of 16-bit mono samples at
  // `sampleRate` samples per second.
  static std::string header(std::uint32_t dataByteCount, std::uint32_t sampleRate);

  // The header followed by `pcm`, which already holds 16-bit little-endian
  // mono samples. An odd trailing byte is kept as it is.
  static std::string wrap(std::string_view pcm, std::uint32_t sampleRate);

  // The header followed by `samples`, written little-endian.
  static std::string fromSamples(std::span<const std::int16_t> samples, std::uint32_t sampleRate);
};

}  // namespace mivela
