/*
 * Drives a SpeechRecorder from three kinds of source and checks what reaches the stream its
 * start() returns. A ramp file gives frame-exact content, a hand-fed engine covers muting,
 * pausing, restarts and failed starts, and PortAudio is asked for a device that does not exist.
 * With the hand-fed engine everything runs on the test's thread: capture() calls the tap that the
 * recorder installed, and markers() then reads what the recorder let through. Capturing before
 * start() has no effect, because the engine passes a buffer on only while it runs and has a tap.
 */
#include "SpeechRecorder.h"

#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "mivela/speech/FileCaptureSource.h"
#include "mivela/speech/PortAudioInputEngine.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// Stands in for microphone hardware: the test hands buffers to the tap by
// hand, and the first start can be made to fail.
class HandFedInputEngine final : public AudioInputEngine {
 public:
  AudioFormat inputFormat() override { return AudioFormat{16000, 1}; }
  bool installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) override {
    // Refusing a second tap makes a restart depend on removeTap() having run first; a tap left
    // behind by a failed or replaced start shows up as a failure here.
    if (tap_) return false;
    tapBufferSize = bufferSize;
    tap_ = std::move(block);
    return true;
  }
  void removeTap() override { tap_ = nullptr; }
  void prepare() override {}
  std::optional<AudioEngineError> start() override {
    if (failNextStart) {
      // Cleared before returning, so exactly one start fails and the retry on the same engine can
      // succeed.
      failNextStart = false;
      return AudioEngineError{-10851, "device went away"};
    }
    running_ = true;
    return std::nullopt;
  }
  void stop() override { running_ = false; }
  void reset() override {}
  bool isRunning() const override { return running_; }

  // Captures one buffer whose first sample is `marker`.
  void capture(float marker) {
    auto buffer = AudioPCMBuffer::make(inputFormat(), 4);
    buffer->samples()[0] = marker;
    buffer->setFrameLength(4);
    // Nothing is queued for later: a buffer captured while stopped or untapped is lost. The marker
    // doubles as the sample time, so marker 3 arrives with sample time 3.
    if (running_ && tap_) tap_(buffer, AudioTime{static_cast<std::int64_t>(marker), 0});
  }
  bool hasTap() const { return tap_ != nullptr; }

  bool failNextStart = false;
  std::uint32_t tapBufferSize = 0;

 private:
  TapBlock tap_;
  bool running_ = false;
};

std::vector<float> markers(AudioDataStream& stream) {
  std::vector<float> seen;
  for (const auto& data : stream.takeAvailable()) seen.push_back(data.buffer->samples()[0]);
  return seen;
}

TEST(SpeechRecorder, FileSourceDeliversTheFileInOrderIn4096FrameBuffers) {
  test::TempDir dir;
  test::writeRampWav(dir / "ramp.wav", 10000, 16000);
  auto source = std::make_shared<FileCaptureSource>(FileCaptureSourceOptions{.file = dir / "ramp.wav", .realTime = false});
  SpeechRecorder recorder(source);
  auto started = recorder.start();
  ASSERT_TRUE(started.ok());

  std::int64_t expectedFrame = 0;
  // 10,000 frames split into 4096 + 4096 + 1808: the last buffer is short, not padded with
  // silence.
  for (std::uint32_t expectedLength : {4096u, 4096u, 1808u}) {
    auto data = started.stream->next(5s);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->buffer->format(), (AudioFormat{16000, 1}));
    EXPECT_EQ(data->buffer->frameLength(), expectedLength);
    EXPECT_EQ(data->time.sampleTime, expectedFrame);
    for (std::uint32_t i = 0; i < data->buffer->frameLength(); i += 997) {
      // The ramp stores the frame number divided by 32768, so scaling back yields the frame's
      // position in the file. In the third buffer, which starts at frame 8192, index 997 must read
      // 9189; a lost or repeated frame would shift the value.
      EXPECT_EQ(std::lround(data->buffer->samples()[i] * 32768), (expectedFrame + i) % 32768);
    }
    expectedFrame += expectedLength;
  }
  // After the file the source is a quiet microphone: open, nothing more.
  ASSERT_TRUE(source->waitUntilEnd(5s));
  EXPECT_FALSE(started.stream->isFinished());
  EXPECT_EQ(started.stream->pendingCount(), 0u);

  recorder.stop();
  EXPECT_TRUE(started.stream->isFinished());
  // The loop already took the three buffers, so a finished stream gives nothing even with a zero
  // wait.
  EXPECT_FALSE(started.stream->next(0ms));
  EXPECT_FALSE(source->isRunning());
}

