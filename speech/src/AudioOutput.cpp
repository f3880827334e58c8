/*
 * Gives playback code two sinks for float samples: one writes to the default device through a
 * blocking PortAudio stream, the other only counts frames. A caller opens a sink with a format,
 * writes to it, then closes it; a failed open returns its error text. The factory at the end
 * chooses the sink.
 */
#include "mivela/speech/AudioOutput.h"

#include <portaudio.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace mivela {

struct NullAudioOutput::State {
  // Atomic, so writes count without the mutex, which guards only the format. Reopening does not
  // reset the count.
  std::atomic<std::uint64_t> frames{0};
  std::mutex mutex;
  AudioFormat format;
};

NullAudioOutput::NullAudioOutput() : state_(std::make_shared<State>()) {}

std::optional<std::string> NullAudioOutput::open(const AudioFormat& format) {
  if (!format.isValid()) return "invalid audio format";
  std::lock_guard lock(state_->mutex);
  state_->format = format;
  return std::nullopt;
}

bool NullAudioOutput::write(const float*, std::uint32_t frames) {
  state_->frames += frames;
  return true;
}

void NullAudioOutput::close(bool) {}

std::uint64_t NullAudioOutput::framesWritten() const { return state_->frames.load(); }

AudioFormat NullAudioOutput::lastFormat() const {
  std::lock_guard lock(state_->mutex);
  return state_->format;
}

PortAudioOutput::PortAudioOutput() : initError_(Pa_Initialize()) {}

PortAudioOutput::~PortAudioOutput() {
  close(true);
  // PortAudio wants one terminate per successful initialize, so a failed one is not paired.
  if (initError_ == paNoError) Pa_Terminate();
}

bool PortAudioOutput::hasOutputDevice() {
  // PortAudio counts nested initializations, so this probe leaves an output already in use
  // running.
  if (Pa_Initialize() != paNoError) return false;
  const bool found = Pa_GetDefaultOutputDevice() != paNoDevice;
  Pa_Terminate();
  return found;
}

std::optional<std::string> PortAudioOutput::open(const AudioFormat& format) {
  if (initError_ != paNoError) return Pa_GetErrorText(initError_);
  if (!format.isValid()) return "invalid audio format";
  close(true);
  PaStream* stream = nullptr;
  // Zero input channels make it output only; the null callback selects blocking writes.
  PaError error = Pa_OpenDefaultStream(&stream, 0, static_cast<int>(format.channelCount), paFloat32,
                                       format.sampleRate, paFramesPerBufferUnspecified, nullptr, nullptr);
  if (error == paNoError) {
    error = Pa_StartStream(stream);
    if (error != paNoError) Pa_CloseStream(stream);
  }
  if (error != paNoError) return Pa_GetErrorText(error);
  // Set only once the stream runs, so after a failed open write() returns false.
  stream_ = stream;
  return std::nullopt;
}

bool PortAudioOutput::write(const float* samples, std::uint32_t frames) {
  if (!stream_) return false;
  const PaError error = Pa_WriteStream(static_cast<PaStream*>(stream_), samples, frames);
  // An underflow reports a gap before this write; these samples were still taken.
  return error == paNoError || error == paOutputUnderflowed;
}

void PortAudioOutput::close(bool discard) {
  if (!stream_) return;
  auto* stream = static_cast<PaStream*>(stream_);
  // Abort drops what is still buffered; stop waits until it has played.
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
  if ((choice && std::string_view(choice) == "null") || !PortAudioOutput::hasOutputDevice()) {
    return std::make_shared<NullAudioOutput>();
  }
  return std::make_shared<PortAudioOutput>();
}

}  // namespace mivela
