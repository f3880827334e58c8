#pragma once
// An audio input that replays a sound file (WAV, or anything libsndfile
// reads) as if it were the microphone: buffers of the tap's size in the
// file's own rate and channel count, in real time or as fast as the consumer
// takes them. After the last frame it stays running and silent, like a quiet
// microphone, until stopped. For tests and for trying dictation without a
// microphone. Used from the owner's thread; see AudioInputEngine.

#include <chrono>
#include <filesystem>
#include <memory>

#include "mivela/speech/AudioInputEngine.h"

namespace mivela {

struct FileCaptureSourceOptions {
  std::filesystem::path file;
  // Paces buffers at the file's sample rate; false delivers them at once.
  bool realTime = true;
};

class FileCaptureSource final : public AudioInputEngine {
 public:
  explicit FileCaptureSource(FileCaptureSourceOptions options);
  ~FileCaptureSource() override;
  FileCaptureSource(const FileCaptureSource&) = delete;
  FileCaptureSource& operator=(const FileCaptureSource&) = delete;

  AudioFormat inputFormat() override;
  bool installTap(std::uint32_t bufferSize, const AudioFormat& format, TapBlock block) override;
  void removeTap() override;
  void prepare() override {}
  std::optional<AudioEngineError> start() override;
  void stop() override;
  void reset() override {}
  bool isRunning() const override;

  // Waits until the last frame of the file has been handed to the tap since
  // the latest start. False on timeout or when not started.
  bool waitUntilEnd(std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivela
