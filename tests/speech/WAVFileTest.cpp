/*
 * Checks WAV data built in memory, first field by field against the header layout, then by reading
 * a written file back through a decoder. The first test wraps zero bytes and looks only at sizes
 * and header; the second looks at the sample values.
 */
#include "WAVFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "AudioFixtures.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

std::uint32_t readLE(const std::string& bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended into the higher
  // bits. Bytes C0 5D give 192 + 93 * 256 = 24000.
  for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  return value;
}

TEST(WAVFile, HeaderDescribes16BitMonoLittleEndian) {
  const std::string wav = WAVFile::wrap(std::string(48000, '\0'), 24000);
  ASSERT_EQ(wav.size(), 48044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 48044 - 8.
  EXPECT_EQ(readLE(wav, 4, 4), 48036u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(readLE(wav, 16, 4), 16u);     // format chunk size
  EXPECT_EQ(readLE(wav, 20, 2), 1u);      // linear PCM
  EXPECT_EQ(readLE(wav, 22, 2), 1u);      // one channel
  EXPECT_EQ(readLE(wav, 24, 4), 24000u);  // sample rate
  EXPECT_EQ(readLE(wav, 28, 4), 48000u);  // bytes per second
  EXPECT_EQ(readLE(wav, 32, 2), 2u);      // block align
  EXPECT_EQ(readLE(wav, 34, 2), 16u);     // bits per sample
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(readLE(wav, 40, 4), 48000u);
}

TEST(WAVFile, SamplesReadBackThroughADecoder) {
  const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 1234};
  const std::string wav = WAVFile::fromSamples(samples, 16000);
  EXPECT_EQ(wav.size(), WAVFile::kHeaderSize + 12);
  // The explicit length is needed because the literal begins with a null byte.
  EXPECT_EQ(wav.substr(44, 4), std::string("\x00\x00\x01\x00", 4));

  test::TempDir dir;
  std::ofstream(dir / "s.wav", std::ios::binary) << wav;
  const auto sound = test::readSound(dir / "s.wav");
  EXPECT_EQ(sound.info.samplerate, 16000);
  EXPECT_EQ(sound.info.channels, 1);
  EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(sound.samples.size(), samples.size());
  // The decoder returns sample / 32768, so -32768 reads as -1.0 and scales back exactly.
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(std::lround(sound.samples[i] * 32768), samples[i]) << i;
}

}  // namespace
}  // namespace mivela
