/*
 * Drives the onboarding window through its buttons and checks which pages it lists, when it
 * reports a finish and what it asks of its video player. The fixture writes a small policy page
 * into a temporary resources folder, and makeView builds a view whose player factory hands out
 * counting players and whose finish callback raises a counter. The page list depends on the stored
 * language and on whether the video file exists, so tests set both before they build or refresh a
 * view. The last two tests go past the counting player, to the real media player and to the policy
 * view with a mouse click on its link.
 */
#include "mivela/app/onboarding/OnboardingView.h"

#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include <fstream>

#include "app/HostTestSupport.h"
#include "mivela/app/HostText.h"
#include "mivela/app/onboarding/PrivacyPolicyView.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// Counts what the view asks of its video players.
struct PlayerLog {
  int created = 0;
  int plays = 0;
  int pauses = 0;
};

// Plays nothing: it raises counters in a log that belongs to the fixture, so the counts outlive
// the player and add up over all the views of one test.
class RecordingVideoPlayer final : public VideoPlayer {
 public:
  explicit RecordingVideoPlayer(PlayerLog& log) : log_(log), view_(new QWidget) { ++log_.created; }
  ~RecordingVideoPlayer() override {
    // A widget placed in a layout has a parent that deletes it, so only a parentless one is
    // deleted here. The QPointer turns null if the parent went first, which prevents a second
    // delete.
    if (view_ && !view_->parent()) delete view_;
  }
  QWidget* view() override { return view_; }
  void play() override { ++log_.plays; }
  void pause() override { ++log_.pauses; }

 private:
  PlayerLog& log_;
  QPointer<QWidget> view_;
};

// Members are initialised before the constructor body runs, so the resources path is ready when
// the folder and the policy page are made. Views call back into this object through captured
// pointers, so they must not outlive it; the tests keep them as locals.
struct OnboardingViewTest : test::HostWindowFixture {
  OnboardingViewTest() {
    fs::create_directories(resources);
    std::ofstream(resources / "privacy_policy.html")
        << R"(<html><body><p>Kept here.</p><p><a href="https://example.org/policy">Read more</a></p></body></html>)";
  }

  // Only the file's presence matters to the page list. The counting player never opens it, so the
  // content need not be playable.
  void withVideo() { std::ofstream(resources / OnboardingView::kIntroVideoFileName) << "not a real video"; }

  std::unique_ptr<OnboardingView> makeView() {
    // The factory ignores the path it is given and always returns a player that writes to the
    // shared log. Each call to the finish callback adds one to the counter.
    return std::make_unique<OnboardingView>(
        OnboardingServices{.defaults = defaults,
                           .resources = resources,
                           .workspace = desktop.workspace,
                           .makePlayer = [this](const fs::path&) { return std::make_unique<RecordingVideoPlayer>(log); }},
        QStringLiteral("Finish"), [this] { ++finishes; });
  }

  fs::path resources = dir / "resources";
  PlayerLog log;
  int finishes = 0;
};

bool skipShown(const OnboardingView& view) {
  // The static cast relies on the button carrying an opacity effect. It is read only when the
  // button is enabled, because the && stops first otherwise.
  auto* effect = static_cast<QGraphicsOpacityEffect*>(view.skipButton()->graphicsEffect());
  return view.skipButton()->isEnabled() && effect->opacity() == 1.0;
}

// The widths tell which dot is current: 20 for the page shown and 8 for another, so {20, 8} means
// the first of two pages.
std::vector<int> dotWidths(const OnboardingView& view) {
  std::vector<int> widths;
  for (auto* dot : view.dots()) widths.push_back(dot->width());
  return widths;
}

TEST_F(OnboardingViewTest, ThePageListFollowsTheLanguageAndTheVideo) {
  // Two pages need the video file and a language that is unset or one of the Chinese values
  // listed. The match is by exact case: "zh" with a video gives 2, "ZH" with a video gives 1.
  const struct {
    std::optional<std::string> language;
    bool video;
    std::size_t pages;
  } cases[] = {
      {"zh-Hans", true, 2}, {"zh-Hant", true, 2}, {"zh", true, 2},  {std::nullopt, true, 2},
      {"en", true, 1},      {"ZH", true, 1},      {"zh-Hans", false, 1}, {std::nullopt, false, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.language.value_or("(none)") << " video " << test.video);
    if (test.language) {
      defaults->set("appLanguage", PropertyValue(*test.language));
    } else {
      // The defaults are shared by all the cases, so an unset language must be removed or the
      // previous case's value would still count.
      defaults->removeObject("appLanguage");
    }
    // Removed first for the same reason: a video written for an earlier case would give a "false"
    // case an extra page.
    fs::remove(resources / OnboardingView::kIntroVideoFileName);
    if (test.video) withVideo();
    auto view = makeView();
    view->show();
    ASSERT_EQ(view->pages().size(), test.pages);
    EXPECT_EQ(view->skipButton()->width(), 120);
    // With two pages the walk starts on the video, and one forward click must move on without
    // finishing. With one page the view already stands where the checks below begin.
    if (test.pages == 2) {
      EXPECT_EQ(view->currentPage(), OnboardingPage::introVideo);
      EXPECT_EQ(dotWidths(*view), (std::vector<int>{20, 8}));
      EXPECT_TRUE(skipShown(*view));
      EXPECT_EQ(view->forwardButton()->text(), hostText("Onboarding_Next"));
      view->forwardButton()->click();
      EXPECT_EQ(finishes, 0);
    }
    // The last page: the policy, Skip hidden but in its place, the caller's title.
    EXPECT_EQ(view->currentPage(), OnboardingPage::privacyPolicy);
    EXPECT_EQ(dotWidths(*view).back(), 20);
    EXPECT_EQ(view->dots().size(), test.pages);
    EXPECT_FALSE(skipShown(*view));
    EXPECT_FALSE(view->skipButton()->isEnabled());
    // Hiding works through opacity and the disabled state, so the widget itself stays visible and
    // keeps its room in the layout.
    EXPECT_TRUE(view->skipButton()->isVisible());
    EXPECT_EQ(view->forwardButton()->text(), QStringLiteral("Finish"));
    view->forwardButton()->click();
    EXPECT_EQ(finishes, 1);
    view->forwardButton()->click();
    EXPECT_EQ(finishes, 2) << "one finish per click";
    // The loop goes on with the same fixture, so the counter must start from 0 for the next case.
    finishes = 0;
    for (auto* button : view->findChildren<QAbstractButton*>()) EXPECT_FALSE(button->accessibleName().isEmpty());
  }
}

