// The analysis view offscreen: which sections show, term rows with and
// without a lookup, the folded clause nesting, the level bars and indents,
// and replies drawn as plain text. Also the study labels' tables and the
// screenshots of the sentence and analysis views.

#include "mivela/ai/views/PassageAnalysisView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <fstream>

#include "ai_views/StudyViewsTestSupport.h"
#include "mivela/ai/views/ChunkedSentenceView.h"
#include "mivela/ai/views/StudyText.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

using Layer = PassageAnalysis::Layer;

// These strings are both the label keys and the object names of the section widgets. sections()
// walks this list, so its result follows the order given here.
const std::vector<const char*> kTitles = {"主干", "句意", "怎么读", "卡点", "换个说法", "重点词汇", "记忆点", "学习要点", "从句嵌套"};

class PassageAnalysisViewTest : public ::testing::Test {
 protected:
  PassageAnalysisViewTest() { test::application(); }

  // Without a lookup the view receives an empty function, not one that does nothing; that
  // difference decides whether the terms become buttons. The view is shown because the tests ask
  // for visibility and geometry. The callback refers to the fixture, so a view must not outlive
  // its test.
  std::unique_ptr<PassageAnalysisView> make(PassageAnalysis analysis, bool withLookup = true, bool folds = true) {
    PassageAnalysisView::Lookup lookup;
    if (withLookup) lookup = [this](const std::string& term) { lookups_.push_back(term); };
    auto view = std::make_unique<PassageAnalysisView>(std::move(analysis), lookup, folds, false);
    view->resize(480, 800);
    view->show();
    return view;
  }
  // A section that was never built and one that is built but hidden count the same here: neither
  // is shown. Visibility is taken relative to the view, so it does not depend on whether the
  // window itself is on screen.
  static std::vector<std::string> sections(const QWidget& view) {
    std::vector<std::string> shown;
    for (const char* title : kTitles) {
      if (const auto* section = view.findChild<QWidget*>(QString::fromUtf8(title))) {
        if (section->isVisibleTo(&view)) shown.emplace_back(title);
      }
    }
    return shown;
  }

  // No study label table matches German, so titles and descriptions appear as their keys and can
  // be compared with the Chinese texts.
  test::StudyLanguage language_{"de"};
  std::vector<std::string> lookups_;
};

// Has content for all nine titles. The gaps are deliberate cases: the second term has no meaning
// and the third layer no label, and each must leave out that line. The levels 0, 1 and 2 cover no
// bar, a bar at the edge and an indented bar.
PassageAnalysis fullAnalysis() {
  return {.meaning = "虽然下雨，比赛照常进行。",
          .skeleton = "the match went on",
          .paraphrase = "The match continued in spite of the rain.",
          .chunks = {},
          .readingPath = {"先找主语 the match", "再看谓语 went on", "最后看让步状语"},
          .pitfalls = {"although 不和 but 连用"},
          .structure = {{.label = "主句", .text = "the match went on", .level = 0},
                        {.label = "让步状语从句", .text = "although it rained", .level = 1},
                        {.label = "", .text = "that we feared", .level = 2}},
          .terms = {{.term = "go on", .meaning = "继续"}, {.term = "in spite of", .meaning = ""}},
          .memoryTips = {"although = though"},
          .examPoints = {"让步状语从句的位置"}};
}

