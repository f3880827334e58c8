/*
 * Checks the horizontal candidate strip at three levels: its static paging and font size
 * functions, a strip fed with states directly, and a strip inside the panel and root views. The
 * fixture supplies the settings and the composition model, and a shared handler on that model
 * notes what each click or long press asks for. A test sets a state, reads cells and buttons back,
 * sends mouse events and then looks at the handler's recorded calls. The last tests render real
 * panels and count pixels, so they need the CJK and colour emoji fonts installed.
 */
#include "mivela/ime/views/HorizontalCandidateBarView.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QTest>

#include "ViewsTestSupport.h"
#include "mivela/engine/views/QtTextMeasurer.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanelRegistry.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/platform/TextInputDocument.h"
#include "support/BuildLocations.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using test::chineseCandidates;

class HorizontalCandidateBarViewTest : public test::PanelsFixture {
 protected:
  // Puts all the words on one page: the only breakpoint is 0 and the page size is the number of
  // candidates. Tests that need more pages overwrite the breakpoints afterwards.
  HorizontalCandidateBarState stateOf(std::vector<std::string> words, std::string input = "ni") {
    auto candidates = chineseCandidates(words);
    // The list is copied rather than moved, because the page size below is still read from it.
    return {.candidates = candidates,
            .input = std::move(input),
            .handler = handler_,
            .highlightedIndex = 0,
            .currentPage = 0,
            .pageSize = static_cast<std::int64_t>(candidates.size()),
            .pageBreakpoints = {0}};
  }

  // The base fixture is constructed before this member, so the model already exists when the
  // handler takes it.
  std::shared_ptr<test::ViewModelActionHandler> handler_ = std::make_shared<test::ViewModelActionHandler>(model_);
};

// Breakpoint n is the index of the first candidate on page n, and the page ends before the next
// breakpoint or at the end of the list. With {0, 5, 9}, page 1 covers indices 5 to 8 and page 2
// covers 9 to 11. Breakpoints that make no sense must give an empty or shortened page instead of
// reading outside the list.
TEST(HorizontalCandidateBarPages, PageItemsFollowTheBreakpoints) {
  std::vector<std::string> words;
  // Each name carries its own index, so the expected lists read as index ranges; the list ends
  // after c11.
  for (int i = 0; i < 12; ++i) words.push_back("c" + std::to_string(i));
  const auto candidates = chineseCandidates(words);
  using Bar = HorizontalCandidateBarView;
  struct Case {
    std::int64_t page;
    std::vector<std::int64_t> breakpoints;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {0, {0, 5, 9}, {"c0", "c1", "c2", "c3", "c4"}},
      {1, {0, 5, 9}, {"c5", "c6", "c7", "c8"}},
      {2, {0, 5, 9}, {"c9", "c10", "c11"}},
      {3, {0, 5, 9}, {}},   // one past the last page
      {-1, {0, 5, 9}, {}},  // negative
      {0, {}, {}},          // no pages
      {1, {0, 9, 5}, {}},   // ends before it starts
      {1, {0, 10, 14}, {"c10", "c11"}},  // runs past the list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(textsOf(Bar::pageItems(candidates, c.page, c.breakpoints)), c.expected);
  }
}

TEST(HorizontalCandidateBarPages, PointSizeOfEachFontSize) {
  // Raw values 0 to 4 are the known sizes. The values 7 and -1 match none of them and fall back to
  // 20 points, the same as raw value 4.
  const std::pair<std::int64_t, double> cases[] = {{0, 16}, {1, 18}, {2, 24}, {3, 14}, {4, 20}, {7, 20}, {-1, 20}};
  for (const auto& [raw, points] : cases) {
    EXPECT_EQ(HorizontalCandidateBarView::pointSizeForRawValue(raw), points) << raw;
  }
}

