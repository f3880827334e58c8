// The paging rules of the displayed candidates, without a composition model:
// fixed pages, a new layout keeping the highlighted candidate, page moves,
// arrow keys per layout and the page lookup.

#include "mivela/engine/CandidatePages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mivela/engine/CandidateTextWidth.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;
using Breakpoints = std::vector<std::int64_t>;
using Position = std::pair<std::int64_t, std::int64_t>;  // page, highlight

// Each text carries its index, so a failed lookup tells which candidate was hit: "c9" is the
// tenth.
std::vector<Candidate> candidates(int count) {
  std::vector<Candidate> list;
  for (int i = 0; i < count; ++i) list.push_back(Candidate{.text = "c" + std::to_string(i)});
  return list;
}

// `count` candidates on the given pages, highlight at a page and position.
CandidatePages pagesAt(int count, const Breakpoints& breakpoints, Position at) {
  // Works only for a position that exists on the page. With a highlight beyond the end of the
  // list, moving right would stop at the last candidate and the loop below would never finish.
  CandidatePages pages;
  pages.setCandidates(candidates(count));
  pages.layOut(breakpoints);
  if (at.first != pages.currentPage()) {
    EXPECT_TRUE(pages.goToPage(at.first, at.second));
  }
  // Moving to a page leaves the page size of the old one in place, so a second layout is needed to
  // bring it up to date. With ten candidates on {0, 4, 8}, page 2 then has size 2 instead of 4.
  pages.layOut(breakpoints);
  // goToPage to the current page is refused: step within it instead.
  while (pages.highlightedIndex() < at.second) pages.moveHighlight(Direction::right);
  EXPECT_EQ((Position{pages.currentPage(), pages.highlightedIndex()}), at);
  return pages;
}

Position position(const CandidatePages& pages) { return {pages.currentPage(), pages.highlightedIndex()}; }

TEST(CandidatePagesTest, StartsWithOnePageOfNineAndResetsToAnEmptyPage) {
  CandidatePages pages;
  EXPECT_THAT(pages.breakpoints(), ElementsAre(0));
  EXPECT_EQ(pages.pageSize(), 9);
  EXPECT_EQ(position(pages), (Position{0, 0}));

  // Starts from a state in which page, highlight, breakpoints and expansion all differ from their
  // defaults, so that each has something to reset. The page size ends at 0 and not at the 9 of a
  // new object.
  pages = pagesAt(10, {0, 4, 8}, {2, 1});
  pages.setExpanded(true);
  pages.reset();
  EXPECT_TRUE(pages.empty());
  EXPECT_THAT(pages.breakpoints(), ElementsAre(0));
  EXPECT_EQ(pages.pageSize(), 0);
  EXPECT_EQ(position(pages), (Position{0, 0}));
  EXPECT_FALSE(pages.isExpanded());
  pages.moveHighlight(Direction::right);
  EXPECT_EQ(position(pages), (Position{0, 0})) << "no second page to move to";
}

TEST(CandidatePagesTest, FixedPagesCoverTheList) {
  EXPECT_THAT(CandidatePages::fixedBreakpoints(0, 5), ElementsAre(0));
  // A breakpoint is added only where a candidate starts a page, so exactly five candidates leave
  // no empty second page, while the sixth opens one at index 5.
  EXPECT_THAT(CandidatePages::fixedBreakpoints(5, 5), ElementsAre(0));
  EXPECT_THAT(CandidatePages::fixedBreakpoints(6, 5), ElementsAre(0, 5));
  EXPECT_THAT(CandidatePages::fixedBreakpoints(12, 5), ElementsAre(0, 5, 10));
  EXPECT_THAT(CandidatePages::fixedBreakpoints(3, 0), ElementsAre(0)) << "no page size loops forever";
}

