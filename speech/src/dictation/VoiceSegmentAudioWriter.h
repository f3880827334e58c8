#pragma once
// Records the microphone audio of a dictation turn as one WAV file per spoken
// segment (16 kHz, mono, 16-bit integers) for cloud speech-to-text. Files are
// named "stt_<session UUID>_<index>.wav" and live in a folder private to the
// user (mode 0700): they hold the user's speech, and the session's end (or
// the next session's start) deletes every one that is left. No operation
// fails towards its caller; failures drop audio. Any thread: one lock guards
// the fields; files are deleted after it is released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mivela/speech/AudioBufferConverter.h"
#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

class VoiceSegmentAudioWriter {
 public:
  static constexpr double kSampleRate = 16000;
  // Segments shorter than this (0.1 s) are not offered for transcription.
  static constexpr std::int64_t kMinimumFrames = 1600;

  // `directory` is created with mode 0700 when missing; an existing one is
  // used only when it is the user's own and closed to others.
  explicit VoiceSegmentAudioWriter(std::filesystem::path directory);
  ~VoiceSegmentAudioWriter();
  VoiceSegmentAudioWriter(const VoiceSegmentAudioWriter&) = delete;
  VoiceSegmentAudioWriter& operator=(const VoiceSegmentAudioWriter&) = delete;

  // "<runtime folder>/VoiceSegments": private to the user, or nothing.
  static std::optional<std::filesystem::path> defaultDirectory();

  // The format in which buffers are written: float, 16 kHz, one channel.
  static AudioFormat processingFormat() { return AudioFormat{kSampleRate, 1}; }

  // Deletes the files left by the previous session and numbers anew under a
  // new session identifier.
  void startSession();
  // Appends a captured buffer in any format, opening the next file first
  // when none is open.
  void append(const std::shared_ptr<const AudioPCMBuffer>& buffer);
  // Closes the current file; its location when it holds at least
  // kMinimumFrames frames. A shorter file stays until the session ends.
  std::optional<std::filesystem::path> finishSegment();
  // Forgets and deletes one file (deleted even when it was never listed).
  void deleteSegment(const std::filesystem::path& location);
  // Closes the current file and deletes every file of the session.
  void endSession();

  // Removes each file, ignoring every failure.
  static void deleteFiles(const std::vector<std::filesystem::path>& locations);

  const std::filesystem::path& directory() const { return directory_; }
  std::string sessionID() const;

 private:
  struct OpenFile;

  bool prepareDirectory() const;
  void closeCurrentLocked();

  const std::filesystem::path directory_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  AudioBufferConverter converter_;
  std::string sessionID_;
  std::int64_t segmentIndex_ = 0;
  std::unique_ptr<OpenFile> currentFile_;
  std::optional<std::filesystem::path> currentURL_;
  std::int64_t currentFrameCount_ = 0;
  std::vector<std::filesystem::path> writtenURLs_;
  bool reportedFolder_ = false;  // the refused folder is logged once a session
};

}  // namespace mivela
