// Pages, highlight and layers of the composition model's candidate list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/CandidateTextWidth.h"

namespace mivela {
namespace {

using test::chinese;
using ::testing::ElementsAre;

// Combines the two independent settings that decide paging, the bar orientation and whether the
// list is expanded. useLayout() splits a value back into them.
enum class Layout { horizontal, vertical, expandedHorizontal, expandedVertical };

std::string name(Layout layout) {
  switch (layout) {
    case Layout::horizontal: return "horizontal";
    case Layout::vertical: return "vertical";
    case Layout::expandedHorizontal: return "expanded horizontal";
    case Layout::expandedVertical: return "expanded vertical";
  }
  // Reached just for a value outside the enumerators. Leaving default out of the switch lets a
  // compiler warn when a new enumerator has no name.
  return "?";
}

std::string name(Direction direction) {
  switch (direction) {
    case Direction::up: return "up";
    case Direction::down: return "down";
    case Direction::left: return "left";
    case Direction::right: return "right";
  }
  return "?";
}

// Numbers the texts from c0 and gives them one shared reading, so a text tells its index in the
// whole list: c7 is candidate 7 whatever the paging.
std::vector<Candidate> candidates(int count) {
  std::vector<Candidate> list;
  for (int i = 0; i < count; ++i) list.push_back(chinese("c" + std::to_string(i), "c"));
  return list;
}

// Every text measures 100 points unless listed, so a plain bar page holds 4
// candidates (4 x 132 + 3 x 30 <= 648), a grid row 4 candidates of 2 cells,
// and a vertical page 5.
class KeyViewModelPagingTest : public ::testing::Test {
 protected:
  KeyViewModelPagingTest() {
    // Replaces real font measuring, so the page sizes don't depend on the fonts of the machine. A
    // test changes a width by adding the text to widths before the next layout.
    setCandidateTextMeasurer([this](std::string_view text, double, double) {
      const auto found = widths.find(std::string(text));
      return found == widths.end() ? 100.0 : found->second;
    });
    h.model->setInputMode(InputMode::chinese);
    h.settle();
  }
  // The measurer is set through a free function and captures this fixture, so it has to be removed
  // before widths is destroyed. The destructor body runs ahead of the members' destruction.
  ~KeyViewModelPagingTest() override { setCandidateTextMeasurer(nullptr); }

  // The orientation goes through the stored settings, 1 for vertical and 0 for horizontal, and
  // reaches the model with applySettings(). The expanded state is set on the model itself. Both
  // are set each time, so a layout does not depend on the one used before.
  void useLayout(Layout layout) {
    const bool vertical = layout == Layout::vertical || layout == Layout::expandedVertical;
    h.defaults->set(KeyboardSettingsKeys::candidateBarOrientation, PropertyValue(vertical ? 1 : 0));
    h.model->applySettings();
    h.model->setExpanded(layout == Layout::expandedHorizontal || layout == Layout::expandedVertical);
  }

  // Hands the list straight to the model with no typing or query, so the tests can check the pages
  // without settling first.
  void show(int count) { h.model->applyCandidates("c", candidates(count), {}, 0, {}); }

  // Puts the highlight at a page and position, as the controller's page keys
  // do: move, then publish.
  void moveTo(std::int64_t page, std::int64_t highlight) {
    // goToPage() refuses the page it is already on, so this first steps to another one to make the
    // next call a real move. For page 0 that means page 1, so the list needs at least two pages.
    h.model->goToPage(page == 0 ? 1 : 0, 0);
    // A fatal assertion leaves this helper but not the test that called it, so after a failure
    // here the test goes on without the publication below.
    ASSERT_TRUE(h.model->goToPage(page, highlight));
    h.model->publishCandidates();
  }

  // The second number counts from the start of the page, not of the list: with pages of four, {1,
  // 3} is candidate 7.
  std::pair<std::int64_t, std::int64_t> position() const {
    return {h.model->currentPage(), h.model->highlightedIndex()};
  }