TEST_F(PassageAnalysisViewTest, SectionsShowInOrderOnlyWithContent) {
  // The view made here is a temporary that lives until the end of the whole expression, long
  // enough for sections() to read it.
  EXPECT_EQ(sections(*make({.meaning = "只有句意"})), (std::vector<std::string>{"句意"}));
  EXPECT_EQ(sections(*make(PassageAnalysis{})), (std::vector<std::string>{}));
  auto full = make(fullAnalysis());
  EXPECT_EQ(sections(*full), (std::vector<std::string>(kTitles.begin(), kTitles.end())));
  // The title comes first, then number and text by turns, counting from 1. The memory tips below
  // have a dot where these steps have a number.
  const auto readingPath = test::visibleLabelTexts(*full->findChild<QWidget*>(QStringLiteral("怎么读")));
  EXPECT_EQ(readingPath, (std::vector<std::string>{"怎么读", "1", "先找主语 the match", "2", "再看谓语 went on", "3",
                                                   "最后看让步状语"}));
  const auto tips = test::visibleLabelTexts(*full->findChild<QWidget*>(QStringLiteral("记忆点")));
  EXPECT_EQ(tips, (std::vector<std::string>{"记忆点", "·", "although = though"}));
}

TEST_F(PassageAnalysisViewTest, TermsAreButtonsOnlyWithALookupAndHandTheStoredTerm) {
  auto view = make(fullAnalysis());
  // The search asks for the button type as well as the name. Further down, the same name without
  // the type still finds two rows when there is no lookup: the terms are then shown but cannot be
  // pressed.
  const auto rows = view->findChildren<QAbstractButton*>(QStringLiteral("termRow"));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(test::visibleLabelTexts(*rows[1]), (std::vector<std::string>{"in spite of"})) << "no meaning, no line";
  // The row without a meaning is the one tapped: it must work as a button too and hand over the
  // term itself, "in spite of".
  test::tap(rows[1]);
  EXPECT_EQ(lookups_, (std::vector<std::string>{"in spite of"}));
  EXPECT_EQ(rows[0]->accessibleDescription(), QStringLiteral("查词"));

  auto plain = make(fullAnalysis(), false);
  EXPECT_TRUE(plain->findChildren<QAbstractButton*>(QStringLiteral("termRow")).isEmpty());
  EXPECT_EQ(plain->findChildren<QWidget*>(QStringLiteral("termRow")).size(), 2);
}

TEST_F(PassageAnalysisViewTest, TheFoldedNestingOpensOnItsToggle) {
  auto view = make(fullAnalysis());
  QAbstractButton* toggle = view->structureToggle();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("展开从句嵌套"));
  // While folded, none of the layer rows may be visible, and the section's only visible label is
  // its title, which belongs to the toggle. One tap reverses both, and the toggle's accessible
  // name changes from expand to collapse.
  for (const QWidget* row : view->findChildren<QWidget*>(QStringLiteral("layerRow"))) EXPECT_FALSE(row->isVisible());
  EXPECT_EQ(test::visibleLabelTexts(*view->findChild<QWidget*>(QStringLiteral("从句嵌套"))),
            (std::vector<std::string>{"从句嵌套"})) << "only the toggle shows";

  test::tap(toggle);
  EXPECT_TRUE(view->structureOpen());
  EXPECT_EQ(toggle->accessibleName(), QStringLiteral("收起从句嵌套"));
  for (const QWidget* row : view->findChildren<QWidget*>(QStringLiteral("layerRow"))) EXPECT_TRUE(row->isVisible());

  // With folding off there is no toggle to open the section, so the rows have to be visible from
  // the start.
  auto unfolded = make(fullAnalysis(), true, false);
  EXPECT_EQ(unfolded->structureToggle(), nullptr);
  for (const QWidget* row : unfolded->findChildren<QWidget*>(QStringLiteral("layerRow"))) EXPECT_TRUE(row->isVisible());
}