// Twelve words with breakpoints {0, 5, 9} put indices 5 to 8 on page 1, so cell 0 shows the sixth
// word. Cell numbers start again at 1 on the page, and the highlighted index counts within the
// page too: 2 means the third cell shown, not the third word of the list.
TEST_F(HorizontalCandidateBarViewTest, NumbersHighlightAndButtons) {
  HorizontalCandidateBarView bar(&settings_);
  auto state = stateOf({"你", "尼", "泥", "呢", "拟", "逆", "腻", "妮", "倪", "霓", "匿", "溺"});
  state.pageBreakpoints = {0, 5, 9};
  state.currentPage = 1;
  state.highlightedIndex = 2;
  bar.setState(state);
  ASSERT_EQ(bar.cellCount(), 4);
  EXPECT_EQ(bar.cellNumber(0), "1.");
  EXPECT_EQ(bar.cellText(0), "逆");
  EXPECT_EQ(bar.cellNumber(3), "4.");
  EXPECT_TRUE(bar.isCellHighlighted(2));
  EXPECT_FALSE(bar.isCellHighlighted(0));
  EXPECT_EQ(bar.size(), QSize(700, 36));

  // The close button only while nothing is typed; expand always.
  EXPECT_EQ(bar.closeButton(), nullptr);
  ASSERT_NE(bar.expandButton(), nullptr);
  EXPECT_TRUE(bar.expandButton()->hasIcon());
  state.input.clear();
  bar.setState(state);
  ASSERT_NE(bar.closeButton(), nullptr);
  EXPECT_TRUE(bar.closeButton()->hasIcon());
  // A button's own x is relative to its parent, so both positions are mapped into the bar before
  // they are compared.
  EXPECT_LT(bar.closeButton()->mapTo(&bar, QPoint()).x(), bar.expandButton()->mapTo(&bar, QPoint()).x());
  QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
  QTest::mouseClick(bar.expandButton(), Qt::LeftButton);
  EXPECT_EQ(handler_->calls.cancelled, 1);
  // The expand button passes an explicit true, not an empty optional.
  EXPECT_EQ(handler_->calls.expanded, (std::vector<std::optional<bool>>{true}));

  // A page past the end: an empty strip, the expand button still there.
  state.currentPage = 3;
  // Three breakpoints make pages 0 to 2, so page 3 has no candidates. The highlighted index is
  // still 2 here, and the bar must accept it with no cell to mark.
  bar.setState(state);
  EXPECT_EQ(bar.cellCount(), 0);
  // The bar itself is never shown in this test, so isVisible() would be false; isVisibleTo asks
  // only whether the button is hidden within the bar.
  EXPECT_TRUE(bar.expandButton()->isVisibleTo(&bar));

  // With the controller gone the buttons do nothing.
  handler_.reset();
  // The handler pointer is empty now and its counters can't be read, so the check is that this
  // click returns without a crash.
  QTest::mouseClick(bar.expandButton(), Qt::LeftButton);
}

