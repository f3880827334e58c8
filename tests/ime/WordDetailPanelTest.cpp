// The word-detail card end to end in the input method: a long press on a
// candidate of the real bar opens the translation panel with the records
// the repository holds for it, and the card's actions reach the client and
// the lexicon.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "ime/PanelKeyPathFixture.h"
#include "mivela/ai/AIExpressionManager.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/views/TranslationResultView.h"
#include "mivela/ime/WordDetailCoordinator.h"
#include "mivela/ime/views/CandidateModeViews.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/HorizontalCandidateBarView.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// Drives the word-detail card through the input method's own widgets. Typing in a connected client
// fills the candidate bar, a long press on a cell makes the coordinator look the word up, and the
// translation panel opens once the records arrive through the main queue. Clicks on the card's
// buttons then go back through the panel to the lexicon and the composition. A client must be
// connected before the panel is attached, because the panel is created for the current controller.
class WordDetailPanelTest : public test::PanelKeyPathFixture {
 protected:
  WordDetailPanelTest() {
    startApplication();
    IMEControllerServices services = context_->services();
    useRealPanels(std::move(services));
  }
  // The panel was created from a client's controller, so it is released before the clients are
  // closed.
  ~WordDetailPanelTest() override {
    panel_.reset();
    closeClients();
  }

  // Gives the current controller the real translation panel.
  void attachPanel() {
    // Only the translation route is given; the other routes keep their default values.
    panel_ = TranslationPanelController::create(context_->currentController(),
                                                {.coordinator = coordinator_,
                                                 .audioPlayer = &player_,
                                                 .openURL = {},
                                                 .panelRegistry = &panelRegistry_});
    controller().setRoutes({.translation = panel_});
  }
  // The cast holds because the constructor installed the real panels; with another panels class
  // behind controller() it would be invalid.
  HorizontalCandidateBarView& bar() {
    auto* panels = static_cast<CandidatePanels*>(controller().panels());
    return *panels->rootView()->modeView()->horizontalBar();
  }
  // Holds the button 100 ms beyond the long-press threshold. qWait keeps the event loop running
  // meanwhile, so a timer can fire during the press, which a plain sleep would prevent.
  void longPress(QWidget* cell) {
    QTest::mousePress(cell, Qt::LeftButton);
    QTest::qWait(HorizontalCandidateBarView::kLongPressMilliseconds + 100);
    QTest::mouseRelease(cell, Qt::LeftButton);
  }

  SilentAudioPlayerManager player_;
  HttpClient http_{main_};
  AIExpressionManager expressions_{{.sharedDefaults = defaults_,
                                    .httpClient = &http_,
                                    .mainQueue = &main_,
                                    .localModel = LocalLLMManager::create(
                                        {.sharedDefaults = defaults_, .modelDirectory = {}, .mainQueue = &main_})}};
  // The repository is passed as a plain pointer; the base fixture owns it and is destroyed after
  // this member. The empty config leaves AI without a setup.
  std::shared_ptr<WordDetailCoordinator> coordinator_ = WordDetailCoordinator::create({
      .repository = repository_.get(),
      .sharedDefaults = defaults_,
      .loadConfig = [] { return AICustomConfig{}; },
      .expressions = &expressions_,
      .mainQueue = &main_,
  });
  std::shared_ptr<TranslationPanelController> panel_;
};

TEST_F(WordDetailPanelTest, LongPressOnACandidateShowsItsRecordsAndTheCardActsOnThem) {
  lexicon_.addEnglish({.word = "hi", .meaning = "你好；喂", .frequency = 900});
  lexicon_.addEnglish({.word = "how do you do", .meaning = "你好（正式）", .frequency = 100});
  auto& editor = connect("org.example.editor");
  attachPanel();
  type(editor, "nihao");
  ASSERT_GE(bar().cellCount(), 1);
  ASSERT_EQ(bar().cellText(0).toStdString(), "你好");

  longPress(bar().cell(0));
  // The card does not open within the press itself: the test pumps the main queue until the panel
  // is visible.
  ASSERT_TRUE(main_.pumpUntil([&] { return panel_->isPanelVisible(); }, 5s));
  EXPECT_EQ(controller().lastLongPressedCandidate()->text, "你好");
  ASSERT_TRUE(panel_->currentDetailContent());
  const auto& content = *panel_->currentDetailContent();
  EXPECT_EQ(content.kind, TranslationContent::Kind::learningRecords);
  EXPECT_EQ(content.text, "你好");
  // Both English entries contain 你好 in their meaning, and the one with frequency 900 is expected
  // ahead of the one with 100.
  ASSERT_EQ(content.records.size(), 2u);
  EXPECT_EQ(content.records[0].englishWord, "hi");
  EXPECT_EQ(content.records[1].englishWord, "how do you do");
  // The card shows them, offers deleting, and (no AI set up) no expressions.
  ASSERT_NE(panel_->view(), nullptr);
  ASSERT_EQ(panel_->view()->recordRows().size(), 2u);
  EXPECT_EQ(panel_->view()->recordRows()[0].first, "hi");
  EXPECT_NE(panel_->view()->deleteButton(), nullptr);
  EXPECT_EQ(panel_->currentAIState(), AIExpressionState::none());
  EXPECT_EQ(panel_->panel()->size(), QSize(TranslationResultView::kWidth, TranslationResultView::kHeight));

  // The close button orders the panel out.
  QTest::mouseClick(panel_->view()->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(panel_->isPanelVisible());
  // Closing also drops the content, not just the window.
  EXPECT_FALSE(panel_->currentDetailContent());

  // Deleting the viewed word removes it from the lexicon and ends the
  // composition.
  longPress(bar().cell(0));
  ASSERT_TRUE(main_.pumpUntil([&] { return panel_->isPanelVisible(); }, 5s));
  // Deleting is given two clicks, and each looks the button up again through the panel, so no
  // pointer is kept across the first click.
  QTest::mouseClick(panel_->view()->deleteButton(), Qt::LeftButton);
  QTest::mouseClick(panel_->view()->deleteButton(), Qt::LeftButton);
  ASSERT_TRUE(main_.pumpUntil([&] { return !panel_->isPanelVisible(); }, 5s));
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_FALSE(repository_->chineseId("你好"));
}

}  // namespace
}  // namespace mivela
