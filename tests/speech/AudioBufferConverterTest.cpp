/*
 * Checks how AudioBufferConverter brings microphone buffers to a target format: passing matching
 * ones through, resampling, and mixing channels down. The tests feed generated sine tones to
 * convert() and look at the returned buffer, its error, and the hasConverter() and
 * convertersMade() state. That state lives in the converter between calls, so the streaming test
 * sends consecutive pieces of one tone through a single object.
 */
#include "mivela/speech/AudioBufferConverter.h"

#include <gtest/gtest.h>

#include "AudioFixtures.h"

namespace mivela {
namespace {

const AudioFormat kStereo48k{48000, 2};
const AudioFormat kMono16k{16000, 1};

TEST(AudioBufferConverter, BufferInTheTargetFormatComesBackUnchanged) {
  AudioBufferConverter converter;
  const std::shared_ptr<const AudioPCMBuffer> buffer = test::toneBuffer(kMono16k, 4096);
  const auto result = converter.convert(buffer, kMono16k);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.buffer, buffer);
  EXPECT_FALSE(converter.hasConverter());
}

TEST(AudioBufferConverter, CapacityFollowsTheRateRatioRoundedUp) {
  struct Case {
    double in, out;
    std::uint32_t frames, capacity;
  };
  // The first case gives 4096 * 16000 / 48000 = 1365.33, so 1366 frames; the second gives 1486.08,
  // so 1487. 4800 frames divide exactly into 1600 and must not gain an extra frame.
  for (const Case c : {Case{48000, 16000, 4096, 1366}, Case{44100, 16000, 4096, 1487}, Case{48000, 16000, 4800, 1600},
                       Case{16000, 48000, 100, 300}, Case{16000, 16000, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + ", " + std::to_string(c.frames));
    EXPECT_EQ(AudioBufferConverter::outputCapacity(c.in, c.out, c.frames), c.capacity);
  }
}

TEST(AudioBufferConverter, ResamplesAStreamAndKeepsItsResamplerPerFormatPair) {
  AudioBufferConverter converter;
  std::uint32_t total = 0;
  std::vector<float> output;
  for (int i = 0; i < 10; ++i) {
    // Starting each piece at frame i * 4096 keeps the sine's phase continuous; restarting at 0
    // would put jumps at the seams.
    const auto result = converter.convert(test::toneBuffer(kStereo48k, 4096, 440, i * 4096), kMono16k);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.buffer->format(), kMono16k);
    EXPECT_EQ(result.buffer->frameCapacity(), 1366u);
    EXPECT_LE(result.buffer->frameLength(), 1366u);
    total += result.buffer->frameLength();
    output.insert(output.end(), result.buffer->samples(), result.buffer->samples() + result.buffer->frameLength());
  }
  EXPECT_EQ(converter.convertersMade(), 1u);
  // The resampler holds back its filter delay (well under 0.1 s), nothing more.
  EXPECT_LE(total, 40960u / 3 + 1);
  // 40960 / 3 is 13653 in integer arithmetic, so the total must lie in 12054 to 13654; 1600 frames
  // are 0.1 s at 16 kHz.
  EXPECT_GT(total, 40960u / 3 - 1600);
  // Still a 440 Hz tone: about 440 zero crossings in the last half second.
  int crossings = 0;
  // A sine crosses zero twice a period, so 440 Hz gives 880 crossings a second and 440 in these
  // 8000 samples.
  for (std::size_t i = output.size() - 8000; i < output.size(); ++i) crossings += (output[i - 1] < 0) != (output[i] < 0);
  EXPECT_NEAR(crossings, 440, 6);

  // Another microphone format makes a new resampler.
  ASSERT_TRUE(converter.convert(test::toneBuffer(AudioFormat{44100, 1}, 4096), kMono16k).ok());
  EXPECT_EQ(converter.convertersMade(), 2u);
}

TEST(AudioBufferConverter, MixesChannelsDownByAveraging) {
  AudioBufferConverter converter;
  float peak = 0;
  for (int i = 0; i < 4; ++i) {
    // Right channel is the left one inverted: the average is silence.
    auto buffer = test::toneBuffer(AudioFormat{16000, 2}, 4096, 440, i * 4096);
    // Samples are interleaved, so frame f has left at f * 2 and right at f * 2 + 1.
    for (std::uint32_t f = 0; f < 4096; ++f) buffer->samples()[f * 2 + 1] = -buffer->samples()[f * 2];
    const auto result = converter.convert(buffer, kMono16k);
    ASSERT_TRUE(result.ok());
    for (std::uint32_t f = 0; f < result.buffer->frameLength(); ++f) peak = std::max(peak, std::abs(result.buffer->samples()[f]));
  }
  EXPECT_LT(peak, 1e-4f);
}

TEST(AudioBufferConverter, ATargetItCannotReachFailsWithoutAConverter) {
  AudioBufferConverter converter;
  const auto result = converter.convert(test::toneBuffer(kStereo48k, 16), AudioFormat{0, 1});
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, AudioBufferConverter::Error::failedToCreateConverter);
  EXPECT_FALSE(converter.hasConverter());
}

}  // namespace
}  // namespace mivela