// Follows one choice all the way round: typing fills the model, its update callback shows the
// panel, the click on a cell goes through the handler back to the model, and the model outputs the
// text.
TEST_F(HorizontalCandidateBarViewTest, ClickOnTheThirdCellChoosesItThroughTheCompositionModel) {
  // One screen of 1440 by 900, which is also the main one, with 25 points taken off its visible
  // height. The flip base is the full screen height, 900, not the visible 875.
  CandidatePanels panels({.viewModel = model_,
                          .settings = &settings_,
                          .mainQueue = &main_,
                          .panelRegistry = &panelRegistry_,
                          .screens = [] { return PanelScreens{{{{0, 0, 1440, 900}, {0, 0, 1440, 875}}}, 0}; },
                          .flipBase = [] { return 900.0; }});
  auto document = std::make_shared<TextInputDocument>();
  panels.attachController(handler_, [document] { return document; });
  // Wired as the controller wires the model's callbacks.
  std::vector<std::string> committed;
  // Both callbacks refer to locals of this test, while the model belongs to the fixture and
  // outlives them, so nothing may drive the model once the test body has ended.
  model_->onTextOutput = [&](const std::string& text) { committed.push_back(text); };
  model_->onCandidatesUpdate = [&](const std::vector<Candidate>& candidates) {
    panels.showCandidatePanel(model_->candidateBarState(candidates, std::nullopt));
  };
  type("ni");
  // Guards the reads at index 2 below.
  ASSERT_GE(model_->displayedCandidates().size(), 3u);
  ASSERT_TRUE(panels.isCandidatePanelVisible());
  HorizontalCandidateBarView* bar = panels.rootView()->modeView()->horizontalBar();
  ASSERT_NE(bar, nullptr);
  const std::string third = model_->displayedCandidates()[2].text;
  ASSERT_EQ(bar->cellText(2).toStdString(), third);
  EXPECT_EQ(third, "泥");

  QTest::mouseClick(bar->cell(2), Qt::LeftButton);
  settle();
  EXPECT_EQ(committed, std::vector<std::string>{"泥"});
  EXPECT_EQ(handler_->calls.selected, (std::vector<std::pair<std::string, ActiveLayer>>{{"泥", ActiveLayer::chinese}}));
  EXPECT_TRUE(model_->currentInput().empty());
  // A short click must not count as a long press as well.
  EXPECT_TRUE(handler_->calls.details.empty());
}

TEST_F(HorizontalCandidateBarViewTest, LongPressOpensTheWordDetailOnce) {
  HorizontalCandidateBarView bar(&settings_);
  bar.setState(stateOf({"你好", "拟好"}));
  QWidget* cell = bar.cell(1);
  QTest::mousePress(cell, Qt::LeftButton);
  // Waits 150 ms beyond the threshold so that the long press has fired before the button is
  // released. The release must then not choose the candidate too, which the empty selection below
  // shows.
  QTest::qWait(HorizontalCandidateBarView::kLongPressMilliseconds + 150);
  QTest::mouseRelease(cell, Qt::LeftButton);
  EXPECT_EQ(handler_->calls.details, (std::vector<std::pair<std::string, std::string>>{{"拟好", "拟好"}}));
  EXPECT_TRUE(handler_->calls.selected.empty());

  // Moving away more than 10 points is neither a press nor a click.
  QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(2, 10));
  // Moves 14 points to the right, from x 2 to x 16, at the same height. The wait that follows
  // gives a long press that was not cancelled time to fire, and the count of details would then
  // become 2.
  QTest::mouseMove(cell, QPoint(16, 10));
  QTest::qWait(HorizontalCandidateBarView::kLongPressMilliseconds + 150);
  QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(16, 10));
  EXPECT_EQ(handler_->calls.details.size(), 1u);
  EXPECT_TRUE(handler_->calls.selected.empty());
}

TEST_F(HorizontalCandidateBarViewTest, HighlightScrollsToItsCellAndANewPageBackToTheFirst) {
  HorizontalCandidateBarView bar(&settings_);
  bar.show();
  // Nine long words make a row wider than the 700 points of the bar, so the ninth cell can only be
  // reached by scrolling.
  auto state = stateOf({"中华人民共和国", "社会主义核心价值", "全国人民代表大会", "中国特色社会主义", "实事求是精神",
                        "改革开放四十年", "科学技术现代化", "国家治理体系", "伟大复兴中国梦"});
  bar.setState(state);
  EXPECT_EQ(bar.scrollOffset(), bar.cell(0)->x());
  state.highlightedIndex = 8;
  bar.setState(state);
  const auto target = bar.scrollTarget();
  ASSERT_TRUE(target);  // animated
  const QWidget* ninth = bar.cell(8);
  // The target puts the cell's right edge at the right edge of the 700 point strip. A cell at x
  // 900 that is 120 wide would give an offset of 320.
  EXPECT_EQ(*target, ninth->x() + ninth->width() - 700);
  // The scroll is animated: wait for it to settle (generously, on a busy machine).
  QTest::qWait(HorizontalCandidateBarView::kHighlightScrollMilliseconds);
  // Polls at most 250 times for 20 ms, about five seconds, and stops as soon as the target is
  // reached; on a timeout the comparison below fails.
  for (int i = 0; i < 250 && bar.scrollOffset() != *target; ++i) QTest::qWait(20);
  EXPECT_EQ(bar.scrollOffset(), *target);

  // The next page starts at its first cell at once.
  state.currentPage = 1;
  state.pageBreakpoints = {0, 5};
  state.highlightedIndex = 0;
  bar.setState(state);
  // No target means that no animation is running, so the offset can be compared without waiting.
  EXPECT_FALSE(bar.scrollTarget());
  EXPECT_EQ(bar.scrollOffset(), 0);
}

