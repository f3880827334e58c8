// The chunked sentence view offscreen: selection by taps on runs and on the
// card, lookups by tap and long press, the look without drawable chunks, a
// short word under a long role name, and the dark tints.

#include "mivela/ai/views/ChunkedSentenceView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <cmath>

#include "ai_views/StudyViewsTestSupport.h"
#include "mivela/ai/views/ChunkTone.h"

namespace mivela {
namespace {

using Chunk = PassageAnalysis::Chunk;
using Role = PassageAnalysis::Role;

// Spans count UTF-16 units, not bytes: "the cat sat 猫 !!" has length 16 although it takes 18 bytes
// in UTF-8. The length is computed first because the next line moves the text away.
Chunk chunk(std::string text, Role role, std::int64_t start, std::string note = {}) {
  const auto length = static_cast<std::int64_t>(QString::fromStdString(text).size());
  return {.text = std::move(text), .role = role, .note = std::move(note), .span = TextSpan{start, length}};
}

class ChunkedSentenceViewTest : public ::testing::Test {
 protected:
  ChunkedSentenceViewTest() { test::application(); }

  // The size is set before showing, so the runs are laid out in a known width when a test taps
  // them. Lookups land in the fixture's list, which outlives the views because those are locals of
  // the tests.
  std::unique_ptr<ChunkedSentenceView> make(std::string text, std::vector<Chunk> chunks, bool showsHint = true) {
    auto view = std::make_unique<ChunkedSentenceView>(std::move(text), std::move(chunks), showsHint,
                                                      [this](const std::string& word) { lookups_.push_back(word); });
    view->setPalette(test::lightPalette());
    view->resize(420, 200);
    view->show();
    return view;
  }
  // The run showing exactly `text`; the n-th such run from 0.
  static QWidget* run(const ChunkedSentenceView& view, const QString& text, int n = 0) {
    for (QWidget* widget : view.runViews()) {
      // The counter drops only on a matching name, since the left side is checked first: n = 1
      // passes over one match and returns the second.
      if (widget->accessibleName() == text && n-- == 0) return widget;
    }
    ADD_FAILURE() << "no run " << text.toStdString();
    return nullptr;
  }
  static bool cardShows(const ChunkedSentenceView& view, const std::vector<std::string>& texts) {
    if (view.card() == nullptr || !view.card()->isVisible()) return false;
    // The list has to match in full and in order, so an unexpected extra line, such as a note,
    // fails just as a missing one does.
    return test::visibleLabelTexts(*view.card()) == texts;
  }

  test::StudyLanguage language_{"de"};
  std::vector<std::string> lookups_;
};

const std::string kSentence = "The old man sat by the river.";
// The spans are 0 to 11, 12 to 15 and 16 to 28, ends excluded. The full stop at 28 belongs to no
// chunk, so the last word's run is named "river" without it.
const std::vector<Chunk> kChunks = {chunk("The old man", Role::subject, 0, "who sits"),
                                    chunk("sat", Role::predicate, 12), chunk("by the river", Role::adverbial, 16)};

TEST_F(ChunkedSentenceViewTest, TapsSelectMoveAndClearTheChunk) {
  auto view = make(kSentence, kChunks);
  EXPECT_TRUE(view->hint()->isVisible());
  EXPECT_EQ(view->hint()->text(), QStringLiteral("点意群看它挂在哪 · 长按单词查词"));

  test::tap(run(*view, "The"));
  EXPECT_EQ(view->selected(), 0u);
  EXPECT_TRUE(cardShows(*view, {"主语", "The old man", "who sits"}));
  EXPECT_FALSE(view->hint()->isVisible());

  test::tap(run(*view, "old"));
  EXPECT_EQ(view->selected(), std::nullopt) << "a second tap on the chunk clears it";
  EXPECT_EQ(view->card(), nullptr);
  EXPECT_TRUE(view->hint()->isVisible());

  test::tap(run(*view, "man"));
  test::tap(run(*view, "sat"));
  EXPECT_EQ(view->selected(), 1u) << "a tap on another chunk moves the selection";
  EXPECT_TRUE(cardShows(*view, {"谓语", "sat"})) << "no note, no note line";

  test::tap(view->card());
  EXPECT_EQ(view->selected(), std::nullopt) << "a tap on the card clears it";

  test::tap(run(*view, "river"));
  ASSERT_EQ(view->selected(), 2u);
  // Emptying the chunks hides the selection without forgetting its index, so index 2 shows again
  // when the same chunks come back. A new text, below, does forget it.
  view->setChunks({});
  EXPECT_EQ(view->shownSelection(), std::nullopt) << "no chunks: nothing selected meanwhile";
  EXPECT_EQ(view->card(), nullptr);
  EXPECT_FALSE(view->hint()->isVisible());
  view->setChunks(kChunks);
  EXPECT_EQ(view->shownSelection(), 2u) << "the same index is selected again";
  EXPECT_TRUE(cardShows(*view, {"状语", "by the river"}));

  view->setText("The old man sat by the sea.");
  EXPECT_EQ(view->selected(), std::nullopt) << "a change of text clears it";
  EXPECT_EQ(view->card(), nullptr);
  EXPECT_TRUE(lookups_.empty()) << "taps on chunks never look up";
}

TEST_F(ChunkedSentenceViewTest, LongPressesAndTapsLookUpBareWords) {
  // "Well," and "there." lie outside the chunk "the cat sat 猫 !!".
  const std::string text = "Well, the cat sat 猫 !! there.";
  auto view = make(text, {chunk("the cat sat 猫 !!", Role::subject, 6)});

  // Inside a chunk a tap selects, so looking a word up there takes a long press. Outside, a plain
  // tap does it, and the comma of "Well," is stripped.
  test::longPress(run(*view, "cat"));
  EXPECT_EQ(lookups_, (std::vector<std::string>{"cat"}));
  EXPECT_EQ(view->selected(), std::nullopt) << "a long press does not select";

  test::tap(run(*view, "Well,"));
  EXPECT_EQ(lookups_, (std::vector<std::string>{"cat", "Well"})) << "a tap outside chunks looks the bare word up";

  test::longPress(run(*view, "there."));
  test::longPress(run(*view, QStringLiteral("猫")));
  test::longPress(run(*view, "!!"));
  // The first space is at offset 5, just before the chunk that starts at 6, so this is a tap
  // outside chunks with no word to look up.
  test::tap(run(*view, " ", 0));
  EXPECT_EQ(lookups_, (std::vector<std::string>{"cat", "Well"}))
      << "a long press outside chunks, on an ideograph or on punctuation, and a tap on a space do nothing";

  EXPECT_EQ(run(*view, "Well,")->accessibleDescription(), QStringLiteral("查词"));
  EXPECT_TRUE(run(*view, "cat")->accessibleDescription().isEmpty());
}

TEST_F(ChunkedSentenceViewTest, WithoutDrawableChunksNoMarksNoRoleLineNoHint) {
  // The sentence has 29 characters, so a chunk starting at 40 lies beyond its end and cannot be
  // drawn; the view then looks as if it had no chunks.
  auto plain = make(kSentence, {chunk("nowhere", Role::subject, 40)});
  auto chunked = make(kSentence, kChunks);
  EXPECT_FALSE(plain->hasDrawableChunks());
  EXPECT_EQ(plain->lineSpacing(), 6);
  EXPECT_EQ(chunked->lineSpacing(), 4);
  EXPECT_FALSE(plain->hint()->isVisible()) << "no hint even with showsHint";
  EXPECT_FALSE(make(kSentence, kChunks, false)->hint()->isVisible());

  const int textHeight = run(*plain, "The")->sizeHint().height();
  // A chunked run is 20 taller than a plain one: 5 under the text, then 1 + 14 down to the bottom,
  // the same 15 that the underline test counts up from the bottom edge.
  EXPECT_EQ(run(*chunked, "The")->sizeHint().height(), textHeight + 5 + 1 + 14)
      << "the space under the text and the role line";
  // No underline: the unchunked run's lower rows hold no tint.
  const QImage image = run(*plain, "old")->grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_NE(image.pixelColor(x, y).rgb(), coreTint(plain->palette()).rgb());
    }
  }
}

