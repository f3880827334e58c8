/*
 * Drives the AI completion view with real widgets and mouse clicks: which of spinner, error and
 * proposals a state brings up, which callback a click reaches, and how each state looks in the
 * screenshot languages. state() builds a view state whose callbacks record into the fixture, and
 * show() puts a new view with that state into the fixture's one panel. A test then reads the view,
 * clicks in it or gives it a further state. Events are processed after each change of state,
 * before anything is checked.
 */
#include "mivela/ime/views/AICompletionResultView.h"

#include <QDir>
#include <QImage>
#include <QLabel>

#include "ViewsTestSupport.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

// The point is in the widget's own coordinates. A null widget fails the test here instead of being
// clicked.
void clickAt(QWidget* widget, QPoint point) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, point);
}

class AICompletionResultViewTest : public ::testing::Test {
 protected:

  // The three inputs are independent, so a test can combine loading, an error and proposals to see
  // which one wins. The callbacks write to this fixture.
  AICompletionResultViewState state(std::vector<std::string> choices, bool loading,
                                    std::optional<std::string> error) {
    return {.choices = std::move(choices),
            .isLoading = loading,
            .errorMessage = std::move(error),
            .onSelect = [this](const std::string& text) { selected.push_back(text); },
            .onClose = [this] { ++closed; }};
  }
  // The view in its panel, laid out as on screen.
  AICompletionResultView& show(AICompletionResultViewState shown) {
    // Each call makes a new view, so nothing carries over from an earlier state; a reference
    // returned before no longer names the panel's content.
    view_ = new AICompletionResultView();
    panel_.setContent(view_);
    panel_.resize(AICompletionResultView::kWidth, AICompletionResultView::kHeight);
    // The panel has its final size before the state arrives, and the events processed below let
    // layout and showing finish before a test reads heights or visibility.
    view_->setState(std::move(shown));
    panel_.show();
    QApplication::processEvents();
    return *view_;
  }

  const std::vector<std::string> three_ = {"First proposal.",
                                           "Second proposal, long enough to wrap over four lines of the card: it "
                                           "keeps going with more words than one row can hold, and then some more "
                                           "words again so that the wrapping carries it onto a fourth line at the "
                                           "card's width of 540 points, as long texts do.",
                                           "Third."};
  // The application comes before any widget.
  QApplication& application_ = test::application();
  FloatingPanel panel_{FloatingPanel::Options{.translucent = false}};
  AICompletionResultView* view_ = nullptr;
  std::vector<std::string> selected;
  int closed = 0;
};

TEST_F(AICompletionResultViewTest, LoadingWinsOverTheErrorAndTheErrorOverTheProposals) {
  // Proposals and an error are both present while loading, so the empty error text and the missing
  // rows show precedence, not missing input.
  auto& view = show(state(three_, true, "Failed"));
  EXPECT_EQ(view.shown(), AICompletionResultView::Shown::spinner);
  ASSERT_NE(view.spinner(), nullptr);
  EXPECT_TRUE(view.spinner()->isVisible());
  EXPECT_TRUE(view.errorText().isEmpty());
  EXPECT_TRUE(view.choiceRows().empty());

  view.setState(state(three_, false, "AI request failed: timed out"));
  QApplication::processEvents();
  EXPECT_EQ(view.shown(), AICompletionResultView::Shown::error);
  // The accessor gives null once the spinner is not shown, so a pointer taken earlier must not be
  // reused.
  EXPECT_EQ(view.spinner(), nullptr);
  EXPECT_EQ(view.errorText(), QStringLiteral("AI request failed: timed out"));
  EXPECT_TRUE(view.choiceRows().empty()) << "no proposal is clickable beside an error";

  // With no loading, error or proposals the view still counts as showing choices: no rows, but a
  // title.
  view.setState(state({}, false, std::nullopt));
  QApplication::processEvents();
  EXPECT_EQ(view.shown(), AICompletionResultView::Shown::choices);
  EXPECT_TRUE(view.choiceRows().empty());
  EXPECT_FALSE(view.title().isEmpty());
}

TEST_F(AICompletionResultViewTest, RowsFollowTheirTextsAndAClickAnywhereChoosesOnce) {
  auto& view = show(state(three_, false, std::nullopt));
  ASSERT_EQ(view.choiceRows().size(), 3u);
  QWidget* first = view.choiceRows()[0];
  QWidget* second = view.choiceRows()[1];
  // The first text fits on one line, so twice its height proves that the second row grew with its
  // text.
  EXPECT_GE(second->height(), first->height() * 2) << "the long proposal wraps to its own height";
  EXPECT_LT(first->y(), second->y());
  // Near the corner of the row's plate, away from its text.
  clickAt(second, QPoint(second->width() - 4, second->height() - 4));
  // One entry holding the whole text: the click chose once, and wrapping did not shorten what is
  // passed on.
  EXPECT_EQ(selected, std::vector<std::string>{three_[1]});
  // Choosing does not also report a close, and the close button below adds no choice.
  EXPECT_EQ(closed, 0);

  clickAt(view.closeButton(), QPoint(view.closeButton()->width() / 2, view.closeButton()->height() / 2));
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(selected.size(), 1u);
}

TEST_F(AICompletionResultViewTest, ScreenshotOfEachState) {
  const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const std::string& language : test::kScreenshotLanguages) {
    SCOPED_TRACE(language);
    // In force before show() builds the views of this pass, so their texts are made in this
    // language.
    test::RealLocalization localization(language);
    const std::pair<const char*, AICompletionResultViewState> states[] = {
        {"spinner", state({}, true, std::nullopt)},
        {"error", state({}, false, "AI request failed: the provider answered HTTP 500")},
        {"proposals", state(three_, false, std::nullopt)},
    };
    for (const auto& [name, shown] : states) {
      SCOPED_TRACE(name);
      auto& view = show(shown);
      for (const QLabel* label : view.findChildren<QLabel*>()) {
        // Labels without text have no glyphs to check.
        if (!label->text().isEmpty()) test::expectRealGlyphs(label->text(), label->font());
      }
      test::expectNoRawKeys(view);
      const QImage shot = panel_.grab().toImage();
      // State and language are both in the name, so no shot overwrites another of the same run.
      ASSERT_TRUE(shot.save(folder + QStringLiteral("/ai-completion-%1-%2.png").arg(QString::fromLatin1(name)).arg(QString::fromStdString(language))));
      // The image is measured in device pixels: at a ratio of 2 it is 1080 by 640. The literal
      // size also catches a change of the view's constants, which show() uses.
      EXPECT_EQ(shot.size(), QSize(540, 320) * shot.devicePixelRatio());
    }
  }
}

}  // namespace
}  // namespace mivela