// Renders the strip for each screenshot language and font size, saves the picture and checks both
// the glyphs and the drawn pixels.
TEST_F(HorizontalCandidateBarViewTest, ScreenshotsInEachFontSizeShowChineseGlyphs) {
  const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const std::string& language : test::kScreenshotLanguages) {
    SCOPED_TRACE(language);
    // Declared before the panel of each pass, so it is destroyed only after the panels that were
    // drawn with its strings.
    test::RealLocalization localization(language);
    // The font that the system gives for CJK text is the one installed here.
    ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei")));
    const std::vector<std::string> words = {"你好", "世界", "中文输入法", "拼音", "候选词"};
    for (const CandidateFontSize size : kAllCandidateFontSizes) {
      SCOPED_TRACE(rawValue(size));
      // Set before the views are built, so that their first layout already uses this size.
      settings_.candidateFontSize = size;
      FloatingPanel panel;
      KeyboardModeRootView* root = new KeyboardModeRootView(&settings_);
      panel.setContent(root);
      panel.resize(700, 36);
      // The second candidate is highlighted, which leaves the first cell, whose dark pixels are
      // counted below, in its normal colours.
      auto state = KeyboardModeRootState{.mode = InputMode::chinese,
                                         .candidates = chineseCandidates(words),
                                         .input = "",
                                         .handler = handler_,
                                         .highlightedIndex = 1,
                                         .pageSize = 5,
                                         .pageBreakpoints = {0}};
      root->setState(state);
      panel.show();
      HorizontalCandidateBarView* bar = root->modeView()->horizontalBar();
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->textPointSize(), HorizontalCandidateBarView::pointSize(size));
      const QFont font = HorizontalCandidateBarView::candidateFont(bar->textPointSize(), QFont::Normal);
      for (const auto& word : words) test::expectRealGlyphs(QString::fromStdString(word), font);

      test::expectNoRawKeys(panel);
      const QImage shot = panel.grab().toImage();
      // Size and language are both part of the name, so no picture overwrites another from the
      // same run.
      const QString file = folder + QStringLiteral("/horizontal-bar-size%1-%2.png").arg(rawValue(size)).arg(QString::fromStdString(language));
      ASSERT_TRUE(shot.save(file));
      // The first candidate's text is drawn: dark pixels inside its cell.
      const QRect cell(bar->cell(0)->mapTo(&panel, QPoint()), bar->cell(0)->size());
      int dark = 0;
      for (int y = cell.top(); y <= cell.bottom(); ++y) {
        // The first 24 columns of the cell are left out, so dark pixels there can't stand in for
        // those of the text.
        for (int x = cell.left() + 24; x <= cell.right(); ++x) dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
      }
      EXPECT_GT(dark, 20);
    }
  }
}

