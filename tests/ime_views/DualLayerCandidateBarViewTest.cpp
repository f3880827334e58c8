/*
 * Drives the candidate bar with hand-built states and checks what it shows and reports. Two tests
 * call its static functions for paging and for choosing a cell's translations, with no widget at
 * all. The others hand a state to a bar, read back lines, sizes and scroll positions, and send
 * mouse events whose results arrive in a recording handler. Orientation and font size come from
 * the fixture's settings instead, so a change there reaches the bar without a new state. The last
 * test puts the bar inside a whole panel, saves an image for each language, orientation and font
 * size, and counts dark pixels to prove that text was drawn.
 */
#include "mivela/ime/views/DualLayerCandidateBarView.h"

#include <QDir>
#include <QImage>

#include "ViewsTestSupport.h"
#include "mivela/ime/views/CandidateLine.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/ime/views/PanelPlacement.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

using test::chineseCandidates;
using Bar = DualLayerCandidateBarView;

// The null check ends this helper but not the calling test, which goes on to its next expectation.
// The click lands in the middle of the widget and passes through its real mouse handling.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

class DualLayerCandidateBarViewTest : public test::PanelsFixture {
 protected:
  // Builds a state with one page: the single breakpoint 0 puts every word on page 0, however many
  // there are. The Chinese layer is active and the first cell highlighted, so a test changes just
  // the fields it is about.
  DualLayerCandidateBarState stateOf(std::vector<std::string> words, TranslationLists translations,
                                     std::string input = "ni") {
    auto candidates = chineseCandidates(words);
    return {.candidates = candidates,
            .translations = std::move(translations),
            .input = std::move(input),
            .handler = handler_,
            .activeLayer = ActiveLayer::chinese,
            .highlightedIndex = 0,
            .currentPage = 0,
            .pageSize = static_cast<std::int64_t>(candidates.size()),
            .pageBreakpoints = {0},
            .verticalPanelHeight = 306};
  }

  // The fixture holds its own reference, so the recorded calls stay readable after a test drops
  // the handler from its state. The records add up over a test, and later expectations include the
  // earlier clicks.
  std::shared_ptr<test::ViewModelActionHandler> handler_ = std::make_shared<test::ViewModelActionHandler>(nullptr);
};

