/*
 * Checks the expanded candidate grid, from the grouping of candidates into sections and rows to
 * the widgets built for them. The static functions are tested on plain data: how many columns a
 * cell takes, and which rows each sort order yields. Then a grid receives states and is clicked,
 * scrolled and re-sorted, with selections and collapse requests recorded by a handler, while the
 * sort order stays inside the grid. For these tests the fixture swaps the text measurement for a
 * fixed width per character, so that spans can be worked out by hand. The screenshot test turns
 * real measurement back on.
 */
#include "mivela/ime/views/ExpandedDualLayerView.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "ViewsTestSupport.h"
#include "mivela/core/Localization.h"
#include "mivela/engine/CandidateTextWidth.h"
#include "mivela/ime/views/CandidateLine.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/KeyboardModeRootView.h"
#include "mivela/ime/views/PanelIconButton.h"
#include "mivela/platform/UnicodeText.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

using Grid = ExpandedDualLayerView;

// A null widget fails the check and leaves the helper, so nothing is clicked, but the calling test
// runs on.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

// Flattens the sections into one list in display order, so a single comparison covers the section
// order, the row order and the number of rows.
std::vector<std::string> rowIds(const std::vector<ExpandedSectionData>& sections) {
  std::vector<std::string> ids;
  for (const auto& section : sections) {
    for (const auto& row : section.rows) ids.push_back(row.id);
  }
  return ids;
}

std::vector<std::string> texts(const ExpandedRow& row) {
  std::vector<std::string> result;
  for (const auto& item : row.items) result.push_back(item.candidate.text);
  return result;
}

class ExpandedDualLayerViewTest : public test::PanelsFixture {
 protected:
  ExpandedDualLayerViewTest() {
    // Ten points a character at any size: spans that the test can count.
    setCandidateTextMeasurer([](std::string_view text, double, double) {
      return 10.0 * static_cast<double>(unicode_text::characterCount(text));
    });
  }
  // The measurer is set through a free function and not held by the fixture, so it would stay in
  // force for later tests in the same program if it were not cleared here.
  ~ExpandedDualLayerViewTest() override { setCandidateTextMeasurer(nullptr); }

  // Twelve candidates on pages of 5, 4 and 3, with page 1 current. The highlight counts within the
  // page, so index 2 means the third cell of that row, candidate 5 + 2 = "c7". All share one
  // pinyin and thus fall into one section in pinyin order.
  ExpandedDualLayerState twelve(InputMode mode = InputMode::chinese) {
    std::vector<Candidate> candidates;
    TranslationLists translations;
    for (int i = 0; i < 12; ++i) {
      candidates.push_back(Candidate{.text = "c" + std::to_string(i), .pinyin = "x"});
      translations.push_back({"t" + std::to_string(i)});
    }
    return {.candidates = candidates,
            .translations = translations,
            .handler = handler_,
            .inputMode = mode,
            .activeLayer = ActiveLayer::chinese,
            .highlightedIndex = 2,
            .currentPage = 1,
            .pageSize = 4,
            .pageBreakpoints = {0, 5, 9}};
  }

  std::shared_ptr<test::ViewModelActionHandler> handler_ = std::make_shared<test::ViewModelActionHandler>(nullptr);
};

