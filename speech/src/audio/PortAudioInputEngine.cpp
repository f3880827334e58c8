/*
 * Captures from a PortAudio input device and delivers the buffers to the installed tap. start()
 * finds the device, opens a blocking stream and launches a thread that reads fixed-size buffers
 * until running is cleared or a read fails. The stream belongs to that thread while it runs, so
 * stop() clears the flag and joins before it closes the stream. If capture ends by itself, the
 * thread and stream remain to be released by the next stop() or start().
 */
#include "mivela/speech/PortAudioInputEngine.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "PortAudioSetup.h"
#include "TapSlot.h"
#include "mivela/platform/Log.h"

namespace mivela {

struct PortAudioInputEngine::Impl {
  PortAudioInputEngineOptions options;
  PaError initError = paNoError;
  TapSlot tap;
  PaStream* stream = nullptr;
  AudioFormat streamFormat;
  std::atomic<bool> running{false};
  std::thread thread;

  // The default input device if no name is set, else the first device with exactly that name and
  // at least one input channel. An output-only device of the same name is passed over.
  PaDeviceIndex device() const {
    if (initError != paNoError) return paNoDevice;
    if (options.deviceName.empty()) return Pa_GetDefaultInputDevice();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info && info->maxInputChannels > 0 && options.deviceName == info->name) return i;
    }
    return paNoDevice;
  }

  void capture(std::uint32_t frames) {
    const Logger log("SpeechRecorder");
    std::int64_t sampleTime = 0;
    while (running.load()) {
      auto buffer = AudioPCMBuffer::make(streamFormat, frames);
      if (!buffer) break;
      // Blocks until the buffer is full, so a cleared running flag is noticed after the current
      // read.
      const PaError error = Pa_ReadStream(stream, buffer->samples(), frames);
      // An overflow lost earlier frames; the frames read now are still good.
      if (error != paNoError && error != paInputOverflowed) {
        log.error(std::string("[SpeechRecorder] capture ended: ") + Pa_GetErrorText(error));
        break;
      }
      buffer->setFrameLength(frames);
      // The position is that of the buffer's first frame, 0, 1024, 2048 for buffers of 1024, and
      // does not count frames lost to an overflow. The stream time is taken after the read, once
      // the last frame has arrived.
      const AudioTime time{sampleTime, Pa_GetStreamTime(stream)};
      sampleTime += frames;
      tap.deliver(buffer, time);
    }
    // Makes isRunning() report a capture that failed, and lets start() go past its early return.
    running = false;
  }
};

PortAudioInputEngine::PortAudioInputEngine(PortAudioInputEngineOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->initError = initializePortAudio();
}

PortAudioInputEngine::~PortAudioInputEngine() {
  stop();
  // Comes after stop(), as the stream must be closed before PortAudio is shut down, and only
  // balances a successful initialisation.
  if (impl_->initError == paNoError) Pa_Terminate();
}

AudioFormat PortAudioInputEngine::inputFormat() {
  const PaDeviceIndex device = impl_->device();
  if (device == paNoDevice) return {};
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  if (!info || info->maxInputChannels <= 0) return {};
  // Takes at most two channels: a device with 8 gives 2, a mono one gives 1.
  return AudioFormat{info->defaultSampleRate, static_cast<std::uint32_t>(std::min(info->maxInputChannels, 2))};
}

bool PortAudioInputEngine::installTap(std::uint32_t bufferSize, const AudioFormat&, TapBlock block) {
  return impl_->tap.install(bufferSize, std::move(block));
}

void PortAudioInputEngine::removeTap() { impl_->tap.remove(); }

std::optional<AudioEngineError> PortAudioInputEngine::start() {
  if (impl_->running.load()) return std::nullopt;
  stop();  // releases a stream whose capture ended by itself
  if (impl_->initError != paNoError) return AudioEngineError{impl_->initError, Pa_GetErrorText(impl_->initError)};
  const PaDeviceIndex device = impl_->device();
  const AudioFormat format = inputFormat();
  // A valid format also means that inputFormat() got the device's info, which is used without a
  // null check below.
  if (device == paNoDevice || !format.isValid()) {
    return AudioEngineError{paDeviceUnavailable, impl_->options.deviceName.empty()
                                                     ? "no audio input device"
                                                     : "no audio input device named " + impl_->options.deviceName};
  }
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters input{};
  input.device = device;
  input.channelCount = static_cast<int>(format.channelCount);
  input.sampleFormat = paFloat32;
  input.suggestedLatency = info->defaultLowInputLatency;
  // Used both for the stream and for each read, so a tap installed later with another size takes
  // effect at the next start.
  const std::uint32_t frames = impl_->tap.bufferSize();
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(&stream, &input, nullptr, format.sampleRate, frames, paClipOff, nullptr, nullptr);
  if (error == paNoError) {
    error = Pa_StartStream(stream);
    if (error != paNoError) Pa_CloseStream(stream);
  }
  if (error != paNoError) return AudioEngineError{error, Pa_GetErrorText(error)};
  impl_->stream = stream;
  impl_->streamFormat = format;
  // Set before the thread starts, because capture() would otherwise find it false and end at once;
  // the stream and its format must be in place by then too.
  impl_->running = true;
  impl_->thread = std::thread([impl = impl_.get(), frames] { impl->capture(frames); });
  return std::nullopt;
}

void PortAudioInputEngine::stop() {
  impl_->running = false;
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->stream) {
    Pa_AbortStream(impl_->stream);
    Pa_CloseStream(impl_->stream);
    impl_->stream = nullptr;
  }
}

bool PortAudioInputEngine::isRunning() const { return impl_->running.load(); }

}  // namespace mivela