TEST_F(PassageAnalysisViewTest, LevelsGiveBarsAndIndents) {
  // Folding is off so that the rows are visible and laid out; positions and heights of hidden rows
  // would mean little.
  auto view = make(fullAnalysis(), true, false);
  const auto rows = view->findChildren<QWidget*>(QStringLiteral("layerRow"));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0]->findChild<QWidget*>(QStringLiteral("levelBar")), nullptr) << "level 0: no bar";
  const QWidget* bar1 = rows[1]->findChild<QWidget*>(QStringLiteral("levelBar"));
  const QWidget* bar2 = rows[2]->findChild<QWidget*>(QStringLiteral("levelBar"));
  ASSERT_NE(bar1, nullptr);
  ASSERT_NE(bar2, nullptr);
  // The bars of levels 1 and 2 fit (level - 1) * 16: level 1 gives 0 and level 2 gives 16.
  EXPECT_EQ(bar1->x(), 0);
  EXPECT_EQ(bar2->x(), 16);
  EXPECT_EQ(bar1->width(), 3);
  EXPECT_EQ(bar2->height(), rows[2]->height()) << "as tall as the row";
  EXPECT_EQ(test::visibleLabelTexts(*rows[2]), (std::vector<std::string>{"that we feared"})) << "no label line";
}

TEST_F(PassageAnalysisViewTest, RepliesShowTheirCharactersNotMarkup) {
  auto view = make({.meaning = "<b>x</b>", .terms = {{.term = "<img src=x>", .meaning = "<i>m</i>"}}});
  // A QLabel left at its default guesses the format and would draw "<b>x</b>" as a bold x. All
  // labels are checked, which also covers the term with the image tag that is not compared by its
  // text below.
  for (const QLabel* label : view->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  const auto texts = test::visibleLabelTexts(*view);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "<b>x</b>"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "<i>m</i>"), texts.end());
}

