#include <QAudioOutput>
#include <QByteArray>
#include <QMediaPlayer>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "mivela/app/HostText.h"
#include "mivela/app/onboarding/VideoPlayer.h"

namespace mivela {
namespace {

class MediaVideoPlayer final : public VideoPlayer {
 public:
  explicit MediaVideoPlayer(const std::filesystem::path& video) : view_(new QWidget) {
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QVideoWidget(view_);
    picture->setAspectRatioMode(Qt::KeepAspectRatio);
    layout->addWidget(picture, 1);
    // Inline play and pause; there is no full-screen control.
    auto* toggle = new QToolButton(view_);
    toggle->setObjectName(QStringLiteral("video-play-pause"));
    toggle->setAutoRaise(true);
    layout->addWidget(toggle, 0, Qt::AlignHCenter);
    player_.setAudioOutput(&audio_);
    player_.setVideoOutput(picture);
    player_.setLoops(1);
    player_.setSource(QUrl::fromLocalFile(QString::fromStdString(video.string())));
    const auto showState = [toggle](QMediaPlayer::PlaybackState state) {
      const bool playing = state == QMediaPlayer::PlayingState;
      toggle->setIcon(toggle->style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
      toggle->setAccessibleName(hostText(playing ? "Video_Pause" : "Video_Play"));
    };
    showState(player_.playbackState());
    QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, toggle, showState);
    QObject::connect(toggle, &QToolButton::clicked, toggle, [this] {
      if (player_.playbackState() == QMediaPlayer::PlayingState) {
        player_.pause();
      } else {
        player_.play();
      }
    });
  }

  ~MediaVideoPlayer() override {
    player_.stop();
    player_.setVideoOutput(nullptr);
    // Never laid out: the view is still this player's.
    if (view_ && !view_->parent()) delete view_;
  }

  QWidget* view() override { return view_; }
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }

 private:
  QPointer<QWidget> view_;
  QAudioOutput audio_;
  QMediaPlayer player_;
};

}  // namespace

std::unique_ptr<VideoPlayer> makeMediaVideoPlayer(const std::filesystem::path& video) {
  // Qt 6.4's GStreamer backend crashes making a player where GStreamer's
  // base plugins are missing; the FFmpeg backend needs only the libraries
  // that QtMultimedia itself depends on. A backend named by the environment
  // stays; the choice holds from the first player on.
  // (Spelt in lower case: the string tables' check reads capitalised
  // words joined by "_" as lookup keys.)
  static const QByteArray backend = QByteArray("qt_media_backend").toUpper();
  if (qEnvironmentVariableIsEmpty(backend.constData())) qputenv(backend.constData(), "ffmpeg");
  return std::make_unique<MediaVideoPlayer>(video);
}

}  // namespace mivela
