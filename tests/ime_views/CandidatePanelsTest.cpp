#include "mivela/ime/views/CandidatePanels.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include "ViewsTestSupport.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/ime/views/HorizontalCandidateBarView.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/platform/TextInputDocument.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// A client whose caret rectangle the test sets; it answers all zeros until
// then, as clients do that have not laid out their text yet.
class CaretClient final : public TextInputClient {
 public:
  TextRect caret;
  int asked = 0;

  void insertText(const std::string&, TextRange) override {}
  void setMarkedText(const MarkedText&, TextRange, TextRange) override {}
  TextRange selectedRange() override { return {3, 0}; }
  TextRange markedRange() override { return TextRange::notFound(); }
  std::int64_t length() override { return 3; }
  std::optional<std::string> attributedSubstring(TextRange) override { return std::nullopt; }
  std::optional<TextRect> lineHeightRectangle(std::int64_t) override {
    ++asked;
    return caret;
  }
  std::optional<std::string> bundleIdentifier() override { return std::nullopt; }
};

class CandidatePanelsTest : public test::PanelsFixture {
 protected:
  CandidatePanelsTest() {
    panels_ = std::make_unique<CandidatePanels>(CandidatePanelsServices{
        .viewModel = model_,
        .settings = &settings_,
        .mainQueue = &main_,
        .panelRegistry = &panelRegistry_,
        .screens = [this] { return screens_; },
        .flipBase = [] { return 900.0; },
    });
    attach(document_);
  }

  void attach(std::shared_ptr<TextInputClient> client) {
    panels_->attachController(handler_, [client] { return client; });
  }
  void show(const std::vector<std::string>& texts, const std::string& input = "ni") {
    CandidateBarState state = model_->candidateBarState(test::chineseCandidates(texts), std::nullopt);
    state.input = input;
    panels_->showCandidatePanel(state);
  }
  TextRect placed() const { return panels_->lastCandidatePlacement().value().frame; }