TEST(CandidatePagesTest, VerticalListTakesFixedPagesWithoutMeasuring) {
  int measured = 0;
  setCandidateTextMeasurer([&measured](std::string_view, double, double) {
    ++measured;
    return 100.0;
  });
  CandidatePages pages;
  pages.setOrientation(CandidateBarOrientation::vertical);
  pages.setCandidates(candidates(12));
  pages.layOut(std::nullopt, false);
  EXPECT_THAT(pages.breakpoints(), ElementsAre(0, 5, 10));
  EXPECT_EQ(measured, 0);
  // Twelve candidates in fives leave c10 and c11 on page 2. The page size of 2 appears only after
  // the layout that follows the move.
  ASSERT_TRUE(pages.goToPage(2, 0));
  pages.layOut(std::nullopt, false);
  EXPECT_EQ(pages.pageSize(), 2);

  pages.setExpanded(true);  // the grid measures, in either orientation
  pages.layOut(std::nullopt, false);
  EXPECT_GT(measured, 0);
  // The measurer is shared beyond this test and holds a reference to the local counter, so it must
  // be removed before the counter goes out of scope.
  setCandidateTextMeasurer(nullptr);
}

TEST(CandidatePagesTest, NewLayoutKeepsTheHighlightedCandidate) {
  struct Case {
    const char* name;
    int count;  // the list laid out anew
    Position at;
    Breakpoints after;
    Position expected;
    std::int64_t pageSize;
  };
  // The highlight is carried over as an index into the whole list. Page 1, position 2 on {0, 5,
  // 10} is 5 + 2 = 7; on {0, 4, 8} that falls on page 1 at 7 - 4 = 3, and on a single page it
  // stays 7. Page 2, position 1 is 11, which a list of three clamps to index 2, the first and only
  // candidate of the page starting there.
  for (const auto& c : std::vector<Case>{
           {"candidate 7 onto pages of four", 12, {1, 2}, {0, 4, 8}, {1, 3}, 4},
           {"candidate 7 onto one page", 12, {1, 2}, {0}, {0, 7}, 12},
           {"a shorter list clamps to its last", 3, {2, 1}, {0, 2}, {1, 0}, 1},
       }) {
    SCOPED_TRACE(c.name);
    auto pages = pagesAt(12, {0, 5, 10}, c.at);
    // Replacing the candidates must leave page and highlight alone, because the next layout works
    // out the old index from them and the old breakpoints.
    pages.setCandidates(candidates(c.count));
    pages.layOut(c.after);
    EXPECT_EQ(pages.breakpoints(), c.after);
    EXPECT_EQ(position(pages), c.expected);
    EXPECT_EQ(pages.pageSize(), c.pageSize);
  }

  auto pages = pagesAt(12, {0, 5, 10}, {2, 1});
  pages.clearCandidates();
  // The breakpoints asked for are overridden while the list is empty, but the position is left as
  // it was.
  pages.layOut(Breakpoints{0, 5});
  EXPECT_THAT(pages.breakpoints(), ElementsAre(0)) << "an empty list has one empty page";
  EXPECT_EQ(pages.pageSize(), 0);
  EXPECT_EQ(position(pages), (Position{2, 1})) << "kept for the next list";
  // The layout of the empty list left {0} as the only old page, so the remembered page 2 has no
  // start to count from. The index falls back to 0, and the remembered highlight of 1 is not used
  // either.
  pages.setCandidates(candidates(4));
  pages.layOut(Breakpoints{0});
  EXPECT_EQ(position(pages), (Position{0, 0})) << "a page beyond the old pages anchors at the first candidate";
}

TEST(CandidatePagesTest, GoToPageRefusesMissingAndCurrentPagesAndClampsTheHighlight) {
  struct Case {
    std::int64_t page;
    std::int64_t highlight;
    bool moved;
    Position after;
  };
  // Eleven candidates make pages of 4, 4 and 3, so a highlight of 10 clamps to 3 on page 1 and to
  // 2 on page 2, and -5 becomes 0. A refused move changes nothing at all: asking for page 0 with
  // highlight 2 leaves the highlight at 0.
  for (const auto& c : std::vector<Case>{{0, 2, false, {0, 0}},
                                         {3, 0, false, {0, 0}},
                                         {-1, 0, false, {0, 0}},
                                         {1, 10, true, {1, 3}},
                                         {2, 10, true, {2, 2}},
                                         {2, -5, true, {2, 0}}}) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.highlight));
    auto pages = pagesAt(11, {0, 4, 8}, {0, 0});
    EXPECT_EQ(pages.goToPage(c.page, c.highlight), c.moved);
    EXPECT_EQ(position(pages), c.after);
    EXPECT_EQ(pages.pageSize(), 4) << "the page size follows on the next layout";
  }
}