  std::map<std::string, double> widths;
  test::KeyViewModelHarness h;
};

TEST_F(KeyViewModelPagingTest, LayoutsPageTheList) {
  struct Case {
    Layout layout;
    std::vector<std::int64_t> breakpoints;
  };
  // Twelve candidates fill three pages of four, or with five to a vertical page two full pages and
  // one of two. A breakpoint is the list index at which a page starts.
  for (const auto& c : std::vector<Case>{{Layout::horizontal, {0, 4, 8}},
                                         {Layout::vertical, {0, 5, 10}},
                                         {Layout::expandedHorizontal, {0, 4, 8}},
                                         {Layout::expandedVertical, {0, 4, 8}}}) {
    SCOPED_TRACE(name(c.layout));
    useLayout(c.layout);
    show(12);
    EXPECT_EQ(h.model->pageBreakpoints(), c.breakpoints);
    EXPECT_EQ(h.model->verticalPanelHeight(), 306.0);
  }
  // pageSize() speaks of the current page, here the first row of the last layout in the loop.
  EXPECT_EQ(h.model->pageSize(), 4);
}

TEST_F(KeyViewModelPagingTest, ArrowKeysMoveAsEachLayoutMapsThem) {
  struct Case {
    Layout layout;
    int count;
    std::pair<std::int64_t, std::int64_t> from;
    Direction key;
    std::pair<std::int64_t, std::int64_t> to;
  };
  using P = std::pair<std::int64_t, std::int64_t>;
  // A page turn in a bar lands on index 0, whereas stepping back over a page start lands on the
  // last candidate of the page before: {1, 0} becomes {0, 3} with four to a page and {0, 4} with
  // five. At either end of the list the position stays. In the grid, 11 candidates make rows of 4,
  // 4 and 3, so going down from column 3 ends at column 2.
  const std::vector<Case> cases = {
      // Horizontal bar: left and right step through candidates, up and down turn pages.
      {Layout::horizontal, 12, P{1, 1}, Direction::up, P{0, 0}},
      {Layout::horizontal, 12, P{1, 1}, Direction::down, P{2, 0}},
      {Layout::horizontal, 12, P{1, 1}, Direction::left, P{1, 0}},
      {Layout::horizontal, 12, P{1, 1}, Direction::right, P{1, 2}},
      {Layout::horizontal, 12, P{0, 3}, Direction::right, P{1, 0}},
      {Layout::horizontal, 12, P{1, 0}, Direction::left, P{0, 3}},
      {Layout::horizontal, 12, P{2, 3}, Direction::right, P{2, 3}},
      {Layout::horizontal, 12, P{0, 2}, Direction::up, P{0, 2}},
      // Vertical bar: up and down step, left and right turn pages.
      {Layout::vertical, 12, P{1, 1}, Direction::up, P{1, 0}},
      {Layout::vertical, 12, P{1, 1}, Direction::down, P{1, 2}},
      {Layout::vertical, 12, P{1, 1}, Direction::left, P{0, 0}},
      {Layout::vertical, 12, P{1, 1}, Direction::right, P{2, 0}},
      {Layout::vertical, 12, P{0, 4}, Direction::down, P{1, 0}},
      {Layout::vertical, 12, P{1, 0}, Direction::up, P{0, 4}},
      {Layout::vertical, 12, P{2, 1}, Direction::down, P{2, 1}},
      // Expanded grid, either bar: left and right step, up and down change
      // rows in the same column, clamped to a shorter row.
      {Layout::expandedHorizontal, 12, P{1, 1}, Direction::up, P{0, 1}},
      {Layout::expandedHorizontal, 12, P{1, 1}, Direction::down, P{2, 1}},
      {Layout::expandedHorizontal, 12, P{1, 1}, Direction::left, P{1, 0}},
      {Layout::expandedHorizontal, 12, P{1, 1}, Direction::right, P{1, 2}},
      {Layout::expandedHorizontal, 12, P{1, 0}, Direction::left, P{0, 3}},
      {Layout::expandedHorizontal, 11, P{1, 3}, Direction::down, P{2, 2}},
      {Layout::expandedVertical, 12, P{1, 1}, Direction::up, P{0, 1}},
      {Layout::expandedVertical, 12, P{1, 1}, Direction::down, P{2, 1}},
      {Layout::expandedVertical, 12, P{1, 1}, Direction::left, P{1, 0}},
      {Layout::expandedVertical, 12, P{1, 1}, Direction::right, P{1, 2}},
      {Layout::expandedVertical, 12, P{0, 3}, Direction::right, P{1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.layout) + " " + std::to_string(c.from.first) + "/" + std::to_string(c.from.second) + " " +
                 name(c.key));
    useLayout(c.layout);
    show(c.count);
    moveTo(c.from.first, c.from.second);
    // Taken after moveTo(), which publishes as well, so the one extra list below belongs to the
    // arrow key.
    const auto published = h.log.lists.size();
    h.model->moveHighlight(c.key);
    EXPECT_EQ(position(), c.to);
    EXPECT_EQ(h.log.lists.size(), published + 1) << "every arrow key publishes, even when nothing moved";
  }
}

TEST_F(KeyViewModelPagingTest, HighlightKeepsItsCandidateAcrossARelayout) {
  useLayout(Layout::vertical);
  show(12);
  moveTo(1, 2);  // candidate 7
  useLayout(Layout::horizontal);
  h.model->publishCandidates();
  EXPECT_EQ(h.model->pageBreakpoints(), (std::vector<std::int64_t>{0, 4, 8}));
  // The vertical page 1 starts at 5, so index 2 is candidate 7. With pages of four it lies on the
  // page starting at 4, at index 3. Keeping the old pair {1, 2} would have selected c6.
  EXPECT_EQ(position(), (std::pair<std::int64_t, std::int64_t>{1, 3}));
  EXPECT_EQ(h.model->candidateAtPageIndex(h.model->highlightedIndex())->text, "c7");
}

TEST_F(KeyViewModelPagingTest, TranslationsThatWidenTheCellsKeepTheHighlight) {
  h.model->setInputMode(InputMode::chinesePreview);
  useLayout(Layout::horizontal);
  show(12);
  // Cells of 142 points: three to a page of 652.
  EXPECT_EQ(h.model->pageBreakpoints(), (std::vector<std::int64_t>{0, 3, 6, 9}));
  moveTo(1, 1);  // candidate 4

  // The wider of the two texts sets the cell: 100 points of Chinese gave 142, so 250 points of
  // translation give 292. Two such cells and a gap of 30 take 614 of the 652 points, and a third
  // does not fit.
  widths["a longer translation"] = 250;
  TranslationLists lists;
  for (const auto& candidate : candidates(12)) {
    // The translations go both into the cache, which publication reads, and into the list passed
    // to the callback, which also serves as the expected value.
    h.translation->cache().store(candidate.text, {"a longer translation"});
    lists.push_back({"a longer translation"});
  }
  h.translation->onCandidatesWithTranslationsUpdate(candidates(12), lists);
  // Cells of 292 points: two to a page.
  EXPECT_EQ(h.model->pageBreakpoints(), (std::vector<std::int64_t>{0, 2, 4, 6, 8, 10}));
  // Candidate 4 was index 1 on the page starting at 3. With two to a page it opens page 2.
  EXPECT_EQ(position(), (std::pair<std::int64_t, std::int64_t>{2, 0}));
  EXPECT_EQ(h.log.translationLists.back(), lists) << "publication read the cached translations";
}

TEST_F(KeyViewModelPagingTest, GoToPageRefusesOutOfRangeAndClampsTheHighlight) {
  useLayout(Layout::horizontal);
  show(11);  // pages of 4, 4 and 3
  struct Case {
    std::int64_t page;
    std::int64_t highlight;
    bool moved;
    std::pair<std::int64_t, std::int64_t> after;
  };
  using P = std::pair<std::int64_t, std::int64_t>;
  // The cases run in order on one model, each starting where the one before ended. The first asks
  // for the current page and is refused, and its highlight of 2 is not applied either. Accepted
  // moves clamp: 10 becomes 3 on a page of four and 2 on the last page of three, and -5 becomes 0.
  for (const auto& c : std::vector<Case>{{0, 2, false, P{0, 0}},
                                         {3, 0, false, P{0, 0}},
                                         {-1, 0, false, P{0, 0}},
                                         {1, 10, true, P{1, 3}},
                                         {2, 10, true, P{2, 2}},
                                         {0, -5, true, P{0, 0}}}) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.highlight));
    EXPECT_EQ(h.model->goToPage(c.page, c.highlight), c.moved);
    EXPECT_EQ(position(), c.after);
  }
}