  // TextInputDocument's caret line: x 100 + 8 per unit, y 500, 18 high.
  std::shared_ptr<TextInputDocument> document_ = std::make_shared<TextInputDocument>();
  std::shared_ptr<test::ViewModelActionHandler> handler_ = std::make_shared<test::ViewModelActionHandler>(nullptr);
  PanelScreens screens_{{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, 0};
  std::unique_ptr<CandidatePanels> panels_;
};

TEST_F(CandidatePanelsTest, CaretNearTheBottomPutsTheBarAboveForTheWholeComposition) {
  // The visible frame starts 20 points below the caret line (y 500).
  screens_.screens[0].visibleFrame = {0, 480, 1440, 395};
  panels_->anchorCompositionAtCaret();
  ASSERT_TRUE(panels_->isAnchorLockedForComposition());
  show({"你", "尼"});
  ASSERT_TRUE(panels_->isCandidatePanelVisible());
  EXPECT_EQ(placed(), (TextRect{100, 500 + 18 + 5, 700, 36}));
  EXPECT_EQ(panels_->lockedFlipAboveForComposition(), true);
  // In Qt's coordinates the bar's bottom edge is 5 points above the caret.
  EXPECT_EQ(panels_->candidatePanel()->geometry(), QRect(100, 900 - 559, 700, 36));

  // Later lists of the same composition stay above, where it would now also
  // fit below.
  screens_.screens[0].visibleFrame = {0, 0, 1440, 875};
  show({"你"});
  EXPECT_EQ(placed().y, 523);

  // A commit ends the composition: the next one decides afresh.
  panels_->unlockAnchor();
  EXPECT_FALSE(panels_->lockedFlipAboveForComposition());
  panels_->anchorCompositionAtCaret();
  show({"好"});
  EXPECT_EQ(placed().y, 500 - 5 - 36);
  EXPECT_EQ(panels_->lockedFlipAboveForComposition(), false);
}

TEST_F(CandidatePanelsTest, BarIsClampedToTheRightEdgeOfTheScreen) {
  screens_.screens[0] = {{0, 0, 760, 900}, {0, 0, 760, 875}};
  show({"你"});
  EXPECT_EQ(placed().x, 60);
  EXPECT_TRUE(panels_->candidatePanel()->geometry().right() < 760);
}

TEST_F(CandidatePanelsTest, ClientWithoutARectangleIsAskedAgainThenAtItsFirstCharacter) {
  type("ni");
  auto client = std::make_shared<CaretClient>();
  attach(client);
  show({"你"});
  EXPECT_FALSE(panels_->isCandidatePanelVisible());
  // The second retry finds the caret: the anchor is held and the bar shown.
  advance(50ms);
  client->caret = {300, 200, 1, 18};
  advance(50ms);
  EXPECT_TRUE(panels_->isAnchorLockedForComposition());
  EXPECT_TRUE(panels_->isCandidatePanelVisible());
  EXPECT_EQ(placed().x, 300);
  const int asked = client->asked;
  advance(500ms);
  EXPECT_EQ(client->asked, asked);  // no further retries

  // A client that never gives a rectangle: four retries 0.05 s apart, the
  // last at the first character; the bar stays hidden.
  panels_->hideCandidatePanel();
  panels_->resetPlacement();
  auto blank = std::make_shared<CaretClient>();
  attach(blank);
  show({"你"});
  for (int retry = 1; retry <= 4; ++retry) advance(50ms);
  EXPECT_EQ(blank->asked, 1 + 3 + 2);  // the show, three retries, the fourth and its fallback
  advance(1s);
  EXPECT_EQ(blank->asked, 6);
  EXPECT_FALSE(panels_->isCandidatePanelVisible());
  EXPECT_TRUE(panels_->lastKnownRect().isZero());
}

TEST_F(CandidatePanelsTest, TranslationPanelWithoutACaretIsCentredOnTheMainScreen) {
  attach(std::make_shared<TextInputDocument>(TextInputDocumentOptions{.zeroRectangles = true}));
  screens_ = {{{{0, 0, 1440, 900}, {0, 40, 1440, 835}}, {{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}}}, 0};
  FloatingPanel translation(FloatingPanel::Options{.translucent = false});
  panels_->placeFloatingPanel(translation);
  EXPECT_EQ(translation.geometry(), QRect(720 - 270, 900 - (40 + 417 + 160), 540, 320));
}

TEST_F(CandidatePanelsTest, ANewListWithinTheHideDelayKeepsThePanelUp) {
  // Next-word suggestions on: the bar waits for them after a commit.
  settings_.isAutoSuggestionEnabled = true;
  show({"你", "尼"});
  ASSERT_TRUE(panels_->isCandidatePanelVisible());
  show({});
  advance(30ms);
  EXPECT_TRUE(panels_->isCandidatePanelVisible());
  show({"你"});
  advance(50ms);
  EXPECT_TRUE(panels_->isCandidatePanelVisible());

  // An empty list that lasts hides it after 0.05 s.
  show({});
  advance(49ms);
  EXPECT_TRUE(panels_->isCandidatePanelVisible());
  advance(1ms);
  EXPECT_FALSE(panels_->isCandidatePanelVisible());

  // Automatic suggestions off: every hide is immediate.
  show({"你"});
  settings_.isAutoSuggestionEnabled = false;
  show({});
  EXPECT_FALSE(panels_->isCandidatePanelVisible());
}

TEST_F(CandidatePanelsTest, PanelNeverTakesTheFocus) {
  show({"你"});
  FloatingPanel* panel = panels_->candidatePanel();
  ASSERT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(panel->windowType(), Qt::ToolTip);
  EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_NE(QApplication::activeWindow(), panel);
  EXPECT_EQ(QApplication::focusWidget(), nullptr);

  // Registered weakly: a released panel's box goes at the next registration.
  const std::size_t boxes = panelRegistry_.boxCount();
  panels_.reset();
  FloatingPanel other;
  panelRegistry_.registerPanel(&other);
  EXPECT_EQ(panelRegistry_.boxCount(), boxes);
  other.show();
  panelRegistry_.hideAll();
  EXPECT_FALSE(other.isVisible());
}

TEST_F(CandidatePanelsTest, DraggingTheBarShiftsLaterPlacements) {
  show({"你", "尼"});
  FloatingPanel* panel = panels_->candidatePanel();
  const TextRect computed = placed();
  QWindow* window = panel->windowHandle();
  ASSERT_NE(window, nullptr);
  // The empty part of the strip is the panel's background.
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(500, 18));
  QTest::mouseMove(window, QPoint(550, 18));
  // The pointer stayed on the same spot of the moved panel.
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(500, 18));
  EXPECT_EQ(panel->userDelta().width, 50);
  EXPECT_EQ(panel->userDelta().height, 0);

  show({"你"});
  EXPECT_EQ(placed().x, computed.x + 50);
  // Placements alone never count as drags.
  show({"你", "尼", "泥"});
  EXPECT_EQ(panel->userDelta().width, 50);
  // Activation forgets the drag.
  panels_->resetPlacement();
  show({"你"});
  EXPECT_EQ(placed().x, computed.x);
}

}  // namespace
}  // namespace mivela