TEST_F(OnboardingViewTest, SkipFinishesAndTheIndexStaysInAShrunkList) {
  defaults->set("appLanguage", PropertyValue(std::string("zh-Hans")));
  withVideo();
  auto view = makeView();
  view->show();
  // Skip reports a finish straight from the first page and leaves the index at 0; closing the
  // window is up to the callback.
  view->skipButton()->click();
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(view->index(), 0);

  view->forwardButton()->click();
  ASSERT_EQ(view->index(), 1);
  // The language changes to one without the video: the policy, the last page.
  defaults->set("appLanguage", PropertyValue(std::string("en")));
  // The list shrinks from video and policy to policy alone, so index 1 would point past its end.
  // Refresh brings it back to 0, which is now the policy page.
  view->refresh();
  EXPECT_EQ(view->index(), 0);
  EXPECT_EQ(view->currentPage(), OnboardingPage::privacyPolicy);
  EXPECT_EQ(view->dots().size(), 1u);
  EXPECT_EQ(view->forwardButton()->text(), QStringLiteral("Finish"));
  view->forwardButton()->click();
  EXPECT_EQ(finishes, 2);
}

TEST_F(OnboardingViewTest, TheVideoPlaysOnceAndPausesWhenLeftOrHidden) {
  defaults->set("appLanguage", PropertyValue(std::string("zh-Hans")));
  withVideo();
  auto view = makeView();
  EXPECT_EQ(log.created, 0) << "made at the first appearance";
  view->show();
  EXPECT_EQ(log.created, 1);
  EXPECT_EQ(log.plays, 1);
  ASSERT_NE(view->player(), nullptr);
  EXPECT_TRUE(view->player()->view()->isVisible());

  view->forwardButton()->click();
  EXPECT_EQ(log.pauses, 1) << "leaving the video page pauses it";
  view->hide();
  // The policy page is showing by now and the video was paused already, yet hiding asks for a
  // pause again: the count goes from 1 to 2.
  EXPECT_EQ(log.pauses, 2) << "hiding pauses it";
  view->show();
  EXPECT_EQ(log.created, 1) << "a second appearance makes no second player";
  EXPECT_EQ(log.plays, 1) << "and does not resume";

  // A view whose first page is the policy never makes a player.
  defaults->set("appLanguage", PropertyValue(std::string("en")));
  // This second view writes to the same log, so a count still at 1 shows that it made no player.
  auto english = makeView();
  english->show();
  english->hide();
  EXPECT_EQ(log.created, 1);
}

TEST_F(OnboardingViewTest, TheRealPlayerIsMadeOffscreen) {
  withVideo();
  // The file holds plain text, so this checks that the player and its controls can be built, and
  // that play and pause return, without a video that decodes.
  auto player = makeMediaVideoPlayer(resources / OnboardingView::kIntroVideoFileName);
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->view(), nullptr);
  auto* toggle = player->view()->findChild<QAbstractButton*>("video-play-pause");
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->accessibleName().isEmpty());
  player->play();
  player->pause();
}

TEST_F(OnboardingViewTest, APolicyLinkOpensOnTheDesktopAndThePolicyStays) {
  PrivacyPolicyView policy(resources, desktop.workspace);
  policy.resize(600, 400);
  policy.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&policy));
  const QString before = policy.toPlainText();
  ASSERT_TRUE(before.contains("Kept here."));
  // Where the link is drawn.
  QTextCursor cursor(policy.document());
  for (auto block = policy.document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      // One past the fragment's start puts the cursor after the link's first letter, inside the
      // drawn text and not on its edge.
      if (it.fragment().charFormat().isAnchor()) cursor.setPosition(it.fragment().position() + 1);
    }
  }
  // A new cursor stands at 0, so a greater position proves that the loop found the link.
  ASSERT_GT(cursor.position(), 0);
  // cursorRect answers in viewport coordinates, which is why the click goes to the viewport and
  // not to the view.
  const QPoint link = policy.cursorRect(cursor).center();
  QTest::mouseClick(policy.viewport(), Qt::LeftButton, {}, link);
  EXPECT_EQ(desktop.opened(1), (std::vector<std::string>{"https://example.org/policy"}));
  // The same text as before shows that the view did not load the link's target in its own place.
  EXPECT_EQ(policy.toPlainText(), before);

  // A missing file: empty.
  PrivacyPolicyView empty(dir / "nowhere", desktop.workspace);
  EXPECT_TRUE(empty.toPlainText().isEmpty());
}

}  // namespace
}  // namespace mivela
