/*
 * Opens word lookup sheets on a fixture database, with recording doubles for speech, the
 * pasteboard and the desktop, and checks what a sheet shows, sends out and writes back. A test
 * first adds its rows, then opens a sheet for a text and clicks its chips by name. A sheet does
 * not close itself: it calls the callback it was given, which most tests only count in closes.
 * Retranslation takes two steps, since the hook keeps the callback in replace and the test must
 * call it to supply the new English. The factory test uses real deletion instead, so it sends the
 * pending deletion events by hand.
 */
#include "mivela/app/vocabulary/WordLookupSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "VocabularyPageSupport.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/Pasteboard.h"

namespace mivela {
namespace {

struct WordLookupSheetTest : test::HostWindowFixture {
  // The body runs after all members are initialised, so harness is complete when the repository is
  // made from it.
  WordLookupSheetTest() { repository = harness.makeRepository(); }

  // The hook captures this, so a sheet must not outlive the fixture. The null openAnalysis is what
  // leaves the analysis chip disabled in the phrase test.
  WordLookupSheet::Services lookupServices() {
    return {.repository = repository,
            .player = player,
            .pasteboard = pasteboard,
            .workspace = desktop.workspace,
            .clock = harness.clock,
            .openAnalysis = nullptr,
            .openBetterTranslation = [this](const std::string& chinese, const std::string& current,
                                            WordLookupSheet::OnReplace onReplace, QWidget*) -> QWidget* {
              // The pair is (Chinese, current English), so tests read the text being replaced from
              // second.
              retranslations.emplace_back(chinese, current);
              // Each call overwrites the callback before it, so replace() answers the latest
              // request. Returning null below means that no window opens; the test plays the part
              // of the user who picks a translation.
              replace = std::move(onReplace);
              return nullptr;
            }};
  }

  // The close callback only counts. The sheet stays alive until the returned pointer goes, which
  // lets a test inspect it after it has asked to close.
  std::unique_ptr<WordLookupSheet> open(const std::string& word) {
    auto sheet = std::make_unique<WordLookupSheet>(word, [this] { ++closes; }, lookupServices());
    sheet->show();
    return sheet;
  }

  // Keeps the order of chips(), so a comparison checks the order of the chips as well as which
  // ones exist.
  std::vector<std::string> chipNames(const WordLookupSheet& sheet) const {
    std::vector<std::string> names;
    for (auto* chip : sheet.chips()) names.push_back(chip->objectName().toStdString());
    return names;
  }

  // A Chinese word with its English rendering, linked and learnt.
  std::int64_t addPair(const std::string& chinese, const std::string& traditional, const std::string& english) {
    // Returns the Chinese id. The recognisable values (frequency 50, stroke "hs", updatedAt 7) let
    // a test tell later which columns a replacement has touched.
    const auto cn = harness.fixture.addChinese(
        {.word = chinese, .wordTrad = traditional, .pinyin = "qi fei", .frequency = 50, .stroke = "hs", .updatedAt = 7});
    const auto en = harness.fixture.addEnglish({.word = english, .meaning = "离开地面", .frequency = 30});
    harness.fixture.addMapping(cn, en);
    // The learning row ties the two ids together for the lookup: without one, the record of "get
    // up" has the Chinese id 0.
    harness.fixture.addLearning({.cnId = cn, .enId = en, .lastUsedDate = "2027-01-15"});
    return cn;
  }

  std::vector<DatabaseRow> rows(const std::string& sql) { return harness.fixture.database().query(sql); }

