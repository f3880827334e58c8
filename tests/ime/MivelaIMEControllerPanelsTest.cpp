// The input controller with its real candidate panels, offscreen: the bar
// stands at the client's caret while a composition lasts, a click on a cell
// commits that candidate into the client's document, and the bar goes away
// with the commit.

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "ime/KeyPathFixture.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/CandidateModeViews.h"
#include "mivela/ime/views/HorizontalCandidateBarView.h"
#include "mivela/ime/views/KeyboardModeRootView.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

class MivelaIMEControllerPanelsTest : public test::KeyPathFixture {
 protected:
  MivelaIMEControllerPanelsTest() {
    if (!QApplication::instance()) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // The controllers of this test get the program's panels, on one screen.
    IMEControllerServices services = context_->services();
    services.makePanels = [this]() -> std::unique_ptr<ControllerPanels> {
      return std::make_unique<CandidatePanels>(CandidatePanelsServices{
          .viewModel = model_,
          .settings = &settings_,
          .mainQueue = &main_,
          .screens = [] { return PanelScreens{{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, 0}; },
          .flipBase = [] { return 900.0; },
      });
    };
    context_ = std::make_shared<IMEControllerContext>(std::move(services));
  }
  ~MivelaIMEControllerPanelsTest() override {
    // The panels go with their controllers, before the application.
    clients_.clear();
    server_.reset();
    main_.pump();
  }

  CandidatePanels& panels() { return *dynamic_cast<CandidatePanels*>(controller().panels()); }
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

  int argc_ = 1;
  char name_[10] = "ime_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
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
  main_.pump();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace mivela
