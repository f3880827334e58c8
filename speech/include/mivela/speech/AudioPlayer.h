#pragma once
// Plays one sound held in memory (WAV, MP3, FLAC or Ogg, decoded by
// libsndfile) through an audio output, on a playback thread of its own. Made,
// played and stopped on the owner's thread (the main thread); its two
// callbacks run on the playback thread, so owners post them on.

#include <functional>
#include <memory>
#include <string>

#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

class AudioPlayer {
 public:
  // Reads the sound's header; null, with the decoder's reason in `error`,
  // when the bytes are not a sound it can read. A null `output` means
  // AudioOutput::makeDefault().
  static std::unique_ptr<AudioPlayer> make(std::string bytes, std::string& error,
                                           std::shared_ptr<AudioOutput> output = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Starts from the beginning; false when the output cannot be opened.
  bool play();
  // Ends playback at once. Neither callback is called for a stopped sound.
  void stop();
  bool isPlaying() const;

  const AudioFormat& format() const;
  double duration() const;  // seconds

  // The sound played to its end (true), or the output failed (false).
  void setOnFinished(std::function<void(bool successfully)> callback);
  // The sound broke off while decoding; the reason is fit for a log line.
  void setOnDecodeError(std::function<void(const std::string& error)> callback);

 private:
  struct Impl;
  explicit AudioPlayer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mivela