TEST_F(ExpandedDualLayerViewTest, SpansFollowTheWiderLine) {
  // One candidate with one translation is enough, since the span depends on the cell's own texts,
  // the mode and the font size.
  const auto spanOf = [](std::string text, std::string translation, InputMode mode) {
    const std::vector<Candidate> candidates{Candidate{.text = std::move(text)}};
    return Grid::item(candidates, TranslationLists{{translation}}, mode, CandidateFontSize::size16, 0).span;
  };
  struct Case {
    std::size_t chars;
    std::size_t translationChars;
    InputMode mode;
    std::int64_t span;
  };
  // A cell needs its wider text plus 42, divided by 83.5 and rounded up: 55 characters give 592 /
  // 83.5 = 7.09, so eight columns. The result is capped at eight, the full row: 200 characters
  // would need 2042 / 83.5, about 24.5.
  const Case cases[] = {
      {1, 0, InputMode::chinese, 1},          // 10 + 42 = 52
      {4, 0, InputMode::chinese, 1},          // 82 fits 83.5
      {5, 0, InputMode::chinese, 2},          // 92
      {2, 20, InputMode::chinesePreview, 3},  // the translation is wider: 242
      {2, 20, InputMode::chinese, 1},         // the plain mode has no translation
      {50, 0, InputMode::chinese, 7},         // 542
      {55, 0, InputMode::chinese, 8},         // over 542.5: all eight columns
      {200, 0, InputMode::chinese, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    EXPECT_EQ(spanOf(std::string(c.chars, 'a'), std::string(c.translationChars, 'b'), c.mode), c.span);
  }
}

TEST_F(ExpandedDualLayerViewTest, FrequencyOrderShowsOneNumberedRowPerPage) {
  Grid grid(&settings_);
  grid.setState(twelve());
  EXPECT_EQ(grid.size(), QSize(700, 400));
  EXPECT_EQ(grid.sortMode(), SortMode::frequency);
  ASSERT_EQ(grid.shownSections().size(), 1u);
  EXPECT_EQ(grid.shownSections()[0].id(), "top");
  // In frequency order the section has no title, so no header widget is built for it.
  EXPECT_EQ(grid.sectionHeader("top"), nullptr);
  EXPECT_EQ(rowIds(grid.shownSections()), (std::vector<std::string>{"page-0", "page-1", "page-2"}));
  const auto& rows = grid.shownSections()[0].rows;
  EXPECT_EQ(texts(rows[0]).size(), 5u);
  EXPECT_EQ(texts(rows[1]), (std::vector<std::string>{"c5", "c6", "c7", "c8"}));
  EXPECT_EQ(texts(rows[2]).size(), 3u);
  // The row remembers which page it stands for; the tint and the marks below depend on that.
  EXPECT_EQ(rows[1].page, std::optional<std::int64_t>(1));

  EXPECT_FALSE(grid.isRowTinted("page-0"));
  EXPECT_TRUE(grid.isRowTinted("page-1"));
  // Numbered 1 to n; the current row's highlighted cell is marked, other
  // rows have dimmed numbers.
  const auto& current = grid.chineseLine("page-1", 2)->style();
  EXPECT_EQ(current.number, QStringLiteral("3."));
  EXPECT_TRUE(current.underlined);
  EXPECT_TRUE(current.semibold);
  EXPECT_FALSE(grid.chineseLine("page-1", 1)->style().underlined);
  // Numbers in other rows use 0.45 of the current row's opacity. The comparison is relative, so it
  // holds whatever the base colour's own alpha is.
  EXPECT_NEAR(grid.chineseLine("page-0", 0)->style().numberColor.alphaF(),
              grid.chineseLine("page-1", 0)->style().numberColor.alphaF() * 0.45f, 0.001);
  // This cell has the highlighted position but is in another row, so position alone must not mark
  // it.
  EXPECT_FALSE(grid.chineseLine("page-0", 2)->style().underlined);
  // The plain mode has one-line cells, translations or not.
  EXPECT_EQ(grid.translationLine("page-1", 0), nullptr);

  // Cells are span x 83.5 wide.
  EXPECT_EQ(grid.cell("page-0", 0)->width(), 84);
  EXPECT_EQ(grid.cell("page-0", 1)->width(), 83);

  click(grid.chineseLine("page-2", 0));
  click(grid.collapseButton());
  EXPECT_EQ(handler_->calls.selected, (std::vector<std::pair<std::string, ActiveLayer>>{{"c9", ActiveLayer::chinese}}));
  EXPECT_EQ(handler_->calls.expanded, std::vector<std::optional<bool>>{false});

  // Breakpoints that do not fit leave out their rows.
  auto broken = twelve();
  // Page 0 runs from 0 to 5 and fits. Page 1 is empty (5 to 5), page 2 ends at 14, beyond the
  // twelve candidates, and page 3 starts there. The grid drops a row whose end is too far, where
  // the bar's pageItems cuts it to the list.
  broken.pageBreakpoints = {0, 5, 5, 14};
  grid.setState(broken);
  EXPECT_EQ(rowIds(grid.shownSections()), (std::vector<std::string>{"page-0"}));
}

TEST_F(ExpandedDualLayerViewTest, BilingualCellsMarkTheActiveLayer) {
  Grid grid(&settings_);
  auto state = twelve(InputMode::chinesePreview);
  (*state.translations)[6] = {};
  state.activeLayer = ActiveLayer::english;
  grid.setState(state);
  const auto* chinese = grid.chineseLine("page-1", 2);
  const auto* english = grid.translationLine("page-1", 2);
  ASSERT_NE(english, nullptr);
  EXPECT_FALSE(chinese->style().numberVisible);
  EXPECT_FALSE(chinese->style().underlined);
  EXPECT_TRUE(english->style().numberVisible);
  EXPECT_TRUE(english->style().underlined);
  EXPECT_EQ(english->style().text, QStringLiteral("t7"));
  // No translation: a clear 30-point second line.
  EXPECT_EQ(grid.translationLine("page-1", 1), nullptr);
  // The missing translation still takes up its height, so the cell is as tall as the Chinese line
  // plus 30.
  EXPECT_EQ(grid.cell("page-1", 1)->sizeHint().height(), grid.chineseLine("page-1", 1)->sizeHint().height() + 30);
  click(grid.translationLine("page-1", 0));
  // The selection names the Chinese candidate, and the layer says that its translation was
  // clicked.
  EXPECT_EQ(handler_->calls.selected, (std::vector<std::pair<std::string, ActiveLayer>>{{"c5", ActiveLayer::english}}));
}

TEST_F(ExpandedDualLayerViewTest, PinyinAndLanguageOrders) {
  auto state = twelve();
  // The list mixes what the orders must sort out: "Ni" and "ni" differ in case but belong to one
  // section, and "你好啊" stands before the shorter "拟好" of the same pinyin.
  state.candidates = {
      Candidate{.text = "你好啊", .pinyin = "nihao"}, Candidate{.text = "hello", .pinyin = "hello", .isEnglish = true},
      Candidate{.text = "你", .pinyin = "Ni"},        Candidate{.text = "拟好", .pinyin = "nihao"},
      Candidate{.text = "泥", .pinyin = "ni"},        Candidate{.text = "ni", .pinyin = "ni", .isEnglish = true},
  };
  state.pageBreakpoints = {0, 3};
  const auto pinyin = Grid::sections(state, SortMode::pinyin, CandidateFontSize::size16);
  ASSERT_EQ(pinyin.size(), 3u);
  EXPECT_EQ(pinyin[0].title, std::optional<std::string>("hello"));
  EXPECT_EQ(pinyin[1].title, std::optional<std::string>("ni"));
  EXPECT_EQ(pinyin[2].title, std::optional<std::string>("nihao"));
  // Within a section shorter texts come first, and texts of equal length keep their order in the
  // list: "你" before "泥", then the two-letter "ni".
  EXPECT_EQ(texts(pinyin[1].rows[0]), (std::vector<std::string>{"你", "泥", "ni"}));
  EXPECT_EQ(texts(pinyin[2].rows[0]), (std::vector<std::string>{"拟好", "你好啊"}));
  EXPECT_EQ(pinyin[2].rows[0].id, "nihao-0");
  // A row in this order can mix candidates from several pages, so it belongs to none.
  EXPECT_EQ(pinyin[2].rows[0].page, std::nullopt);

  const auto language = Grid::sections(state, SortMode::language, CandidateFontSize::size16);
  ASSERT_EQ(language.size(), 1u);
  EXPECT_EQ(language[0].title, std::optional<std::string>(localizedString("Group_English")));
  // Here the list order is kept: "hello" stays ahead of the shorter "ni".
  EXPECT_EQ(texts(language[0].rows[0]), (std::vector<std::string>{"hello", "ni"}));
  for (auto& candidate : state.candidates) candidate.isEnglish = false;
  // With no English candidate the section is left out entirely and not returned empty.
  EXPECT_TRUE(Grid::sections(state, SortMode::language, CandidateFontSize::size16).empty());

  // Packed rows hold at most eight columns.
  std::vector<Candidate> many;
  // The long text stands fourth in the list on purpose. Packed in list order, the first row would
  // hold fewer than eight cells, so the sizes below also show that sorting comes before packing.
  for (int i = 0; i < 10; ++i) many.push_back(Candidate{.text = std::string(i == 3 ? 30 : 1, 'a'), .pinyin = "a"});
  state.candidates = many;
  const auto packed = Grid::sections(state, SortMode::pinyin, CandidateFontSize::size16);
  ASSERT_EQ(packed.size(), 1u);
  std::vector<std::size_t> sizes;
  for (const auto& row : packed[0].rows) sizes.push_back(row.items.size());
  // Sorted shortest first: nine one-column cells, then the four-column one.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 2}));

  // In the view: no numbers, no tint, headers with the titles.
  Grid grid(&settings_);
  state = twelve();
  // This moves one candidate into a section of its own, ahead of "x". The other eleven take one
  // column each, which makes a row of eight and a row of three.
  state.candidates[4].pinyin = "a";
  grid.setState(state);
  click(grid.sortSegment(SortMode::pinyin));
  EXPECT_EQ(grid.sortMode(), SortMode::pinyin);
  EXPECT_EQ(rowIds(grid.shownSections()), (std::vector<std::string>{"a-0", "x-0", "x-1"}));
  ASSERT_NE(grid.sectionHeader("x"), nullptr);
  EXPECT_FALSE(grid.isRowTinted("x-0"));
  EXPECT_TRUE(grid.chineseLine("x-0", 0)->style().number.isEmpty());
  EXPECT_FALSE(grid.chineseLine("x-0", 2)->style().underlined);
  click(grid.sortSegment(SortMode::language));
  // None of the twelve is marked as English, so this order has nothing to show.
  EXPECT_TRUE(grid.shownSections().empty());
  // Changing the order is the grid's own affair: the handler must hear of neither a selection nor
  // a collapse.
  EXPECT_TRUE(handler_->calls.selected.empty());
  EXPECT_TRUE(handler_->calls.expanded.empty());
}

TEST_F(ExpandedDualLayerViewTest, ScrollsToTheCurrentPageAndPinsSectionHeaders) {
  auto state = twelve();
  state.candidates.clear();
  state.pageBreakpoints.clear();
  for (int i = 0; i < 60; ++i) {
    // Two cells a row in the pinyin order.
    state.candidates.push_back(Candidate{.text = std::string(18, 'w') + std::to_string(i + 10), .pinyin = i < 30 ? "a" : "b"});
    // A breakpoint at every third candidate gives twenty pages, 0 to 19.
    if (i % 3 == 0) state.pageBreakpoints.push_back(i);
  }
  state.translations.reset();
  state.currentPage = 10;
  Grid grid(&settings_);
  // Laid out before it is shown, as in the panel.
  grid.setState(state);
  grid.show();
  const QWidget* row = grid.row("page-10");
  ASSERT_NE(row, nullptr);
  const int viewport = grid.scrollArea()->viewport()->height();
  EXPECT_GT(viewport, 300);
  // In the middle, without animation.
  EXPECT_FALSE(grid.scrollTarget());
  // The row's middle must meet the viewport's middle. The tolerance of 1 takes up the halves lost
  // in the integer divisions.
  EXPECT_NEAR(grid.scrollOffset() + viewport / 2, row->y() + row->height() / 2, 1);
  state.currentPage = 19;
  grid.setState(state);
  const auto target = grid.scrollTarget();
  ASSERT_TRUE(target);
  const QWidget* last = grid.row("page-19");
  // Once shown, the grid scrolls only as far as needed: the bottom of the last row meets the
  // bottom of the viewport. A row ending at 900 in a viewport of 360 would give 540.
  EXPECT_EQ(*target, last->y() + last->height() - viewport);
  // The scroll is animated: wait for it to settle (generously, on a busy machine).
  QTest::qWait(Grid::kPageScrollMilliseconds);
  for (int i = 0; i < 250 && grid.scrollOffset() != *target; ++i) QTest::qWait(20);
  EXPECT_EQ(grid.scrollOffset(), *target);

  grid.setSortMode(SortMode::pinyin);
  // Other orders do not follow the page.
  state.currentPage = 0;
  grid.setState(state);
  // The current page has jumped from 19 to 0, so a grid that still followed pages would have a
  // target here.
  EXPECT_FALSE(grid.scrollTarget());
  // A scroll bar limits its value to its maximum. If the content were too short, the second
  // position below would be cut off and the check on "b" would look at another place.
  ASSERT_GT(grid.scrollArea()->verticalScrollBar()->maximum(), grid.sectionHeader("b")->y() + 40);
  // Forty points beyond the header's top, the header has scrolled out above, and its title has to
  // be pinned in its place.
  grid.scrollArea()->verticalScrollBar()->setValue(grid.sectionHeader("a")->y() + 40);
  EXPECT_EQ(grid.pinnedTitle(), QStringLiteral("a"));
  grid.scrollArea()->verticalScrollBar()->setValue(grid.sectionHeader("b")->y() + 40);
  EXPECT_EQ(grid.pinnedTitle(), QStringLiteral("b"));
  grid.scrollArea()->verticalScrollBar()->setValue(0);
  EXPECT_TRUE(grid.pinnedTitle().isEmpty());
}

TEST_F(ExpandedDualLayerViewTest, RowsAreBuiltAsTheyComeIntoView) {
  ExpandedDualLayerState state;
  for (int i = 0; i < 300; ++i) {
    state.candidates.push_back(Candidate{.text = "w" + std::to_string(i), .pinyin = "x"});
    // 300 candidates in threes make 100 pages, and so 100 rows, far more than fit into the view.
    if (i % 3 == 0) state.pageBreakpoints.push_back(i);
  }
  state.currentPage = 0;
  Grid grid(&settings_);
  grid.setState(state);
  grid.show();
  const std::size_t first = grid.builtRowCount();
  // The bounds are loose because the number of rows in view depends on the font's line height.
  // What matters is that some rows are built and most are not.
  EXPECT_GT(first, 5u);
  EXPECT_LT(first, 50u);
  grid.scrollArea()->verticalScrollBar()->setValue(grid.scrollArea()->verticalScrollBar()->maximum());
  EXPECT_GT(grid.builtRowCount(), first);
  // The jump to the end builds the rows found there, while those passed over stay unbuilt, so the
  // total remains below 100.
  EXPECT_LT(grid.builtRowCount(), 100u);
  // Built rows sit where their place was computed: one under the other.
  const QWidget* a = grid.row("page-98");
  const QWidget* b = grid.row("page-99");
  EXPECT_EQ(b->y(), a->y() + a->height() + 2);
  // The last row ends 8 points above the bottom of the content, so the computed total height
  // agrees with where the rows really are.
  EXPECT_EQ(b->y() + b->height() + 8, b->parentWidget()->height());
}

TEST_F(ExpandedDualLayerViewTest, EachExpansionStartsInFrequencyOrder) {
  KeyboardModeRootView root(&settings_);
  // The sort order is not passed in this state. It lives in the grid, which is why it can survive
  // an update and yet be lost on collapse.
  KeyboardModeRootState state{.mode = InputMode::chinesePreview,
                              .candidates = twelve().candidates,
                              .translations = twelve().translations,
                              .input = "ni",
                              .handler = handler_,
                              .pageBreakpoints = {0, 5, 9},
                              .isExpanded = true};
  root.setState(state);
  ExpandedDualLayerView* grid = root.modeView()->expandedGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_NE(grid->translationLine("page-0", 0), nullptr);
  grid->setSortMode(SortMode::pinyin);
  // Updates from the engine keep the order.
  state.highlightedIndex = 1;
  root.setState(state);
  // The grid is fetched from the root again after each setState, so the test does not lean on a
  // pointer from before the update.
  EXPECT_EQ(root.modeView()->expandedGrid()->sortMode(), SortMode::pinyin);
  state.isExpanded = false;
  root.setState(state);
  // Collapsing puts the bar in place of the grid. The next expansion must therefore not bring back
  // the pinyin order chosen earlier.
  EXPECT_NE(root.modeView()->dualLayerBar(), nullptr);
  state.isExpanded = true;
  root.setState(state);
  ASSERT_NE(root.modeView()->expandedGrid(), nullptr);
  EXPECT_EQ(root.modeView()->expandedGrid()->sortMode(), SortMode::frequency);
}

TEST_F(ExpandedDualLayerViewTest, ScreenshotsInEachFontSize) {
  // The fixture's constructor has installed ten points per character. With that the cells would
  // not match the real fonts, so it is removed before anything is laid out.
  setCandidateTextMeasurer(nullptr);
  const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const std::string& language : test::kScreenshotLanguages) {
    SCOPED_TRACE(language);
    test::RealLocalization localization(language);
    const std::vector<std::string> words = {"你好", "世界", "中文输入法", "拼音", "候选词", "hello", "翻译", "词典"};
    const TranslationLists translations = {{"hello"}, {"world"}, {"Chinese input"}, {"pinyin"}, {"candidate"}, {}, {"translate"}, {"dictionary"}};
    for (const InputMode mode : {InputMode::chinese, InputMode::chinesePreview}) {
      for (const CandidateFontSize size : kAllCandidateFontSizes) {
        SCOPED_TRACE(rawValue(size));
        // The size is set before the panel exists, so the first layout already uses it.
        settings_.candidateFontSize = size;
        FloatingPanel panel;
        auto* root = new KeyboardModeRootView(&settings_);
        panel.setContent(root);
        panel.resize(700, 400);
        root->setState({.mode = mode,
                        .candidates = test::chineseCandidates(words),
                        .translations = translations,
                        .input = "ni",
                        .handler = handler_,
                        .activeLayer = ActiveLayer::chinese,
                        .highlightedIndex = 1,
                        .currentPage = 0,
                        .pageSize = 4,
                        .pageBreakpoints = {0, 4},
                        .isExpanded = true});
        panel.show();
        ExpandedDualLayerView* grid = root->modeView()->expandedGrid();
        ASSERT_NE(grid, nullptr);
        // Eight words with breakpoints 0 and 4 fill two rows of four cells, so every line asked
        // for here must exist.
        for (const auto& row : {std::string("page-0"), std::string("page-1")}) {
          for (int k = 0; k < 4; ++k) {
            const CandidateLine* line = grid->chineseLine(row, k);
            ASSERT_NE(line, nullptr);
            test::expectRealGlyphs(line->style().text, line->textFont());
            // There is no second line in the plain mode, nor for "hello", which has no
            // translation. Both cases are skipped and not treated as failures.
            if (const CandidateLine* english = grid->translationLine(row, k)) {
              test::expectRealGlyphs(english->style().text, english->textFont());
            }
          }
        }
        test::expectNoRawKeys(panel);
        const QImage shot = panel.grab().toImage();
        const QString file = folder + QStringLiteral("/expanded-grid-%1-size%2-%3.png")
                                          .arg(mode == InputMode::chinese ? QStringLiteral("plain")
                                                                          : QStringLiteral("bilingual"))
                                          .arg(rawValue(size))
                                          .arg(QString::fromStdString(language));
        ASSERT_TRUE(shot.save(file));
        const QWidget* line = grid->chineseLine("page-0", 0);
        const QRect box(line->mapTo(&panel, QPoint()), line->size());
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
          // Skips the first 26 columns of the line and counts pixels with a grey value below 100.
          // More than 20 are required, so an empty line or a few stray pixels fail the test.
          for (int x = box.left() + 26; x <= box.right(); ++x) dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
        }
        EXPECT_GT(dark, 20);
      }
    }
  }
}

}  // namespace
}  // namespace mivela
