#include "mivela/speech/AudioPlayer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "AudioFixtures.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One second of a 440 Hz tone in the given container, encoded by libsndfile.
std::string encodedTone(const std::filesystem::path& file, int format) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = format;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) return {};
  const auto tone = test::toneBuffer(AudioFormat{48000, 1}, 48000);
  sf_writef_float(out, tone->samples(), 48000);
  sf_close(out);
  return readAll(file);
}

// Carries the callback's report to the test thread, with the mutex guarding both result fields.
// The callback keeps a pointer to this object, so it must stay alive as long as the callback can
// run.
struct Ending {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  bool successfully = false;

  void attach(AudioPlayer& player) {
    player.setOnFinished([this](bool ok) {
      std::lock_guard lock(mutex);
      ++finished;
      successfully = ok;
      changed.notify_all();
    });
  }
  // Testing the count rather than just the wake-up also covers a sound that finished before wait()
  // began. Returns false after 5 s without an ending.
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return finished > 0; });
  }
};

TEST(AudioPlayer, PlaysWavAndMp3IntoTheNullOutput) {
  test::TempDir dir;
  struct Case {
    const char* name;
    int format;
  };
  for (const Case c : {Case{"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                       Case{"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encodedTone(dir / c.name, c.format);
    ASSERT_FALSE(bytes.empty());
    auto output = std::make_shared<NullAudioOutput>();
    std::string error;
    auto player = AudioPlayer::make(bytes, error, output);
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(player->format(), (AudioFormat{48000, 1}));
    Ending ending;
    ending.attach(*player);
    // Taken before play(), so the measured span cannot come out shorter than the playback itself.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(ending.wait());
    // The null output plays in real time: the one-second tone takes a second.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(ending.successfully);
    EXPECT_EQ(ending.finished, 1);
    // MP3 frames carry encoder padding; the tone is all there.
    EXPECT_GE(output->framesWritten(), 48000u);
    EXPECT_LE(output->framesWritten(), 48000u + 4096);
  }
}

TEST(AudioPlayer, GarbageIsADecodeErrorAtCreation) {
  std::string error;
  EXPECT_FALSE(AudioPlayer::make("<html>Not Found</html>", error, std::make_shared<NullAudioOutput>()));
  EXPECT_FALSE(error.empty());
  // Cleared so that the second check cannot pass on the text left by the first failure.
  error.clear();
  EXPECT_FALSE(AudioPlayer::make("", error, std::make_shared<NullAudioOutput>()));
  EXPECT_FALSE(error.empty());
}

TEST(AudioPlayer, AStoppedSoundReportsNothing) {
  // An output that takes its time, as a sound card does.
  class SlowOutput final : public AudioOutput {
   public:
    std::optional<std::string> open(const AudioFormat&) override { return std::nullopt; }
    // Without the sleep the whole sound could be over before stop() is called, and the callback
    // would rightly have fired.
    bool write(const float*, std::uint32_t) override {
      std::this_thread::sleep_for(5ms);
      return true;
    }
    void close(bool) override {}
  };
  // 48000 zero samples at 16000 Hz make three seconds of silence.
  std::vector<std::int16_t> samples(48000);
  std::string error;
  auto player = AudioPlayer::make(WAVFile::fromSamples(samples, 16000), error, std::make_shared<SlowOutput>());
  ASSERT_TRUE(player);
  Ending ending;
  ending.attach(*player);
  ASSERT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  player->stop();
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(ending.finished, 0);
}

}  // namespace
}  // namespace mivela
