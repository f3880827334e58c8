#pragma once
// The paged introduction: the video for a Chinese interface (when the host
// carries it), then the privacy policy, over a bar of Skip, one dot per page
// and the forward button. It only moves forward; Skip and the last forward
// click run the caller's finish, which decides what finishing means. It
// stores nothing. The video plays from the first appearance that shows it,
// once, and pauses on leaving its page or when the view hides. Main thread.

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "mivela/app/onboarding/VideoPlayer.h"

class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace mivela {

class UserDefaults;
class Workspace;

enum class OnboardingPage { introVideo, privacyPolicy };

struct OnboardingServices {
  // Where the interface language "appLanguage" is kept.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // The host's resources: "onboarding_intro.mp4" and "privacy_policy.html".
  std::filesystem::path resources = {};
  // Opens the policy's links.
  std::shared_ptr<const Workspace> workspace = nullptr;
  // Null: QtMultimedia's player.
  VideoPlayerFactory makePlayer = nullptr;
};

class OnboardingView : public QWidget {
 public:
  static constexpr std::string_view kIntroVideoFileName = "onboarding_intro.mp4";
  static constexpr int kMinimumWidth = 777;
  static constexpr int kMinimumHeight = 640;

  // `defaults` and `workspace` are required.
  OnboardingView(OnboardingServices services, QString doneTitle, std::function<void()> onFinish,
                 QWidget* parent = nullptr);
  ~OnboardingView() override;

  // Read afresh on every call: the video and then the policy when the
  // interface language (default "zh-Hans") starts with "zh" and the video
  // is there, else the policy alone.
  std::vector<OnboardingPage> pages() const;
  // Within the page list: a list that became shorter shows its last page.
  int index() const;
  OnboardingPage currentPage() const { return pages()[static_cast<std::size_t>(index())]; }

  // The forward button's action: the next page, or the finish on the last.
  void advance();
  // Shows the page list as it now is (the language may have changed).
  void refresh();

  QPushButton* skipButton() const { return skip_; }
  QPushButton* forwardButton() const { return forward_; }
  // One per page, the current one 20 wide.
  std::vector<QWidget*> dots() const;
  VideoPlayer* player() const { return player_.get(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::filesystem::path introVideo() const;
  void startIntroVideo();

  const OnboardingServices services_;
  const QString doneTitle_;
  const std::function<void()> onFinish_;
  int index_ = 0;
  std::unique_ptr<VideoPlayer> player_;
  QStackedWidget* content_;
  QWidget* videoPage_;
  QWidget* policyPage_ = nullptr;
  QPushButton* skip_;
  QWidget* dotRow_;
  QHBoxLayout* dotLayout_;
  QPushButton* forward_;
};

}  // namespace mivela
