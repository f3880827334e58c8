#pragma once
// Small sounds for the speech tests: sine tones as buffers and WAV files, and
// a reader for the files the code under test writes.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <vector>

#include "mivela/speech/AudioPCMBuffer.h"
#include "WAVFile.h"

namespace mivela::test {

inline std::shared_ptr<AudioPCMBuffer> toneBuffer(AudioFormat format, std::uint32_t frames, double hertz = 440,
                                                  std::int64_t firstFrame = 0) {
  auto buffer = AudioPCMBuffer::make(format, frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(firstFrame + f) / format.sampleRate;
    for (std::uint32_t c = 0; c < format.channelCount; ++c) {
      buffer->samples()[f * format.channelCount + c] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hertz * t));
    }
  }
  buffer->setFrameLength(frames);
  return buffer;
}

// A mono 16-bit WAV whose sample i holds the value i (wrapping at 32767), so
// the order of what is read back can be checked.
inline void writeRampWav(const std::filesystem::path& file, std::uint32_t frames, std::uint32_t sampleRate) {
  std::vector<std::int16_t> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i) samples[i] = static_cast<std::int16_t>(i % 32768);
  std::ofstream(file, std::ios::binary) << WAVFile::fromSamples(samples, sampleRate);
}

struct DecodedSound {
  SF_INFO info{};
  std::vector<float> samples;
};

inline DecodedSound readSound(const std::filesystem::path& file) {
  DecodedSound sound;
  SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &sound.info);
  if (!handle) return sound;
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  sf_readf_float(handle, sound.samples.data(), sound.info.frames);
  sf_close(handle);
  return sound;
}

}  // namespace mivela::test
