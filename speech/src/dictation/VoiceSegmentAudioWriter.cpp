/*
 * Turns microphone buffers into WAV files through libsndfile, one file per segment. append opens a
 * file on the first buffer after a close, converts the samples and writes them, and finishSegment
 * closes the file and hands out its path. startSession and endSession take the list of written
 * paths under the lock and delete those files after releasing it. A failed open or conversion
 * drops that buffer, and the next append tries again.
 */
#include "VoiceSegmentAudioWriter.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "mivela/core/UUID.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/StandardPaths.h"

namespace fs = std::filesystem;

namespace mivela {

// An open segment file; closing it (destruction) finishes its header.
struct VoiceSegmentAudioWriter::OpenFile {
  SNDFILE* file = nullptr;
  ~OpenFile() {
    // sf_close also closes the descriptor, because sf_open_fd was told to take it over.
    if (file) sf_close(file);
  }
};

VoiceSegmentAudioWriter::VoiceSegmentAudioWriter(fs::path directory)
    : directory_(std::move(directory)), sessionID_(UUID::random().uuidString()) {}

// Defined here because unique_ptr needs the complete OpenFile to destroy it. It closes an open
// file but deletes none.
VoiceSegmentAudioWriter::~VoiceSegmentAudioWriter() = default;

std::optional<fs::path> VoiceSegmentAudioWriter::defaultDirectory() {
  auto runtime = StandardPaths::runtimeDirectory();
  if (!runtime) return std::nullopt;
  return *runtime / "VoiceSegments";
}

std::string VoiceSegmentAudioWriter::sessionID() const {
  std::lock_guard lock(mutex_);
  return sessionID_;
}

bool VoiceSegmentAudioWriter::prepareDirectory() const {
  if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow links, so a symlink in the folder's place fails S_ISDIR. Mode 0755 is
  // refused too: 0755 & 077 leaves 055.
  if (::lstat(directory_.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The caller must hold mutex_.
void VoiceSegmentAudioWriter::closeCurrentLocked() {
  currentFile_.reset();
  currentURL_.reset();
  currentFrameCount_ = 0;
}

void VoiceSegmentAudioWriter::startSession() {
  std::vector<fs::path> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(writtenURLs_, {});
    closeCurrentLocked();
    segmentIndex_ = 0;
    sessionID_ = UUID::random().uuidString();
    reportedFolder_ = false;
  }
  deleteFiles(taken);
}

void VoiceSegmentAudioWriter::append(const std::shared_ptr<const AudioPCMBuffer>& buffer) {
  std::lock_guard lock(mutex_);
  if (!currentFile_) {
    if (!prepareDirectory()) {
      // exchange returns the old flag, so only the first refusal logs until startSession clears
      // it.
      if (!std::exchange(reportedFolder_, true)) {
        Logger("VoiceSegmentAudioWriter").error("[VoiceSegmentAudioWriter] segment folder is not private: " +
                                                directory_.string());
      }
      return;
    }
    const fs::path location =
        directory_ / ("stt_" + sessionID_ + "_" + std::to_string(segmentIndex_) + ".wav");
    ::unlink(location.c_str());
    // Created afresh and readable by the user alone; never through a link.
    const int fd = ::open(location.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
      ::unlink(location.c_str());
      return;
    }
    // Float samples beyond full scale are clipped to the 16-bit limits instead of wrapping round.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    currentFile_ = std::make_unique<OpenFile>();
    currentFile_->file = file;
    currentURL_ = location;
    currentFrameCount_ = 0;
    writtenURLs_.push_back(location);
  }
  const auto converted = converter_.convert(buffer, processingFormat());
  // The file is already open here, so a failed conversion leaves it listed with its frame count
  // unchanged.
  if (!converted.ok()) return;
  sf_writef_float(currentFile_->file, converted.buffer->samples(), converted.buffer->frameLength());
  currentFrameCount_ += converted.buffer->frameLength();
}

std::optional<fs::path> VoiceSegmentAudioWriter::finishSegment() {
  std::lock_guard lock(mutex_);
  if (!currentURL_) return std::nullopt;
  const fs::path location = *currentURL_;
  // Both values are copied because closeCurrentLocked clears them.
  const std::int64_t frames = currentFrameCount_;
  closeCurrentLocked();
  ++segmentIndex_;
  // 1599 frames give nothing, 1600 give the path. The index has advanced either way, so the next
  // file gets a new name.
  if (frames < kMinimumFrames) return std::nullopt;
  return location;
}

void VoiceSegmentAudioWriter::deleteSegment(const fs::path& location) {
  {
    std::lock_guard lock(mutex_);
    std::erase(writtenURLs_, location);
  }
  deleteFiles({location});
}

void VoiceSegmentAudioWriter::endSession() {
  std::vector<fs::path> taken;
  {
    std::lock_guard lock(mutex_);
    closeCurrentLocked();
    taken = std::exchange(writtenURLs_, {});
  }
  deleteFiles(taken);
}

void VoiceSegmentAudioWriter::deleteFiles(const std::vector<fs::path>& locations) {
  for (const fs::path& location : locations) {
    std::error_code ignored;
    fs::remove(location, ignored);
  }
}

}  // namespace mivela
