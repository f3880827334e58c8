#include "mivela/speech/AudioBufferConverter.h"

#include <soxr.h>

#include <cmath>
#include <vector>

namespace mivela {

struct AudioBufferConverter::Converter {
  AudioFormat input;
  AudioFormat output;
  soxr_t soxr = nullptr;
  std::vector<float> mixed;  // the input brought to the output's channel count

  ~Converter() {
    if (soxr) soxr_delete(soxr);
  }

  static std::unique_ptr<Converter> make(const AudioFormat& input, const AudioFormat& output) {
    if (!input.isValid() || !output.isValid()) return nullptr;
    auto converter = std::make_unique<Converter>();
    converter->input = input;
    converter->output = output;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    converter->soxr = soxr_create(input.sampleRate, output.sampleRate, output.channelCount, &error, &io, &quality,
                                  nullptr);
    if (error || !converter->soxr) return nullptr;
    return converter;
  }

  // Averages the input channels down to one, or copies input channels round
  // robin into the output's channels.
  const float* mix(const AudioPCMBuffer& buffer) {
    const std::uint32_t in = input.channelCount;
    const std::uint32_t out = output.channelCount;
    const std::uint32_t frames = buffer.frameLength();
    if (in == out) return buffer.samples();
    mixed.assign(static_cast<std::size_t>(frames) * out, 0.0f);
    const float* source = buffer.samples();
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
      const float* from = source + static_cast<std::size_t>(frame) * in;
      float* to = mixed.data() + static_cast<std::size_t>(frame) * out;
      if (out == 1) {
        float sum = 0;
        for (std::uint32_t c = 0; c < in; ++c) sum += from[c];
        to[0] = sum / static_cast<float>(in);
      } else {
        for (std::uint32_t c = 0; c < out; ++c) to[c] = from[c % in];
      }
    }
    return mixed.data();
  }
};

AudioBufferConverter::AudioBufferConverter() = default;
AudioBufferConverter::~AudioBufferConverter() = default;

std::uint32_t AudioBufferConverter::outputCapacity(double inputRate, double outputRate, std::uint32_t frames) {
  // Multiplying before dividing keeps whole-number results exact (4800 frames
  // from 48 kHz are 1600 at 16 kHz, not 1600.0000001 rounded up).
  return static_cast<std::uint32_t>(std::ceil(outputRate * static_cast<double>(frames) / inputRate));
}

AudioBufferConverter::Result AudioBufferConverter::convert(const std::shared_ptr<const AudioPCMBuffer>& buffer,
                                                           const AudioFormat& target) {
  if (!buffer) return Result{nullptr, Error::conversionFailed, "no buffer"};
  if (buffer->format() == target) return Result{buffer, std::nullopt, {}};

  if (!converter_ || converter_->input != buffer->format() || converter_->output != target) {
    converter_ = Converter::make(buffer->format(), target);
    if (converter_) ++convertersMade_;
  }
  if (!converter_) return Result{nullptr, Error::failedToCreateConverter, {}};

  // The capacity follows the rate ratio. The resampler is a streaming filter
  // with a delay of its own, so its first outputs are shorter than this (the
  // missing frames come out with later buffers); the rule only sizes the
  // buffer, and the frame length tells what was produced.
  const std::uint32_t capacity =
      outputCapacity(converter_->input.sampleRate, converter_->output.sampleRate, buffer->frameLength());
  auto output = AudioPCMBuffer::make(target, capacity);
  if (!output) return Result{nullptr, Error::failedToCreateConversionBuffer, {}};

  const float* input = converter_->mix(*buffer);
  std::size_t consumed = 0;
  std::size_t produced = 0;
  const soxr_error_t error =
      soxr_process(converter_->soxr, input, buffer->frameLength(), &consumed, output->samples(), capacity, &produced);
  if (error) return Result{nullptr, Error::conversionFailed, error};
  output->setFrameLength(static_cast<std::uint32_t>(produced));
  return Result{std::move(output), std::nullopt, {}};
}

}  // namespace mivela