  // Declared before the repository made from it, so it is destroyed after it.
  test::PinyinRepositoryHarness harness;
  std::shared_ptr<PinyinRepository> repository;
  std::shared_ptr<test::RecordingPlayer> player = std::make_shared<test::RecordingPlayer>();
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  // dir is inherited, so it is ready before this member is initialised.
  test::RecordingDesktop desktop{dir.path()};
  std::vector<std::pair<std::string, std::string>> retranslations;
  WordLookupSheet::OnReplace replace;
  int closes = 0;
};

// The row holds "apple" and the sheet is opened with "Apple". The record keeps the stored
// spelling, while the title, speech, copy and web addresses use the spelling passed in.
TEST_F(WordLookupSheetTest, FindsTheRecordIgnoringCaseAndActsOnTheTextAsPassed) {
  harness.fixture.addEnglish({.word = "apple", .pos = "n.", .meaning = "苹果", .ipa = "/ˈæp.əl/",
                              .example = "An apple a day.", .exampleCn = "一天一个苹果。", .frequency = 90});
  auto sheet = open("Apple");
  EXPECT_EQ(sheet->width(), WordLookupSheet::kWidth);
  ASSERT_TRUE(sheet->record().has_value());
  EXPECT_EQ(sheet->record()->englishWord, "apple");
  EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("Apple"));
  EXPECT_EQ(sheet->ipaLabel()->text(), QStringLiteral("/ˈæp.əl/"));
  // The part of speech and the meaning are joined with one space: "n." and "苹果" give "n. 苹果".
  EXPECT_EQ(sheet->definitionBox()->findChild<QLabel*>()->text(), QStringLiteral("n. 苹果"));
  // One label for the English example and one for its translation.
  EXPECT_EQ(sheet->exampleBox()->findChildren<QLabel*>().size(), 2);
  EXPECT_EQ(sheet->notFoundLabel(), nullptr);
  EXPECT_EQ(chipNames(*sheet), (std::vector<std::string>{"speak", "web", "dictionary", "copy"}));

  sheet->chip("speak")->click();
  // 0.5 has an exact binary form, so comparing the rate for equality is sound.
  EXPECT_EQ(player->plays, (std::vector<test::RecordingPlayer::Play>{{"Apple", "en-US", 0.5f}}));
  sheet->chip("copy")->click();
  EXPECT_EQ(pasteboard->plainTextItems(), (std::vector<std::optional<std::string>>{"Apple"}));
  sheet->chip("web")->click();
  sheet->chip("dictionary")->click();
  auto opened = desktop.opened(2);
  ASSERT_EQ(opened.size(), 2u);
  // The %20 after the word shows that more search text follows it; the full query is checked in
  // the phrase test.
  EXPECT_TRUE(opened[0].starts_with("https://www.bing.com/search?q=Apple%20")) << opened[0];
  EXPECT_EQ(opened[1], "dict://Apple");
  // The sheet is already open here, so the third address shows that the dictionary is chosen at
  // the click and not when the sheet is built.
  desktop.setEudicInstalled(true);
  sheet->chip("dictionary")->click();
  opened = desktop.opened(3);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[2], "eudic://dict/Apple");