TEST_F(KeyViewModelPagingTest, EmptyListAndResetLeaveASingleEmptyPage) {
  useLayout(Layout::horizontal);
  show(12);
  moveTo(2, 1);
  // An empty list still has one breakpoint, 0, so the page table is not empty. Page and highlight
  // are left alone, unlike after the reset below.
  h.model->applyCandidates("c", {}, {}, 0, {});
  EXPECT_THAT(h.model->pageBreakpoints(), ElementsAre(0));
  EXPECT_EQ(h.model->pageSize(), 0);
  EXPECT_EQ(position(), (std::pair<std::int64_t, std::int64_t>{2, 1})) << "kept for the next list";

  h.model->reset();
  // An arrow key on an empty list has nowhere to go and must leave the position at its start.
  h.model->moveHighlight(Direction::right);
  EXPECT_EQ(position(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  EXPECT_FALSE(h.model->candidateAtPageIndex(0));
}

TEST_F(KeyViewModelPagingTest, PageLookupStaysInsideThePage) {
  useLayout(Layout::horizontal);
  show(12);
  moveTo(1, 0);
  // Page 1 starts at candidate 4, so index 2 gives c6. Index 4 would be c8 and index -1 would be
  // c3, but both belong to neighbouring pages and give no value.
  EXPECT_EQ(h.model->candidateAtPageIndex(2)->text, "c6");
  EXPECT_FALSE(h.model->candidateAtPageIndex(4));
  EXPECT_FALSE(h.model->candidateAtPageIndex(-1));
}

TEST_F(KeyViewModelPagingTest, LayerTogglesOnlyInThePreview) {
  const auto published = h.log.lists.size();
  h.model->toggleActiveLayer();
  EXPECT_EQ(h.model->activeLayer(), ActiveLayer::chinese);
  EXPECT_EQ(h.log.lists.size(), published);

  h.model->setInputMode(InputMode::chinesePreview);
  h.model->toggleActiveLayer();
  EXPECT_EQ(h.model->activeLayer(), ActiveLayer::english);
  // Measured from before the mode change, so the single extra list comes from the toggle. Setting
  // the input mode published nothing here.
  EXPECT_EQ(h.log.lists.size(), published + 1);
  h.model->reset();
  EXPECT_EQ(h.model->activeLayer(), ActiveLayer::english) << "a reset keeps the layer";
}

}  // namespace
}  // namespace mivela