TEST_F(ChunkedSentenceViewTest, AShortWordTakesTheWidthOfItsRoleNameAndTheTintFollowsTheAppearance) {
  auto view = make("I met X today.", {chunk("X", Role::appositive, 6)});
  QWidget* x = run(*view, "X");
  // Rebuilds the role line's font to get the expected width, so size and weight here have to
  // follow the view's own. The width is rounded up to whole pixels.
  QFont roleFont = x->font();
  roleFont.setPixelSize(10);
  roleFont.setWeight(QFont::Medium);
  const int roleWidth = static_cast<int>(std::ceil(QFontMetricsF(roleFont).horizontalAdvance(QStringLiteral("同位语"))));
  // If X were the wider of the two, the run's width would not come from the role name and the next
  // check would prove nothing.
  ASSERT_GT(roleWidth, QFontMetrics(x->font()).horizontalAdvance(QLatin1Char('X')));
  EXPECT_EQ(x->width(), roleWidth) << "as wide as the role name";
  // The underline is 1.5 high, raised 1 above the text block (which ends 15
  // above the bottom, at the role line): this row is wholly covered.
  const int underlineRow = x->height() - 15 - 2;
  // Grabs anew on each call, so it also reads the colour after the palette change. With a height
  // of 40 the text block ends at 25 and the underline covers 22.5 to 24, so row 23 is full while
  // row 22 is only half covered.
  const auto underlineAt = [&](int column) { return x->grab().toImage().pixelColor(column, underlineRow); };
  EXPECT_EQ(underlineAt(x->width() - 1), QColor(46, 130, 115)) << "the underline spans the role name's width";

  view->setPalette(test::darkPalette());
  EXPECT_EQ(underlineAt(x->width() - 1), QColor(114, 192, 176)) << "the dark tint under a dark palette";
}

TEST(ChunkTones, RolesFallIntoTheirTones) {
  EXPECT_EQ(chunkTone(Role::complement), ChunkTone::core);
  EXPECT_EQ(chunkTone(Role::appositive), ChunkTone::modifier);
  EXPECT_EQ(chunkTone(Role::connector), ChunkTone::aside);
  EXPECT_EQ(highlightOpacity(ChunkTone::aside), 0.35);
  EXPECT_EQ(highlightOpacity(ChunkTone::core), 0.14);
  EXPECT_EQ(coreTint(test::lightPalette()), QColor(176, 88, 60));
  EXPECT_EQ(coreTint(test::darkPalette()), QColor(224, 152, 120));
  const QColor aside = toneTint(ChunkTone::aside, test::darkPalette());
  // rgb() leaves out the alpha, so base colour and transparency are checked apart: the tint also
  // has to be fainter than the colour of the role name.
  EXPECT_EQ(aside.rgb(), QColor(240, 240, 240).rgb()) << "the palette's text, dimmed";
  EXPECT_LT(aside.alphaF(), roleNameColor(ChunkTone::aside, test::darkPalette()).alphaF());
}

}  // namespace
}  // namespace mivela