TEST(DualLayerCandidateBarPages, PageItemsCarryTheirIndexInTheWholeList) {
  std::vector<std::string> words;
  // Each text contains its own position, so a wrong index in a page item shows up as a wrong text.
  for (int i = 0; i < 12; ++i) words.push_back("c" + std::to_string(i));
  const auto candidates = chineseCandidates(words);
  struct Case {
    std::int64_t page;
    std::vector<std::int64_t> breakpoints;
    std::vector<std::int64_t> indices;
  };
  // A page runs from its breakpoint up to the next one, and the last page runs to the end of the
  // list: with 0, 5, 9 and twelve words, page 1 is 5 to 8 and page 2 is 9 to 11. A page number
  // outside the breakpoints, or an end that lies before its start, gives an empty page. An end
  // beyond the list is cut off, so 10 to 14 leaves 10 and 11.
  const Case cases[] = {
      {0, {0, 5, 9}, {0, 1, 2, 3, 4}}, {1, {0, 5, 9}, {5, 6, 7, 8}}, {2, {0, 5, 9}, {9, 10, 11}},
      {3, {0, 5, 9}, {}},              {-1, {0, 5, 9}, {}},           {0, {}, {}},
      {1, {0, 9, 5}, {}},              {1, {0, 10, 14}, {10, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    std::vector<std::int64_t> indices;
    for (const auto& item : Bar::pageItems(candidates, c.page, c.breakpoints)) {
      // The index counts from the start of the whole list and not of the page: the first item of
      // page 1 carries 5 and must be "c5".
      EXPECT_EQ(item.candidate.text, words[static_cast<std::size_t>(item.globalIdx)]);
      indices.push_back(item.globalIdx);
    }
    EXPECT_EQ(indices, c.indices);
  }
  // The id joins index and text, so the same word at two places in the list still gets two
  // different ids.
  EXPECT_EQ((CandidatePageItem{.candidate = Candidate{.text = "好"}, .globalIdx = 2}.id()), "2-好");
}

TEST(DualLayerCandidateBarPages, AITranslationNeedsAllFourConditions) {
  const TranslationLists translations{{"hello"}, {"hi"}, {}};
  // Index and text are set independently, which lets a row below break one condition and keep the
  // others.
  const auto item = [](std::int64_t index, std::string text) {
    return CandidatePageItem{.candidate = Candidate{.text = std::move(text)}, .globalIdx = index};
  };
  struct Case {
    const char* name;
    CandidatePageItem item;
    std::optional<TranslationLists> translations;
    std::optional<TranslationResult> ai;
    std::string translation;
    std::string aiTranslation;
  };
  const TranslationResult ai{.originalText = "你好", .translatedText = "how do you do"};
  // The first row meets every condition, and the rows after it take something away: the result,
  // the matching source text, the first position, the ordinary translation, or the difference
  // between the two translations. The AI text then stays empty while the ordinary translation is
  // still reported where there is one. Index 5 lies beyond the three translation lists and must
  // give empty texts, not an out-of-range read.
  const Case cases[] = {
      {"all hold", item(0, "你好"), translations, ai, "hello", "how do you do"},
      {"no AI result", item(0, "你好"), translations, std::nullopt, "hello", ""},
      {"another source", item(0, "您好"), translations, ai, "hello", ""},
      {"not the first candidate", item(1, "你好"), translations, ai, "hi", ""},
      {"no translation", item(0, "你好"), TranslationLists{{}}, ai, "", ""},
      {"no translations at all", item(0, "你好"), std::nullopt, ai, "", ""},
      {"the same as the translation", item(0, "你好"), translations,
       TranslationResult{.originalText = "你好", .translatedText = "hello"}, "hello", ""},
      {"past the translations", item(5, "x"), translations, ai, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = Bar::cellValues(c.item, c.translations, c.ai);
    EXPECT_EQ(values.translation, c.translation);
    EXPECT_EQ(values.aiTranslation, c.aiTranslation);
  }
}

TEST_F(DualLayerCandidateBarViewTest, TheActiveLayerCarriesNumbersAndUnderline) {
  Bar bar(&settings_);
  // The middle word has an empty translation list, so one bar shows both kinds of cell: those with
  // a second line and one with a placeholder.
  auto state = stateOf({"你", "尼", "泥"}, {{"you"}, {}, {"mud"}});
  state.activeLayer = ActiveLayer::english;
  state.highlightedIndex = 2;
  bar.setState(state);
  ASSERT_EQ(bar.cellCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto& chinese = bar.chineseLine(i)->style();
    EXPECT_FALSE(chinese.numberVisible);
    EXPECT_FALSE(chinese.underlined);
    EXPECT_FALSE(chinese.semibold);
    // The number text is set on the inactive layer too; numberVisible alone decides whether it
    // shows.
    EXPECT_EQ(chinese.number, QString::number(i + 1) + ".");
  }
  // The cell without a translation keeps a clear 30-point line.
  EXPECT_EQ(bar.translationLine(1), nullptr);
  ASSERT_NE(bar.translationPlaceholder(1), nullptr);
  EXPECT_EQ(bar.translationPlaceholder(1)->height(), 30);
  // Equal heights here, together with the placeholder, keep the Chinese lines of neighbouring
  // cells level.
  EXPECT_EQ(bar.chineseLine(1)->height(), bar.chineseLine(0)->height());
  const auto& plain = bar.translationLine(0)->style();
  EXPECT_TRUE(plain.numberVisible);
  EXPECT_FALSE(plain.underlined);
  const auto& marked = bar.translationLine(2)->style();
  EXPECT_TRUE(marked.numberVisible);
  EXPECT_TRUE(marked.underlined);
  EXPECT_TRUE(marked.semibold);

  // On the Chinese layer it is the other way round.
  state.activeLayer = ActiveLayer::chinese;
  // Only the active layer differs from the first state. The highlight stays on index 2, so the
  // marks must move between the two lines of the same cell.
  bar.setState(state);
  EXPECT_TRUE(bar.chineseLine(2)->style().underlined);
  EXPECT_TRUE(bar.chineseLine(0)->style().numberVisible);
  EXPECT_FALSE(bar.translationLine(2)->style().numberVisible);
  EXPECT_FALSE(bar.translationLine(2)->style().underlined);
}

TEST_F(DualLayerCandidateBarViewTest, ClicksChooseTheLineLayerAndTheAITranslation) {
  Bar bar(&settings_);
  auto state = stateOf({"你好", "拟好"}, {{"hello"}, {"draft"}});
  // The source text equals the first candidate and the result differs from "hello", so the first
  // cell gets the extra line and the second does not.
  state.lastAITranslation = TranslationResult{.originalText = "你好", .translatedText = "hi there"};
  bar.setState(state);
  ASSERT_NE(bar.aiTranslationLine(0), nullptr);
  EXPECT_EQ(bar.aiTranslationLine(0)->style().text, QStringLiteral("hi there"));
  EXPECT_EQ(bar.aiTranslationLine(1), nullptr);
  click(bar.chineseLine(1));
  click(bar.translationLine(1));
  click(bar.aiTranslationLine(0));
  // A click on the translation still reports the Chinese candidate text; the layer tells which
  // line was hit. The click on the AI line is absent here because it goes to a callback of its
  // own, with source and translation.
  EXPECT_EQ(handler_->calls.selected, (std::vector<std::pair<std::string, ActiveLayer>>{
                                          {"拟好", ActiveLayer::chinese}, {"拟好", ActiveLayer::english}}));
  EXPECT_EQ(handler_->calls.aiSelected, (std::vector<std::pair<std::string, std::string>>{{"你好", "hi there"}}));

  // A long press opens the detail of the pressed line's text.
  QTest::mousePress(bar.translationLine(0), Qt::LeftButton, {}, QPoint(10, 5));
  // qWait keeps the event loop running, so the long-press timer can fire while the button is held
  // down.
  QTest::qWait(CandidateLine::kLongPressMilliseconds + 100);
  QTest::mouseRelease(bar.translationLine(0), Qt::LeftButton, {}, QPoint(10, 5));
  EXPECT_EQ(handler_->calls.details, (std::vector<std::pair<std::string, std::string>>{{"你好", "hello"}}));
  // The release after a long press must not count as a click as well, so the two earlier
  // selections remain the whole list.
  EXPECT_EQ(handler_->calls.selected.size(), 2u);

  // Without a controller nothing happens.
  state.handler.reset();
  bar.setState(state);
  click(bar.chineseLine(0));
  click(bar.aiTranslationLine(0));
  EXPECT_EQ(handler_->calls.selected.size(), 2u);
  EXPECT_EQ(handler_->calls.aiSelected.size(), 1u);
}

TEST_F(DualLayerCandidateBarViewTest, HorizontalButtonsFollowTheInput) {
  Bar bar(&settings_);
  // Empty input is the case in which the bar offers its close button. As soon as there is a
  // letter, below, that button goes and the expand button stays.
  auto state = stateOf({"你"}, {{"you"}}, "");
  bar.setState(state);
  EXPECT_EQ(bar.size(), QSize(700, 70));
  ASSERT_NE(bar.closeButton(), nullptr);
  ASSERT_NE(bar.expandButton(), nullptr);
  // Both positions are mapped into the bar's coordinates, since a button's own x is relative to
  // its parent widget.
  EXPECT_LT(bar.closeButton()->mapTo(&bar, QPoint()).x(), bar.expandButton()->mapTo(&bar, QPoint()).x());
  click(bar.closeButton());
  click(bar.expandButton());
  EXPECT_EQ(handler_->calls.cancelled, 1);
  EXPECT_EQ(handler_->calls.expanded, std::vector<std::optional<bool>>{true});
  state.input = "n";
  bar.setState(state);
  EXPECT_EQ(bar.closeButton(), nullptr);
  EXPECT_NE(bar.expandButton(), nullptr);
  // A page past the last gives no cells; the buttons stay.
  state.currentPage = 1;
  bar.setState(state);
  EXPECT_EQ(bar.cellCount(), 0);
  EXPECT_NE(bar.expandButton(), nullptr);
}

TEST_F(DualLayerCandidateBarViewTest, VerticalCellsAreFixedAndTheBarHasNoButtons) {
  settings_.candidateBarOrientation = CandidateBarOrientation::vertical;
  Bar bar(&settings_);
  auto state = stateOf({"你", "尼", "泥", "呢", "拟"}, {{"you"}, {"nun"}, {}, {"woollen"}, {"draft"}});
  bar.setState(state);
  bar.show();
  EXPECT_TRUE(bar.isVertical());
  EXPECT_EQ(bar.size(), QSize(240, 306));
  // The input here is "ni", with which a horizontal bar has no close button either. The missing
  // expand button is what sets this orientation apart.
  EXPECT_EQ(bar.closeButton(), nullptr);
  EXPECT_EQ(bar.expandButton(), nullptr);
  ASSERT_EQ(bar.cellCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(bar.cell(i)->size(), QSize(240, 58)) << i;
  // Five cells of 58 with gaps of 2 and 4 above fill the 306 points.
  EXPECT_EQ(bar.cell(0)->y(), 4);
  // The cells lie 60 apart, so the fifth starts at 4 + 4 x 60 = 244 and ends at 302, which leaves
  // 4 below it.
  EXPECT_EQ(bar.cell(4)->y() + 58 + 4, 306);
  EXPECT_EQ(bar.translationPlaceholder(2)->height(), 27);
  state.highlightedIndex = 4;
  bar.setState(state);
  // All five cells fit into the height, so even a highlight on the last one needs no scrolling.
  EXPECT_FALSE(bar.scrollTarget());

  // Turning the setting over lays the bar out horizontally again.
  settings_.candidateBarOrientation = CandidateBarOrientation::horizontal;
  EXPECT_FALSE(bar.isVertical());
  EXPECT_EQ(bar.size(), QSize(700, 70));
}

TEST_F(DualLayerCandidateBarViewTest, HorizontalBarFollowsTheHighlight) {
  Bar bar(&settings_);
  std::vector<std::string> words;
  TranslationLists translations;
  for (int i = 0; i < 9; ++i) {
    // Nine long words with long translations make the row wider than the bar's 700 points, without
    // which there would be nothing to scroll.
    words.push_back("候选词语" + std::to_string(i));
    translations.push_back({"candidate word " + std::to_string(i)});
  }
  auto state = stateOf(words, translations);
  bar.setState(state);
  bar.show();
  EXPECT_EQ(bar.scrollOffset(), 0);
  state.highlightedIndex = 8;
  bar.setState(state);
  const auto target = bar.scrollTarget();
  ASSERT_TRUE(target);
  // The bar scrolls just far enough to bring the right edge of the highlighted cell to its own
  // right edge. A cell ending at 1000 would give a target of 300.
  EXPECT_EQ(*target, bar.cell(8)->x() + bar.cell(8)->width() - 700);
  // The scroll is animated: wait for it to settle (generously, on a busy machine).
  QTest::qWait(Bar::kHighlightScrollMilliseconds);
  // Up to 250 waits of 20 ms allow five more seconds, and the loop stops as soon as the target is
  // reached.
  for (int i = 0; i < 250 && bar.scrollOffset() != *target; ++i) QTest::qWait(20);
  EXPECT_EQ(bar.scrollOffset(), *target);
}

TEST_F(DualLayerCandidateBarViewTest, FontSizesFollowTheSetting) {
  Bar bar(&settings_);
  bar.setState(stateOf({"你"}, {{"you"}}));
  // The enumerator names are not the point sizes: size16 gives 20 and 18. In each pair the
  // translation is two points smaller than the Chinese text.
  const std::pair<CandidateFontSize, std::pair<double, double>> sizes[] = {
      {CandidateFontSize::small, {16, 14}},  {CandidateFontSize::medium, {18, 16}},
      {CandidateFontSize::large, {24, 22}},  {CandidateFontSize::size14, {14, 12}},
      {CandidateFontSize::size16, {20, 18}},
  };
  for (const auto& [size, points] : sizes) {
    SCOPED_TRACE(rawValue(size));
    settings_.candidateFontSize = size;
    EXPECT_EQ(bar.chineseLine(0)->style().pointSize, points.first);
    EXPECT_EQ(bar.translationLine(0)->style().pointSize, points.second);
    // Qt reports a pixel size of -1 for a font that was sized in points, so this also checks that
    // the font is set in pixels.
    EXPECT_EQ(bar.chineseLine(0)->textFont().pixelSize(), points.first);
  }
}

TEST_F(DualLayerCandidateBarViewTest, ScreenshotsInEachFontSizeAndOrientation) {
  const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
  // mkpath also succeeds when the folder already exists, so repeated runs pass.
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const std::string& language : test::kScreenshotLanguages) {
    SCOPED_TRACE(language);
    test::RealLocalization localization(language);
    const std::vector<std::string> words = {"你好", "世界", "中文", "拼音"};
    const TranslationLists translations = {{"hello"}, {"world"}, {}, {"pinyin"}};
    for (const auto orientation : {CandidateBarOrientation::horizontal, CandidateBarOrientation::vertical}) {
      settings_.candidateBarOrientation = orientation;
      const bool vertical = orientation == CandidateBarOrientation::vertical;
      for (const CandidateFontSize size : kAllCandidateFontSizes) {
        SCOPED_TRACE(rawValue(size));
        settings_.candidateFontSize = size;
        // Panel and content are built anew for each combination, after the settings are in place,
        // so no picture carries over layout from the one before.
        FloatingPanel panel;
        auto* root = new KeyboardModeRootView(&settings_);
        panel.setContent(root);
        const PanelSize panelSize = candidatePanelSize(InputMode::chinesePreview, orientation, false);
        panel.resize(static_cast<int>(panelSize.width), static_cast<int>(panelSize.height));
        root->setState({.mode = InputMode::chinesePreview,
                        .candidates = chineseCandidates(words),
                        .translations = translations,
                        .input = "",
                        .handler = handler_,
                        .activeLayer = ActiveLayer::english,
                        .highlightedIndex = 1,
                        .pageSize = 4,
                        .pageBreakpoints = {0},
                        .verticalPanelHeight = 306,
                        .lastAITranslation = TranslationResult{.originalText = "你好", .translatedText = "hi"}});
        panel.show();
        DualLayerCandidateBarView* bar = root->modeView()->dualLayerBar();
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < bar->cellCount(); ++i) {
          test::expectRealGlyphs(bar->chineseLine(i)->style().text, bar->chineseLine(i)->textFont());
          // The third word has no translation, so its cell has no second line to check.
          if (bar->translationLine(i)) {
            test::expectRealGlyphs(bar->translationLine(i)->style().text, bar->translationLine(i)->textFont());
          }
        }
        ASSERT_NE(bar->aiTranslationLine(0), nullptr);
        test::expectNoRawKeys(panel);
        const QImage shot = panel.grab().toImage();
        // Orientation, size and language all go into the name, so no combination overwrites the
        // picture of another.
        const QString file = folder + QStringLiteral("/dual-bar-%1-size%2-%3.png")
                                          .arg(vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal"))
                                          .arg(rawValue(size))
                                          .arg(QString::fromStdString(language));
        ASSERT_TRUE(shot.save(file));
        // The first candidate's Chinese text is drawn.
        const QWidget* line = bar->chineseLine(0);
        // The picture covers the whole panel, so the line's rectangle is mapped into panel
        // coordinates. These are then used directly as image pixels, which fits a device pixel
        // ratio of 1.
        const QRect box(line->mapTo(&panel, QPoint()), line->size());
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
          // A pixel counts as dark when its grey value is below 100 of 255. Counting starts 26
          // columns into the line, so whatever is drawn before that cannot make up for missing
          // text.
          for (int x = box.left() + 26; x <= box.right(); ++x) dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        }
        EXPECT_GT(dark, 20);
      }
    }
  }
  settings_.candidateBarOrientation = CandidateBarOrientation::horizontal;
}

}  // namespace
}  // namespace mivela