TEST(CandidatePagesTest, ArrowKeysFollowTheLayout) {
  // In the horizontal bar, left and right step through the candidates and cross page borders,
  // while down opens the next page at its first candidate. The vertical list swaps the axes: up
  // and down step, and left goes to the start of the previous page. In the grid, up and down keep
  // the column where the row allows it, so column 3 becomes 2 in the last row of three, and left
  // steps back even in vertical orientation.
  struct Case {
    CandidateBarOrientation orientation;
    bool expanded;
    Position from;
    Direction key;
    Position to;
  };
  const auto horizontal = CandidateBarOrientation::horizontal;
  const auto vertical = CandidateBarOrientation::vertical;
  // Eleven candidates on pages (or grid rows) of 4, 4 and 3.
  for (const auto& c : std::vector<Case>{
           {horizontal, false, {1, 1}, Direction::right, {1, 2}},
           {horizontal, false, {0, 3}, Direction::right, {1, 0}},
           {horizontal, false, {1, 0}, Direction::left, {0, 3}},
           {horizontal, false, {2, 2}, Direction::right, {2, 2}},
           {horizontal, false, {0, 0}, Direction::left, {0, 0}},
           {horizontal, false, {1, 2}, Direction::down, {2, 0}},
           {vertical, false, {1, 1}, Direction::down, {1, 2}},
           {vertical, false, {1, 0}, Direction::up, {0, 3}},
           {vertical, false, {1, 2}, Direction::left, {0, 0}},
           {vertical, true, {1, 3}, Direction::down, {2, 2}},
           {vertical, true, {1, 2}, Direction::up, {0, 2}},
           {vertical, true, {1, 0}, Direction::left, {0, 3}},
       }) {
    SCOPED_TRACE(std::string(c.orientation == vertical ? "vertical" : "horizontal") + (c.expanded ? " grid " : " ") +
                 std::to_string(c.from.first) + "/" + std::to_string(c.from.second) + " key " +
                 std::to_string(static_cast<int>(c.key)));
    auto pages = pagesAt(11, {0, 4, 8}, c.from);
    // Set only after the start position is reached, because pagesAt steps with the right key,
    // which walks through candidates in the default horizontal bar. No new layout follows, so the
    // breakpoints stay {0, 4, 8}.
    pages.setOrientation(c.orientation);
    pages.setExpanded(c.expanded);
    pages.moveHighlight(c.key);
    EXPECT_EQ(position(pages), c.to);
  }
}

TEST(CandidatePagesTest, PageLookupStaysInsideThePage) {
  auto pages = pagesAt(10, {0, 4, 8}, {2, 0});
  // Page 2 starts at index 8, so position 1 is 8 + 1 = 9. Position 2 lies past the page, and -1 is
  // refused instead of reaching back to c7 on the page before.
  EXPECT_EQ(pages.candidateAtPageIndex(1)->text, "c9");
  EXPECT_FALSE(pages.candidateAtPageIndex(2));
  EXPECT_FALSE(pages.candidateAtPageIndex(-1));

  // A list changed without a new layout: the old page size still bounds the
  // lookup, and the list its end.
  pages.setCandidates(candidates(9));
  // Position 1 is still within the old page size of 2, but index 9 is past the end of nine
  // candidates. The insertion below fills exactly that index, so the same lookup then succeeds.
  EXPECT_FALSE(pages.candidateAtPageIndex(1));
  pages.insertCandidate(100, Candidate{.text = "last"});
  EXPECT_EQ(pages.candidateAtPageIndex(1)->text, "last") << "an insertion past the end appends";
}

}  // namespace
}  // namespace mivela
