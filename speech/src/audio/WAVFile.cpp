/*
 * Builds the header field by field in file order; wrap() and fromSamples() put the sample bytes
 * behind it.
 */
#include "WAVFile.h"

namespace mivela {
namespace {

void appendLE(std::string& out, std::uint32_t value, int bytes) {
  // Lowest byte first: 16000 (0x3E80) in four bytes becomes 80 3E 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string WAVFile::header(std::uint32_t dataByteCount, std::uint32_t sampleRate) {
  constexpr std::uint32_t channels = 1;
  constexpr std::uint32_t bitsPerSample = 16;
  constexpr std::uint32_t blockAlign = channels * bitsPerSample / 8;
  std::string out;
  out.reserve(kHeaderSize);
  out += "RIFF";
  // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
  // data: 32000 data bytes give 32036.
  appendLE(out, 36 + dataByteCount, 4);
  out += "WAVE";
  out += "fmt ";
  appendLE(out, 16, 4);  // size of the format chunk
  appendLE(out, 1, 2);   // linear PCM
  appendLE(out, channels, 2);
  appendLE(out, sampleRate, 4);
  appendLE(out, sampleRate * blockAlign, 4);  // bytes per second
  appendLE(out, blockAlign, 2);
  appendLE(out, bitsPerSample, 2);
  out += "data";
  appendLE(out, dataByteCount, 4);
  return out;
}

std::string WAVFile::wrap(std::string_view pcm, std::uint32_t sampleRate) {
  std::string out = header(static_cast<std::uint32_t>(pcm.size()), sampleRate);
  out.append(pcm);
  return out;
}

std::string WAVFile::fromSamples(std::span<const std::int16_t> samples, std::uint32_t sampleRate) {
  std::string out = header(static_cast<std::uint32_t>(samples.size() * 2), sampleRate);
  out.reserve(kHeaderSize + samples.size() * 2);
  // The unsigned cast keeps the bit pattern: -2 becomes 0xFFFE and is written FE FF.
  for (const std::int16_t sample : samples) appendLE(out, static_cast<std::uint16_t>(sample), 2);
  return out;
}

}  // namespace mivela
