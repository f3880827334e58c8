// The input controller with its real candidate panels, offscreen: the bar
// stands at the client's caret while a composition lasts, a click on a cell
// commits that candidate into the client's document, and the bar goes away
// with the commit.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "ime/PanelKeyPathFixture.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/CandidateModeViews.h"
#include "mivela/ime/views/HorizontalCandidateBarView.h"
#include "mivela/ime/views/KeyboardModeRootView.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

class MivelaIMEControllerPanelsTest : public test::PanelKeyPathFixture {
 protected:
  MivelaIMEControllerPanelsTest() {
    startApplication();
    // The controllers of this test get the program's panels, on one screen.
    IMEControllerServices services = context_->services();
    useRealPanels(std::move(services));
  }
  ~MivelaIMEControllerPanelsTest() override {
    // The panels go with their controllers, before the application.
    closeClients();
  }

  CandidatePanels& panels() { return *static_cast<CandidatePanels*>(controller().panels()); }
  HorizontalCandidateBarView& bar() { return *panels().rootView()->modeView()->horizontalBar(); }
  // The caret rectangle the client gives for a character position.
  TextRect caretAt(test::InputMethodTestClient& client, std::int64_t index) {
    return client.call([index](InputMethodClient*, TextInputDocument& document) {
      return document.lineHeightRectangle(index).value_or(TextRect{});
    });
  }
  void advance(std::chrono::milliseconds by) {
    clock_->advance(by);
    main_.pump();
  }
};

TEST_F(MivelaIMEControllerPanelsTest, BarAtTheCaretChoosesByClickAndGoesWithTheCommit) {
  auto& editor = connect("org.example.editor");
  prefill(editor, "hi ");
  type(editor, "ni");

  // The bar stands below the client's caret, where the composition began.
  ASSERT_TRUE(panels().isCandidatePanelVisible());
  EXPECT_TRUE(panels().isAnchorLockedForComposition());
  const TextRect caret = caretAt(editor, 3);
  EXPECT_EQ(panels().lastKnownRect(), caret);
  EXPECT_EQ(panels().lastCandidatePlacement()->frame,
            (TextRect{caret.x, caret.y - 5 - HorizontalCandidateBarView::kHeight, HorizontalCandidateBarView::kWidth,
                      HorizontalCandidateBarView::kHeight}));

  // A click on the third cell goes through the controller into the client.
  ASSERT_GE(bar().cellCount(), 3);
  const std::string third = bar().cellText(2).toStdString();
  EXPECT_EQ(third, model_->displayedCandidates()[2].text);
  QTest::mouseClick(bar().cell(2), Qt::LeftButton);
  settle(editor);
  EXPECT_EQ(editor.describe(), "text=\"hi " + third + "\" caret=4 marked=none");
  EXPECT_TRUE(model_->currentInput().empty());

  // The commit released the anchor and the bar is gone after its short delay.
  EXPECT_FALSE(panels().isAnchorLockedForComposition());
  advance(CandidatePanels::kHideDelay + 10ms);
  EXPECT_FALSE(panels().isCandidatePanelVisible());

  // The next composition finds the caret afresh, after what was committed.
  type(editor, "hao");
  ASSERT_TRUE(panels().isCandidatePanelVisible());
  EXPECT_EQ(panels().lastKnownRect(), caretAt(editor, 4));
}

TEST_F(MivelaIMEControllerPanelsTest, PanelsKeepNoControllerAlive) {
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  ASSERT_TRUE(panels().isCandidatePanelVisible());
  std::weak_ptr<MivelaIMEController> weak = context_->currentController();
  // The connection's end releases the controller, and its panels with it.
  ASSERT_TRUE(editor.deactivate());
  clients_.clear();
  // A query still running on the query queue may hold it until its result
  // has come back to the main queue.
  EXPECT_TRUE(main_.pumpUntil([&] { return weak.expired(); }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace mivela
