#include "mivela/ime/views/PanelPlacement.h"

#include <gtest/gtest.h>

#include "mivela/ime/views/QtScreenGeometry.h"

namespace mivela {
namespace {

const TextRect kVisible{0, 40, 1440, 835};  // a dock below, a menu bar above
constexpr PanelSize kBar{700, 36};

TextRect caretAt(double x, double y) { return {x, y, 2, 18}; }

TEST(PanelPlacement, ChoosesTheSideOfTheCandidatePanel) {
  struct Case {
    const char* name;
    TextRect caret;
    PanelSize size;
    std::optional<bool> remembered;
    bool above;
    double y;
  };
  const double top = kVisible.y + kVisible.height;
  const Case cases[] = {
      {"room below", caretAt(100, 400), kBar, std::nullopt, false, 400 - 5 - 36},
      // 20 points above the bottom: 41 points are needed below.
      {"caret near the bottom", caretAt(100, kVisible.y + 20), kBar, std::nullopt, true, kVisible.y + 20 + 18 + 5},
      {"remembered above while it fits", caretAt(100, 400), kBar, true, true, 423},
      {"remembered above no longer fits", caretAt(100, top - 30), kBar, true, false, top - 30 - 5 - 36},
      {"remembered below no longer fits", caretAt(100, kVisible.y + 10), kBar, false, true, kVisible.y + 33},
      // Neither side fits: the roomier side, clamped into the frame.
      {"tall panel near the top", caretAt(100, top - 300), {700, 600}, std::nullopt, false, kVisible.y},
      {"tall panel near the bottom", caretAt(100, kVisible.y + 300), {700, 600}, std::nullopt, true, top - 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PanelFrame placed = placeCandidatePanel(c.caret, c.size, {}, c.remembered, kVisible);
    EXPECT_EQ(placed.above, c.above);
    EXPECT_DOUBLE_EQ(placed.frame.y, c.y);
    EXPECT_DOUBLE_EQ(placed.frame.x, 100);
    EXPECT_DOUBLE_EQ(placed.frame.width, c.size.width);
    EXPECT_DOUBLE_EQ(placed.frame.height, c.size.height);
  }
}

TEST(PanelPlacement, EqualRoomOnBothSidesGoesBelow) {
  // Room below: 505 - 5 - 0 = 500; room above: 1023 - 523 = 500.
  const TextRect visible{0, 0, 1000, 1023};
  const PanelFrame placed = placeCandidatePanel(caretAt(10, 505), {700, 600}, {}, std::nullopt, visible);
  EXPECT_FALSE(placed.above);
  EXPECT_DOUBLE_EQ(placed.frame.y, 0);  // 505 - 5 - 600 clamped up
}

TEST(PanelPlacement, ShiftsByTheDragAndClampsIntoTheVisibleFrame) {
  // The user's drag moves every placement.
  PanelFrame placed = placeCandidatePanel(caretAt(100, 400), kBar, {50, -20}, std::nullopt, kVisible);
  EXPECT_DOUBLE_EQ(placed.frame.x, 150);
  EXPECT_DOUBLE_EQ(placed.frame.y, 400 - 41 - 20);
  // Near the right edge the bar's right edge meets the frame's.
  placed = placeCandidatePanel(caretAt(1300, 400), kBar, {}, std::nullopt, kVisible);
  EXPECT_DOUBLE_EQ(placed.frame.x, 1440 - 700);
  // Dragged off the left edge.
  placed = placeCandidatePanel(caretAt(10, 400), kBar, {-80, 0}, std::nullopt, kVisible);
  EXPECT_DOUBLE_EQ(placed.frame.x, 0);
  // Larger than the frame: the minimum edges win.
  placed = placeCandidatePanel(caretAt(100, 400), {700, 400}, {}, std::nullopt, {20, 30, 500, 300});
  EXPECT_DOUBLE_EQ(placed.frame.x, 20);
  EXPECT_DOUBLE_EQ(placed.frame.y, 30);
}

TEST(PanelPlacement, FloatingPanelIsCentredWithoutACaret) {
  PanelFrame placed = placeFloatingPanel({}, kFloatingPanelSize, {}, kVisible);
  EXPECT_EQ(placed.frame, (TextRect{720 - 270, 40 + 417.5 - 160, 540, 320}));
  // Centred with the drag and without clamping.
  placed = placeFloatingPanel({}, kFloatingPanelSize, {-600, 0}, kVisible);
  EXPECT_DOUBLE_EQ(placed.frame.x, 720 - 270 - 600);
  // With a caret: below, else above.
  placed = placeFloatingPanel(caretAt(100, 600), kFloatingPanelSize, {}, kVisible);
  EXPECT_FALSE(placed.above);
  EXPECT_DOUBLE_EQ(placed.frame.y, 600 - 5 - 320);
  placed = placeFloatingPanel(caretAt(100, 200), kFloatingPanelSize, {}, kVisible);
  EXPECT_TRUE(placed.above);
  EXPECT_DOUBLE_EQ(placed.frame.y, 223);
}

TEST(PanelPlacement, ScreenOfTheCaret) {
  const PanelScreen left{{0, 0, 1440, 900}, {0, 40, 1440, 835}};
  const PanelScreen right{{1440, -180, 1920, 1080}, {1440, -180, 1920, 1055}};
  const PanelScreens two{{left, right}, 0};
  // A caret on the second screen puts the panel within its visible frame.
  const auto screen = screenContaining(two, caretAt(3300, 20));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->visibleFrame, right.visibleFrame);
  const PanelFrame placed = placeCandidatePanel(caretAt(3300, 20), kBar, {}, std::nullopt, screen->visibleFrame);
  EXPECT_DOUBLE_EQ(placed.frame.x, 1440 + 1920 - 700);
  EXPECT_DOUBLE_EQ(placed.frame.y, 20 - 5 - 36);

  // No rectangle or a caret off every screen: the main screen, else the first.
  EXPECT_EQ(screenContaining(two, {})->frame, left.frame);
  EXPECT_EQ(screenContaining({{left, right}, 1}, caretAt(-500, 20))->frame, right.frame);
  EXPECT_EQ(screenContaining({{left, right}, std::nullopt}, {})->frame, left.frame);
  EXPECT_EQ(screenContaining({{left, right}, 7}, {})->frame, left.frame);
  EXPECT_FALSE(screenContaining({}, caretAt(1, 1)));
}

TEST(PanelPlacement, CandidatePanelSizes) {
  using O = CandidateBarOrientation;
  struct Case {
    InputMode mode;
    O orientation;
    bool expanded;
    double width, height;
  };
  const Case cases[] = {
      {InputMode::chinese, O::horizontal, true, 700, 400},        {InputMode::chinesePreview, O::vertical, true, 700, 400},
      {InputMode::chinesePreview, O::vertical, false, 240, 306},  {InputMode::chinesePreview, O::horizontal, false, 700, 70},
      {InputMode::chinese, O::vertical, false, 700, 36},          {InputMode::chinese, O::horizontal, false, 700, 36},
  };
  for (const auto& c : cases) {
    const PanelSize size = candidatePanelSize(c.mode, c.orientation, c.expanded);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
  }
}

TEST(PanelPlacement, QtGeometryFlipsAboutThePrimaryScreen) {
  // A primary screen 900 high: the platform's y 0 is Qt's bottom edge.
  const TextRect frame{100, 359, 700, 36};
  const QRect geometry = qtGeometry(frame, 900);
  EXPECT_EQ(geometry, QRect(100, 900 - 395, 700, 36));
  EXPECT_EQ(platformRect(geometry, 900), frame);
  // A screen above the primary one has negative Qt y and platform y above 900.
  EXPECT_EQ(platformRect(QRect(0, -1080, 1920, 1080), 900), (TextRect{0, 900, 1920, 1080}));
}

}  // namespace
}  // namespace mivela
