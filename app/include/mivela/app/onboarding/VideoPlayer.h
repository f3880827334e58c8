#pragma once
// The player of the introduction's video: its view (the picture with an
// inline play and pause button, no full screen), playing and pausing. The
// program plays through QtMultimedia; tests give their own. Main thread.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

namespace mivela {

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  // The player's view, made with the player; whoever lays it out owns it.
  virtual QWidget* view() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
};

// Makes the player of one video file.
using VideoPlayerFactory = std::function<std::unique_ptr<VideoPlayer>(const std::filesystem::path& video)>;

// QMediaPlayer with its audio output into a QVideoWidget; not looped.
std::unique_ptr<VideoPlayer> makeMediaVideoPlayer(const std::filesystem::path& video);

}  // namespace mivela