// Emoji candidates are drawn by the colour emoji font: coloured pixels in
// their cell, not a black outline or an empty box.
TEST_F(HorizontalCandidateBarViewTest, EmojiCandidatesAreDrawnInColour) {
  ASSERT_TRUE(QFontDatabase::families().contains(QString::fromLatin1(kColorEmojiFamily)))
      << "scripts/setup installs fonts-noto-color-emoji";
  FloatingPanel panel;
  KeyboardModeRootView* root = new KeyboardModeRootView(&settings_);
  panel.setContent(root);
  panel.resize(700, 36);
  // The first, plain candidate takes the highlight, so its colour can't be counted as emoji
  // colour. U+2600 is followed by the variation selector U+FE0F, which asks for the emoji form of
  // a character that otherwise defaults to a text form.
  root->setState(KeyboardModeRootState{.mode = InputMode::chinese,
                                       .candidates = chineseCandidates({"你", "\U0001F44B", "\U0001F34E", "\u2600\uFE0F"}),
                                       .input = "",
                                       .handler = handler_,
                                       .highlightedIndex = 0,
                                       .pageSize = 4,
                                       .pageBreakpoints = {0}});
  panel.show();
  HorizontalCandidateBarView* bar = root->modeView()->horizontalBar();
  ASSERT_NE(bar, nullptr);
  const QImage shot = panel.grab().toImage();
  // The emoji cells, none of them highlighted.
  for (int i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QRect cell(bar->cell(i)->mapTo(&panel, QPoint()), bar->cell(i)->size());
    int coloured = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
      for (int x = cell.left(); x <= cell.right(); ++x) {
        const QColor pixel = shot.pixelColor(x, y);
        // Saturation and value run from 0 to 255. White and grey fail on saturation and black
        // fails on value, so only clearly coloured pixels count.
        coloured += pixel.hsvSaturation() > 120 && pixel.value() > 120 ? 1 : 0;
      }
    }
    EXPECT_GT(coloured, 20);
  }
}

TEST_F(HorizontalCandidateBarViewTest, ModeViewsChooseTheirChild) {
  KeyboardModeRootView root(&settings_);
  // Translations and the panel height are filled in for all the cases, so an empty optional in an
  // expected result shows that the mode view held that input back from its child.
  KeyboardModeRootState state{.mode = InputMode::chinese,
                              .candidates = chineseCandidates({"你"}),
                              .translations = TranslationLists{{"you"}},
                              .input = "ni",
                              .pageBreakpoints = {0},
                              .verticalPanelHeight = 306,
                              .isExpanded = true};
  struct Case {
    InputMode mode;
    bool expanded;
    CandidatePanelChildInputs expected;
  };
  // Expanded gives the grid in both modes; collapsed gives the single bar in Chinese mode and the
  // dual layer bar in preview mode. Translations are passed on only in preview mode, and the
  // height of 306 only to the dual layer bar.
  const Case cases[] = {
      {InputMode::chinese, true, {CandidatePanelChild::expandedGrid, InputMode::chinese, std::nullopt, std::nullopt}},
      {InputMode::chinese, false, {CandidatePanelChild::horizontalBar, InputMode::chinese, std::nullopt, std::nullopt}},
      {InputMode::chinesePreview, false,
       {CandidatePanelChild::dualLayerBar, InputMode::chinesePreview, TranslationLists{{"you"}}, 306}},
      {InputMode::chinesePreview, true,
       {CandidatePanelChild::expandedGrid, InputMode::chinesePreview, TranslationLists{{"you"}}, std::nullopt}},
  };
  // One root runs through the cases in turn, so this also covers replacing the child of a live
  // view.
  for (const auto& c : cases) {
    state.mode = c.mode;
    state.isExpanded = c.expanded;
    root.setState(state);
    ASSERT_NE(root.modeView(), nullptr);
    EXPECT_EQ(root.modeView()->shownChild(), c.expected);
  }
  // A root without a controller renders, and clicks change nothing.
  state.handler.reset();
  state.mode = InputMode::chinese;
  state.isExpanded = false;
  root.setState(state);
  ASSERT_EQ(root.modeView()->horizontalBar()->cellCount(), 1);
  QTest::mouseClick(root.modeView()->horizontalBar()->cell(0), Qt::LeftButton);
  EXPECT_TRUE(handler_->calls.selected.empty());
}

}  // namespace
}  // namespace mivela
