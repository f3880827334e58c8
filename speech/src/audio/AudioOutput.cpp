/*
 * Plays float samples through PortAudio, or through a null output that only keeps time. Both
 * follow the same cycle: open() with a format, write() repeatedly, then close(), which either
 * drops or plays out what is still queued. The null output works out from the opening time and the
 * frame count when a device would have played each frame, and sleeps accordingly. makeDefault()
 * chooses between the two from the environment and the presence of an output device.
 */
#include "mivela/speech/AudioOutput.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "PortAudioSetup.h"
#include "mivela/platform/Log.h"

namespace mivela {

struct NullAudioOutput::State {
  // Counts frames over all streams, while streamFrames below starts again at each open().
  std::atomic<std::uint64_t> frames{0};
  std::mutex mutex;
  AudioFormat format;
  // The stream being "played": when it opened and how many frames it holds.
  std::chrono::steady_clock::time_point opened;
  std::uint64_t streamFrames = 0;
};

NullAudioOutput::NullAudioOutput(Pace pace) : pace_(pace), state_(std::make_shared<State>()) {}

// Returns nothing on success and the error text on failure.
std::optional<std::string> NullAudioOutput::open(const AudioFormat& format) {
  if (!format.isValid()) return "invalid audio format";
  std::lock_guard lock(state_->mutex);
  state_->format = format;
  state_->opened = std::chrono::steady_clock::now();
  state_->streamFrames = 0;
  return std::nullopt;
}

std::chrono::steady_clock::time_point NullAudioOutput::playedAt(std::uint64_t frames) const {
  std::lock_guard lock(state_->mutex);
  const std::chrono::duration<double> offset(static_cast<double>(frames) / state_->format.sampleRate);
  return state_->opened + std::chrono::duration_cast<std::chrono::steady_clock::duration>(offset);
}

// Like a device, the output takes frames up to its buffer ahead of what has
// played and then blocks until the earlier ones have been heard.
bool NullAudioOutput::write(const float*, std::uint32_t frames) {
  state_->frames += frames;
  std::uint64_t queued = 0;
  double bufferFrames = 0;
  {
    std::lock_guard lock(state_->mutex);
    state_->streamFrames += frames;
    queued = state_->streamFrames;
    bufferFrames = state_->format.sampleRate * std::chrono::duration<double>(kBuffer).count();
  }
  // If the buffer is worth 4800 frames at 48000 Hz and 9600 are now queued, the call sleeps until
  // 4800 have played, 0.1 s after opening. Up to 4800 queued frames it returns at once.
  if (pace_ == Pace::realTime && static_cast<double>(queued) > bufferFrames) {
    std::this_thread::sleep_until(playedAt(queued - static_cast<std::uint64_t>(bufferFrames)));
  }
  return true;
}

void NullAudioOutput::close(bool discard) {
  if (discard || pace_ != Pace::realTime) return;
  std::uint64_t queued = 0;
  {
    std::lock_guard lock(state_->mutex);
    queued = state_->streamFrames;
  }
  std::this_thread::sleep_until(playedAt(queued));  // what was written plays out
}

std::uint64_t NullAudioOutput::framesWritten() const { return state_->frames.load(); }

AudioFormat NullAudioOutput::lastFormat() const {
  std::lock_guard lock(state_->mutex);
  return state_->format;
}

PortAudioOutput::PortAudioOutput() : initError_(initializePortAudio()) {}

PortAudioOutput::~PortAudioOutput() {
  close(true);
  // PortAudio counts its initialisations, so only a successful one is paired with Pa_Terminate(),
  // and only after the stream is closed.
  if (initError_ == paNoError) Pa_Terminate();
}

bool PortAudioOutput::hasOutputDevice() {
  // This check holds its own initialisation for its duration, so it works before any output object
  // exists.
  if (initializePortAudio() != paNoError) return false;
  const bool found = Pa_GetDefaultOutputDevice() != paNoDevice;
  Pa_Terminate();
  return found;
}

std::optional<std::string> PortAudioOutput::open(const AudioFormat& format) {
  if (initError_ != paNoError) return Pa_GetErrorText(initError_);
  if (!format.isValid()) return "invalid audio format";
  // A second open() replaces the earlier stream and drops what it had queued.
  close(true);
  PaStream* stream = nullptr;
  // With no callback given, the stream uses blocking writes, and so write() paces its caller.
  PaError error = Pa_OpenDefaultStream(&stream, 0, static_cast<int>(format.channelCount), paFloat32,
                                       format.sampleRate, paFramesPerBufferUnspecified, nullptr, nullptr);
  if (error == paNoError) {
    error = Pa_StartStream(stream);
    // A stream that opened but did not start must still be closed here, as stream_ does not own it
    // yet.
    if (error != paNoError) Pa_CloseStream(stream);
  }
  if (error != paNoError) return Pa_GetErrorText(error);
  stream_ = stream;
  return std::nullopt;
}

bool PortAudioOutput::write(const float* samples, std::uint32_t frames) {
  if (!stream_) return false;
  const PaError error = Pa_WriteStream(static_cast<PaStream*>(stream_), samples, frames);
  // An underflow means a gap was heard before these frames; they were still accepted, so playback
  // goes on.
  return error == paNoError || error == paOutputUnderflowed;
}

void PortAudioOutput::close(bool discard) {
  if (!stream_) return;
  auto* stream = static_cast<PaStream*>(stream_);
  // Aborting drops the queued sound, while stopping waits until it has been played.
  if (discard) {
    Pa_AbortStream(stream);
  } else {
    Pa_StopStream(stream);
  }
  Pa_CloseStream(stream);
  stream_ = nullptr;
}

std::shared_ptr<AudioOutput> AudioOutput::makeDefault() {
  const char* choice = std::getenv("MIVELA_AUDIO_OUTPUT");
  const bool chosen = choice && std::string_view(choice) == "null";
  if (chosen || !PortAudioOutput::hasOutputDevice()) {
    // The reason is logged once per process, however many outputs are made.
    static std::once_flag told;
    std::call_once(told, [chosen] {
      Logger("Audio").info(chosen ? "[Audio] Sound plays into the null output in real time ($MIVELA_AUDIO_OUTPUT)"
                                  : "[Audio] No sound output device: sound plays into the null output in real time");
    });
    return std::make_shared<NullAudioOutput>();
  }
  return std::make_shared<PortAudioOutput>();
}

}  // namespace mivela