TEST(SpeechRecorder, MutedFromTheFirstBufferTheStreamStaysOpenAndEmpty) {
  test::TempDir dir;
  test::writeRampWav(dir / "ramp.wav", 20000, 16000);
  auto source = std::make_shared<FileCaptureSource>(FileCaptureSourceOptions{.file = dir / "ramp.wav", .realTime = false});
  SpeechRecorder recorder(source);
  // Muting before start() leaves no gap in which a first buffer could slip through. Waiting for
  // the file's end below then proves that the empty stream comes from muting, not from reading too
  // early.
  recorder.setMuted(true);
  auto started = recorder.start();
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(source->waitUntilEnd(5s));
  EXPECT_EQ(started.stream->pendingCount(), 0u);
  EXPECT_FALSE(started.stream->isFinished());
}

TEST(SpeechRecorder, MutedAndPausedBuffersAreDroppedNotHeldBack) {
  auto engine = std::make_shared<HandFedInputEngine>();
  SpeechRecorder recorder(engine);
  auto started = recorder.start();
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(engine->tapBufferSize, 4096u);

  engine->capture(1);
  recorder.setMuted(true);
  engine->capture(2);
  recorder.setMuted(false);
  engine->capture(3);
  recorder.setPaused(true);
  engine->capture(4);
  recorder.setPaused(false);
  engine->capture(5);
  // Buffers 2 and 4 arrived while muted or paused. Had they been held back, they would appear here
  // after the recorder was switched on again.
  EXPECT_EQ(markers(*started.stream), (std::vector<float>{1, 3, 5}));
}

TEST(SpeechRecorder, AFailedStartLeavesNoTapAndTheRetryWorks) {
  auto engine = std::make_shared<HandFedInputEngine>();
  engine->failNextStart = true;
  SpeechRecorder recorder(engine);

  auto failed = recorder.start();
  EXPECT_FALSE(failed.ok());
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->code, -10851);
  // A tap left here would make the engine refuse the one that the retry installs.
  EXPECT_FALSE(engine->hasTap());

  auto retried = recorder.start();
  ASSERT_TRUE(retried.ok());
  engine->capture(7);
  EXPECT_EQ(markers(*retried.stream), (std::vector<float>{7}));
}

TEST(SpeechRecorder, ASecondStartReplacesAndEndsTheFirstStream) {
  auto engine = std::make_shared<HandFedInputEngine>();
  SpeechRecorder recorder(engine);
  auto first = recorder.start();
  auto second = recorder.start();
  ASSERT_TRUE(first.ok() && second.ok());
  // The first stream must end, or a reader still waiting on it would never learn that buffers now
  // go to the second.
  EXPECT_TRUE(first.stream->isFinished());
  engine->capture(9);
  EXPECT_TRUE(markers(*first.stream).empty());
  EXPECT_EQ(markers(*second.stream), (std::vector<float>{9}));
}

TEST(SpeechRecorder, StopWithoutStartDoesNothing) {
  auto engine = std::make_shared<HandFedInputEngine>();
  SpeechRecorder recorder(engine);
  recorder.stop();
  recorder.stop();
  EXPECT_FALSE(engine->isRunning());
}

TEST(SpeechRecorder, WithoutAnInputDeviceStartFailsCleanlyEveryTime) {
  auto engine = std::make_shared<PortAudioInputEngine>(PortAudioInputEngineOptions{.deviceName = "mivela-no-such-device"});
  SpeechRecorder recorder(engine);
  EXPECT_FALSE(engine->inputFormat().isValid());
  // The second attempt shows that a failed start leaves nothing behind that changes the next
  // result.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto started = recorder.start();
    EXPECT_FALSE(started.ok());
    ASSERT_TRUE(started.error);
    EXPECT_EQ(started.error->code, -9985);  // paDeviceUnavailable
    EXPECT_NE(started.error->message.find("mivela-no-such-device"), std::string::npos);
    EXPECT_FALSE(engine->isRunning());
  }
  recorder.stop();
}

TEST(SpeechRecorder, AnUnreadableCaptureFileFailsToStart) {
  test::TempDir dir;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // source opens the file.
  std::ofstream(dir / "noise.wav") << "not a sound";
  SpeechRecorder recorder(std::make_shared<FileCaptureSource>(FileCaptureSourceOptions{.file = dir / "noise.wav"}));
  const auto started = recorder.start();
  EXPECT_FALSE(started.ok());
  ASSERT_TRUE(started.error);
  EXPECT_NE(started.error->message.find("noise.wav"), std::string::npos);
}

}  // namespace
}  // namespace mivela