TEST(StudyText, LanguageIsTheFirstPreferredOfTheThree) {
  // The list is searched in order and languages without a table are skipped: "de", "zh-TW", "en"
  // gives zh-Hant, not en. For Chinese a script tag wins over the region, so "zh-Hant-CN" is
  // traditional although "zh-CN" is simplified. "eng" shows that the whole language part must
  // match, not just its first letters. No match, or an empty list, gives no language.
  const struct {
    std::vector<std::string> preferred;
    std::optional<std::string> language;
  } cases[] = {
      {{"en-US"}, "en"},        {{"zh-TW"}, "zh-Hant"},  {{"zh-HK"}, "zh-Hant"},     {{"zh-Hant-CN"}, "zh-Hant"},
      {{"zh-CN"}, "zh-Hans"},   {{"zh"}, "zh-Hans"},     {{"fr-FR", "en"}, "en"},    {{"de", "zh-TW", "en"}, "zh-Hant"},
      {{"fr"}, std::nullopt},   {{"eng"}, std::nullopt}, {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(studyLanguage(c.preferred), c.language) << c.preferred.size();
}

TEST(StudyText, EveryKeyIsInEveryTableAndResolvesApartFromTheSettings) {
  test::application();
  for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
    // Reads the tables from the source tree, so a key missing from a file is found there and does
    // not depend on what was installed or bundled.
    std::ifstream in(std::filesystem::path(MIVELA_SOURCE_DIR) / "core" / "resources" / (std::string(language) + ".lproj") /
                     "Localizable.json");
    // With exceptions turned off, a file that is missing or malformed gives a discarded value.
    // That is not an object, so the check after it fails with the language's name instead of the
    // test ending in an exception.
    const auto table = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(table.is_object()) << language;
    for (const auto key : kStudyTextKeys) EXPECT_TRUE(table.contains(std::string(key))) << language << " lacks " << key;
  }
  {
    // A list separated by colons, of which the first entry with a table is used. Each of these
    // objects stays in its own block, so one language has ended before the next is set.
    test::StudyLanguage english("en_GB:zh_CN");
    EXPECT_EQ(studyText("查词"), QStringLiteral("Look Up"));
    // Only the key is looked up. The argument replaces the %@ as it stands, which is why the
    // Chinese text remains inside the English label.
    EXPECT_EQ(studyText("展开%@", QStringLiteral("从句嵌套")), QStringLiteral("Expand 从句嵌套"));
    EXPECT_EQ(studyNumber(12), QStringLiteral("12"));
  }
  {
    test::StudyLanguage traditional("zh_TW");
    EXPECT_EQ(studyText("查词"), QStringLiteral("查詞"));
  }
  test::StudyLanguage none("de");
  // Two different misses give the same result: a known key with no language chosen, and below it a
  // text that is not a key. Both come back unchanged, so a label is never empty.
  EXPECT_EQ(studyText("查词"), QStringLiteral("查词")) << "no language matches: the key";
  EXPECT_EQ(studyText("不是键"), QStringLiteral("不是键"));
}

TEST(StudyViewScreenshots, ChunkedPassageAndAnalysis) {
  test::application();
  const std::string passage =
      "Although it rained all day, the match that we had feared would be cancelled went on, to everyone's delight.";
  // The spans are offsets and lengths into the passage and must be worked out again if it changes.
  // "the match" starts at 28 because the first chunk ends at 26 and a comma and a space follow.
  // The punctuation between the chunks belongs to none of them.
  const std::vector<PassageAnalysis::Chunk> chunks = {
      {.text = "Although it rained all day", .role = PassageAnalysis::Role::adverbial, .note = "让步状语从句，说明背景",
       .span = TextSpan{0, 26}},
      {.text = "the match", .role = PassageAnalysis::Role::subject, .note = "", .span = TextSpan{28, 9}},
      {.text = "that we had feared would be cancelled", .role = PassageAnalysis::Role::attributive,
       .note = "定语从句修饰 the match", .span = TextSpan{38, 37}},
      {.text = "went on", .role = PassageAnalysis::Role::predicate, .note = "", .span = TextSpan{76, 7}},
      {.text = "to everyone's delight", .role = PassageAnalysis::Role::parenthetical, .note = "", .span = TextSpan{85, 21}},
  };
  for (const std::string& language : test::kScreenshotLanguages) {
    test::StudyLanguage labels(language);
    for (const bool dark : {false, true}) {
      QWidget page;
      // Set before the children are made, so that they inherit it. Each theme gets a fresh page,
      // and with it a sentence view that has nothing selected yet.
      page.setPalette(dark ? test::darkPalette() : test::lightPalette());
      auto* column = new QVBoxLayout(&page);
      column->setContentsMargins(20, 12, 20, 24);
      auto* sentence = new ChunkedSentenceView(passage, chunks, true, nullptr, &page);
      column->addWidget(sentence);
      page.resize(560, 300);
      page.show();
      // The unselected picture and the hint check are done once per language, in the light theme;
      // the selected state below is taken in both.
      if (!dark) {
        // Nothing selected: the hint in the study language.
        EXPECT_EQ(sentence->hint()->text(), studyText("点意群看它挂在哪 · 长按单词查词"));
        if (language == "en") {
          EXPECT_TRUE(sentence->hint()->text().startsWith(QStringLiteral("Tap")));
        }
        test::saveScreenshot(page, "study-chunked-passage-" + language);
      }
      // Index 2 is the attributive clause, a chunk with a note, so the picture shows a selection
      // that has something to explain.
      sentence->toggleSelection(2);
      QTest::qWait(260);
      test::saveScreenshot(page, "study-chunked-passage-selected-" + language + (dark ? "-dark" : "-light"));
    }
    QScrollArea area;
    // The lookup does nothing but is not empty, so the terms are drawn as buttons. The scroll area
    // takes ownership of the view in setWidget(), so it needs no parent and no delete.
    auto* view = new PassageAnalysisView(fullAnalysis(), [](const std::string&) {}, true, true);
    area.setWidget(view);
    area.setWidgetResizable(true);
    area.setPalette(test::lightPalette());
    area.resize(560, 900);
    area.show();
    QTest::qWait(260);
    // Takes the view and not the scroll area around it, so the picture has the whole length of the
    // analysis even where it runs past the 900 pixels of the window.
    test::saveScreenshot(*view, "study-analysis-" + language);
  }
}

}  // namespace
}  // namespace mivela