  // Escape is the close button's shortcut: the presenter is asked to close.
  QTest::keyClick(sheet.get(), Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
}

TEST_F(WordLookupSheetTest, AnUnknownWordShowsTheNotFoundTextAndTheChips) {
  auto sheet = open("zyzzyva");
  // loaded() is true although there is no record: a finished lookup that found nothing differs
  // from one that has not run.
  EXPECT_TRUE(sheet->loaded());
  EXPECT_FALSE(sheet->record().has_value());
  ASSERT_NE(sheet->notFoundLabel(), nullptr);
  EXPECT_EQ(sheet->notFoundLabel()->text().toStdString(), localizedString("History_Word_NotFound"));
  EXPECT_EQ(chipNames(*sheet).size(), 4u);
  // Speech needs only the text, so it works without a record.
  sheet->chip("speak")->click();
  EXPECT_EQ(player->plays.size(), 1u);
}

TEST_F(WordLookupSheetTest, TheBoxesShowOnlyTextsWithContent) {
  struct Case {
    std::string word, pos, meaning, example, exampleCn;
    std::optional<std::string> definition;  // absent: no box
    int exampleLines;                       // 0: no box
  };
  // A space and a tab count as empty, so "two" has no definition box, but a newline counts as
  // content, so "five" gets a box whose text is "\n". A translation without an English example, as
  // in "four", shows nothing.
  const std::vector<Case> cases = {
      {"one", "", "to run", "", "", "to run", 0},
      {"two", " ", "\t", "", "", std::nullopt, 0},
      {"three", "v.", "", "I ran.", "", "v.", 1},
      {"four", "", "", "", "我跑了。", std::nullopt, 0},
      {"five", "", "\n", "Go.", "走。", "\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    harness.fixture.addEnglish(
        {.word = c.word, .pos = c.pos, .meaning = c.meaning, .example = c.example, .exampleCn = c.exampleCn});
    // The row must exist before the sheet opens. The sheet is destroyed at the end of each pass,
    // so the cases do not share one.
    auto sheet = open(c.word);
    if (c.definition) {
      ASSERT_NE(sheet->definitionBox(), nullptr);
      EXPECT_EQ(sheet->definitionBox()->findChild<QLabel*>()->text().toStdString(), *c.definition);
    } else {
      EXPECT_EQ(sheet->definitionBox(), nullptr);
    }
    if (c.exampleLines == 0) {
      EXPECT_EQ(sheet->exampleBox(), nullptr);
    } else {
      ASSERT_NE(sheet->exampleBox(), nullptr);
      EXPECT_EQ(sheet->exampleBox()->findChildren<QLabel*>().size(), c.exampleLines);
    }
    // No case sets an ipa text, so the label must be absent each time.
    EXPECT_EQ(sheet->ipaLabel(), nullptr);
  }
}

TEST_F(WordLookupSheetTest, PhrasesOfferTheStudyChipsAndAddressesKeepTheTextInOnePart) {
  // The temporary sheet lives to the end of the full expression, long enough for chipNames to copy
  // the names. "run" gets four chips; "take off" gets two more, placed before copy, though the
  // test adds no row for either.
  EXPECT_EQ(chipNames(*open("run")), (std::vector<std::string>{"speak", "web", "dictionary", "copy"}));
  auto phrase = open("take off");
  EXPECT_EQ(chipNames(*phrase),
            (std::vector<std::string>{"speak", "web", "dictionary", "analysis", "retranslate", "copy"}));
  EXPECT_EQ(phrase->chip("analysis")->text(), QStringLiteral("解析"));
  EXPECT_EQ(phrase->chip("retranslate")->text(), QStringLiteral("换译文"));
  EXPECT_FALSE(phrase->chip("analysis")->isEnabled()) << "no analysis page was given";

  // The word appears twice in the search text, and all of it stays inside the one q parameter.
  EXPECT_EQ(WordLookupSheet::webSearchURL("run"),
            "https://www.bing.com/search?q=run%20%E5%8F%91%E9%9F%B3%20%E4%B8%AD%E6%96%87%E7%94%A8%E6%B3%95%E8%AF%A6%E8%A7"
            "%A3%20%E5%A6%82%E4%BD%95%E7%90%86%E8%A7%A3%20run%20%E5%8D%95%E8%AF%8D");
  // Unescaped, "&" would start another parameter and "#" a fragment, cutting the text short; they
  // must arrive as %26 and %23.
  const std::string tricky = WordLookupSheet::webSearchURL("a&b=c#d");
  EXPECT_TRUE(tricky.starts_with("https://www.bing.com/search?q=a%26b%3Dc%23d%20")) << tricky;
  // The search starts two characters after "q=", so the parameter's own "=" is not counted.
  EXPECT_EQ(tricky.find_first_of("&=#", tricky.find("q=") + 2), std::string::npos) << tricky;
  // The slash becomes %2F; left as it is, it would split the text into two path parts.
  EXPECT_EQ(WordLookupSheet::systemDictionaryURL("a/b c"), "dict://a%2Fb%20c");
  EXPECT_EQ(WordLookupSheet::eudicURL("a/b"), "eudic://dict/a%2Fb");
}

TEST_F(WordLookupSheetTest, AReplacementRewritesTheRowsAndAFailureKeepsTheSheet) {
  // Without a learning row the record's Chinese id is 0: only the English row.
  const auto en = harness.fixture.addEnglish({.word = "get up", .meaning = "起床", .frequency = 5});
  const std::string chineseBefore = [&] {
    std::string out;
    for (const auto& row : rows("SELECT * FROM chinese_table")) out += row.text("word").value_or("") + ";";
    return out;
  }();
  // Fixes the time before any replacement, so updated_at can be compared with an exact number.
  harness.clock->setNow(std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)));
  auto sheet = open("get up");
  ASSERT_TRUE(sheet->record().has_value());
  EXPECT_EQ(sheet->record()->cnId, 0);
  // The click only hands over the callback. The row changes when replace() is called below.
  sheet->chip("retranslate")->click();
  ASSERT_EQ(retranslations.size(), 1u);
  replace("rise up");
  EXPECT_EQ(closes, 1);
  auto english = rows("SELECT word, meaning, frequency, updated_at FROM english_table WHERE id = " + std::to_string(en));
  EXPECT_EQ(english[0].text("word"), "rise up");
  EXPECT_EQ(english[0].text("meaning"), "起床");
  EXPECT_EQ(english[0].integer("frequency"), 5);
  EXPECT_EQ(english[0].integer("updated_at"), 1'900'000'000);

  // With a Chinese word: the output mode's column takes the record's word,
  // the reading data stay.
  struct Case {
    std::optional<std::int64_t> mode;
    const char* english;
    const char* expectedWord;
    const char* expectedTrad;
  };
  // The first case runs with no stored mode, the second with mode 1.
  for (const Case& c : {Case{std::nullopt, "take off", "起飞", "起飛x"}, Case{1, "lift off", "升空", "升空x"}}) {
    SCOPED_TRACE(c.english);
    // Set before the sheet opens, and cleared after the loop so that the failure part runs without
    // a stored mode.
    harness.storedMode = c.mode;
    const auto cn = addPair(c.mode ? "升空" : "起飞", c.mode ? "升空x" : "起飛x", c.english);
    // Another text in the column that is not written shows it is untouched.
    harness.fixture.database().execute("UPDATE chinese_table SET " +
                                       std::string(c.mode ? "word = '升空'" : "word_trad = '起飛x'") +
                                       " WHERE id = " + std::to_string(cn));
    // Dropping the earlier requests lets the size check below count only this pass.
    retranslations.clear();
    auto pair = open(c.english);
    ASSERT_TRUE(pair->record().has_value());
    EXPECT_EQ(pair->record()->cnId, cn);
    pair->chip("retranslate")->click();
    ASSERT_EQ(retranslations.size(), 1u);
    EXPECT_EQ(retranslations[0].second, c.english);
    replace("soar");
    const auto chinese = rows("SELECT word, word_trad, pinyin, pinyin_abbr, stroke, frequency, updated_at FROM "
                              "chinese_table WHERE id = " + std::to_string(cn));
    EXPECT_EQ(chinese[0].text("word"), c.expectedWord);
    EXPECT_EQ(chinese[0].text("word_trad"), c.expectedTrad);
    EXPECT_EQ(chinese[0].text("pinyin"), "qi fei");
    EXPECT_EQ(chinese[0].text("stroke"), "hs");
    EXPECT_EQ(chinese[0].integer("frequency"), 50);
    // addPair stored 7 here, so the new time proves that the Chinese row was written although its
    // reading data are unchanged.
    EXPECT_EQ(chinese[0].integer("updated_at"), 1'900'000'000);
  }
  harness.storedMode = std::nullopt;

  // A refused English update keeps the sheet open with the message.
  harness.fixture.database().execute(
      "CREATE TRIGGER refuse BEFORE UPDATE ON english_table BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // The replacements above have already raised closes, so the check is against this value and not
  // against 0.
  const int before = closes;
  // "rise up" is the text the first part wrote in place of "get up", so this lookup has a record
  // to update. The trigger refuses every update of the English table, which is why this part comes
  // last.
  auto failing = open("rise up");
  ASSERT_NE(failing->chip("retranslate"), nullptr);
  failing->chip("retranslate")->click();
  replace("ascend");
  EXPECT_EQ(closes, before);
  EXPECT_TRUE(failing->errorLabel()->isVisible());
  EXPECT_EQ(failing->errorLabel()->text().toStdString(), localizedString("History_Save_Failed"));
}

TEST_F(WordLookupSheetTest, RetranslatingWithoutARecordSaysTheWordIsNotFound) {
  auto sheet = open("no such phrase");
  sheet->chip("retranslate")->click();
  // Without a record the hook is not called; the sheet puts up its own message window, reached
  // through retranslateSheet().
  EXPECT_TRUE(retranslations.empty());
  QWidget* notFound = sheet->retranslateSheet();
  ASSERT_NE(notFound, nullptr);
  EXPECT_TRUE(notFound->isVisible());
  auto* close = notFound->findChild<QPushButton*>(QStringLiteral("close"));
  ASSERT_NE(close, nullptr);
  close->click();
  // Deferred deletions wait for an event loop, which this test does not run, so they are sent by
  // hand before the pointer is read again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(sheet->retranslateSheet(), nullptr);
  EXPECT_EQ(closes, 0) << "the lookup sheet stays";
}

// A stand-in for the passage analysis page: a window whose "long press"
// opens a lookup sheet through the factory it was given and closes it on
// the sheet's request.
QWidget* standInAnalysisPage(const std::string& passage, WordLookupSheet::Factory lookup, QWidget* parent) {
  auto* page = new QDialog(parent);
  page->setObjectName(QString::fromStdString("analysis:" + passage));
  // close() then also schedules the page's deletion, which the test completes by sending the
  // deletion events.
  page->setAttribute(Qt::WA_DeleteOnClose);
  auto* press = new QPushButton(QStringLiteral("long press"), page);
  press->setObjectName(QStringLiteral("long-press"));
  QObject::connect(press, &QPushButton::clicked, page, [page, lookup] {
    // The close callback has to reach a sheet that does not exist until lookup returns, so both
    // share this holder, filled afterwards. The QPointer turns null once the sheet is deleted, so
    // a late request does nothing.
    auto holder = std::make_shared<QPointer<WordLookupSheet>>();
    *holder = lookup("take", [holder] { if (*holder) (*holder)->deleteLater(); }, page);
    (*holder)->show();
  });
  page->show();
  return page;
}

TEST_F(WordLookupSheetTest, TheSheetAndTheAnalysisPageOpenEachOther) {
  const auto factory = WordLookupSheet::factory(lookupServices(), standInAnalysisPage);
  // Declared before it is assigned because the callback on the next line captures it by reference.
  // The sheet has no parent, so that callback is what deletes it.
  QPointer<WordLookupSheet> first;
  first = factory("take off", [&] { first->deleteLater(); }, nullptr);
  first->show();
  ASSERT_TRUE(first->chip("analysis")->isEnabled());
  first->chip("analysis")->click();
  // QPointers become null on deletion, which is how the checks below tell a closed window from a
  // hidden one.
  QPointer<QWidget> page = first->analysisPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("analysis:take off"));
  page->findChild<QPushButton*>(QStringLiteral("long-press"))->click();
  QPointer<WordLookupSheet> second =
      dynamic_cast<WordLookupSheet*>(page->findChild<QWidget*>(QStringLiteral("word-lookup")));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->word(), "take");
  EXPECT_TRUE(second->isVisible());

  // They close in order: the second sheet, then the page, then the first.
  QTest::keyClick(second.data(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());
  ASSERT_FALSE(page.isNull());
  EXPECT_TRUE(page->isVisible());
  page->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page.isNull());
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(first->isVisible());
  QTest::keyClick(first.data(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(WordLookupSheetTest, Screenshots) {
  harness.fixture.addEnglish({.word = "take off", .pos = "phr. v.", .meaning = "起飞；脱下；突然成功",
                              .ipa = "/teɪk ɒf/", .example = "The plane will take off in ten minutes.",
                              .exampleCn = "飞机十分钟后起飞。", .frequency = 90});
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    // Opened after the language is set, so a new sheet is built for each language.
    auto sheet = open("take off");
    saveScreenshot(*sheet, QStringLiteral("word-lookup-%1.png").arg(QString::fromLatin1(language)));
  }
  // Leaves the language at English, whichever pass came last.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
