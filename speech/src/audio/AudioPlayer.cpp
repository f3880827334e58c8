/*
 * Decodes a sound held in memory with libsndfile and plays it on a thread of its own. make() opens
 * the bytes through the virtual file functions and picks the output; play() rewinds, opens the
 * output and starts run(), which moves chunks from the decoder to the output until the end, an
 * error or a stop. The decoder and the output are shared by successive plays, so play() first
 * stops and joins the previous thread. The finish or error callback runs on the playing thread,
 * and a stopped play calls neither.
 */
#include "mivela/speech/AudioPlayer.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace mivela {
namespace {

// libsndfile reads the sound straight from memory through these.
struct MemoryFile {
  std::string bytes;
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(file->bytes.size());
  sf_count_t target = offset;
  if (whence == SEEK_CUR) target = file->position + offset;
  if (whence == SEEK_END) target = size + offset;
  // Keeps the position within 0 and the size, so memoryRead() never sees a negative remainder. In
  // 100 bytes, SEEK_END with -10 gives 90, and with +1 it fails.
  if (target < 0 || target > size) return -1;
  file->position = target;
  return target;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user) {
  auto* file = static_cast<MemoryFile*>(user);
  const sf_count_t available = static_cast<sf_count_t>(file->bytes.size()) - file->position;
  const sf_count_t taken = std::clamp<sf_count_t>(count, 0, available);
  std::memcpy(destination, file->bytes.data() + file->position, static_cast<std::size_t>(taken));
  file->position += taken;
  return taken;
}

// The sound is opened for reading only; the table just needs an entry here.
sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

SF_VIRTUAL_IO memoryIO{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};

}  // namespace

struct AudioPlayer::Impl {
  // The open file keeps a pointer to this member, so the Impl must stay at one address, which its
  // unique_ptr ensures.
  MemoryFile memory;
  SNDFILE* file = nullptr;
  SF_INFO info{};
  AudioFormat format;
  std::shared_ptr<AudioOutput> output;
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> playing{false};
  std::function<void(bool)> onFinished;
  std::function<void(const std::string&)> onDecodeError;

  ~Impl() {
    if (file) sf_close(file);
  }

  void run() {
    constexpr sf_count_t kChunkFrames = 2048;
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * format.channelCount);
    bool ok = true;
    std::string decodeError;
    // A stop is noticed between chunks, so stop() may wait for a write in progress to return.
    while (!stopRequested.load()) {
      const sf_count_t read = sf_readf_float(file, chunk.data(), kChunkFrames);
      // Zero frames means either the end of the sound or a decoding failure; sf_error() tells them
      // apart.
      if (read <= 0) {
        if (sf_error(file) != SF_ERR_NO_ERROR) decodeError = sf_strerror(file);
        break;
      }
      if (!output->write(chunk.data(), static_cast<std::uint32_t>(read))) {
        ok = false;
        break;
      }
    }
    // Read once so that discarding the queued sound and skipping the callbacks rest on the same
    // answer. A stop that comes later still lets the callback run.
    const bool stopped = stopRequested.load();
    output->close(stopped);
    // Cleared before the callbacks, so isPlaying() is already false inside them.
    playing = false;
    if (stopped) return;
    if (!decodeError.empty()) {
      if (onDecodeError) onDecodeError(decodeError);
    } else if (onFinished) {
      // The argument is false when the output refused a write and true when the sound reached its
      // end.
      onFinished(ok);
    }
  }

  void join() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // stopped from its own callback: it ends right after
    } else {
      thread.join();
    }
  }
};

AudioPlayer::AudioPlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioPlayer::~AudioPlayer() { stop(); }

std::unique_ptr<AudioPlayer> AudioPlayer::make(std::string bytes, std::string& error,
                                               std::shared_ptr<AudioOutput> output) {
  auto impl = std::make_unique<Impl>();
  impl->memory.bytes = std::move(bytes);
  impl->file = sf_open_virtual(&memoryIO, SFM_READ, &impl->info, &impl->memory);
  if (!impl->file) {
    // With no file to ask, the null argument fetches the error of the failed open.
    error = sf_strerror(nullptr);
    return nullptr;
  }
  impl->format = AudioFormat{static_cast<double>(impl->info.samplerate), static_cast<std::uint32_t>(impl->info.channels)};
  if (!impl->format.isValid()) {
    error = "the sound has no samples per second or no channels";
    return nullptr;
  }
  impl->output = output ? std::move(output) : AudioOutput::makeDefault();
  return std::unique_ptr<AudioPlayer>(new AudioPlayer(std::move(impl)));
}

bool AudioPlayer::play() {
  // Besides ending a running play, this joins a thread that finished by itself; assigning to a
  // std::thread that is still joinable would end the program.
  stop();
  if (sf_seek(impl_->file, 0, SEEK_SET) < 0) return false;
  // open() returns an error text, so a value here means failure.
  if (impl_->output->open(impl_->format)) return false;
  impl_->stopRequested = false;
  impl_->playing = true;
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
  return true;
}

void AudioPlayer::stop() {
  impl_->stopRequested = true;
  impl_->join();
  impl_->playing = false;
}

bool AudioPlayer::isPlaying() const { return impl_->playing.load(); }

const AudioFormat& AudioPlayer::format() const { return impl_->format; }

// In seconds: 88200 frames at 44100 Hz give 2.0.
double AudioPlayer::duration() const {
  return static_cast<double>(impl_->info.frames) / impl_->format.sampleRate;
}

void AudioPlayer::setOnFinished(std::function<void(bool)> callback) { impl_->onFinished = std::move(callback); }

void AudioPlayer::setOnDecodeError(std::function<void(const std::string&)> callback) {
  impl_->onDecodeError = std::move(callback);
}

}  // namespace mivela
