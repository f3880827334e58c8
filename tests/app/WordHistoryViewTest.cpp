#include "mivela/app/vocabulary/WordHistoryView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>


#include "HostTestSupport.h"
#include "VocabularyPageSupport.h"
#include "ai_views/HeldProvider.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/ai/views/PassageAnalysisPage.h"
#include "mivela/app/StudyPageMakers.h"
#include "mivela/app/vocabulary/HistoryRow.h"
#include "mivela/core/Localization.h"
#include "mivela/ime/views/TappableWords.h"
#include "mivela/lexicon/WordHistoryStore.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

QString text(const char* key) { return QString::fromStdString(localizedString(key)); }

// Looks the page up by its object name, so the cast gives null both when no such child exists and
// when the child is of another type; callers assert on the result before using it.
WordHistoryView* historyPageIn(QWidget& window) {
  return dynamic_cast<WordHistoryView*>(window.findChild<QWidget*>(QStringLiteral("word-history")));
}

// The page over a fixture lexicon whose clock stands at local noon.
struct WordHistoryViewTest : test::HostWindowFixture {
  // Noon keeps the clock well away from midnight, so a test that runs for a while, or moves the
  // clock by 24 hours, still lands on the day it means.
  WordHistoryViewTest() {
    harness.clock->setNow(test::localNoon());
    repository = harness.makeRepository();
  }

  // The page and the sheets it opens share the same player and pasteboard, so a test sees the
  // effects of both in one place. The null last argument leaves out the maker of the analysis
  // page; the sentence test passes a real one there.
  WordHistoryView::Services pageServices() {
    return {.repository = repository,
            .clock = harness.clock,
            .player = player,
            .pasteboard = pasteboard,
            .makeLookup = WordLookupSheet::factory({.repository = repository,
                                                    .player = player,
                                                    .pasteboard = pasteboard,
                                                    .workspace = desktop.workspace,
                                                    .clock = harness.clock},
                                                   nullptr)};
  }

  // The height decides how many rows fit without scrolling, which the paging test relies on. The
  // page is shown and settled before it is returned, so its geometry can be read at once.
  std::unique_ptr<WordHistoryView> makePage(int height = 640) {
    auto view = std::make_unique<WordHistoryView>(pageServices());
    view->resize(640, height);
    view->show();
    settle();
    return view;
  }

  static void settle() {
    // Several passes are made because handling one event can post others, such as a layout request
    // after a reload. Deferred deletions are then sent by hand: processEvents does not deliver
    // them here, and replaced rows or closed sheets would otherwise linger as children.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The local day `n` days before the clock's day.
  std::string day(int n) const { return test::localDayBefore(harness.clock->now(), n); }

  // An English word used on day `n`.
  std::int64_t addWord(const std::string& english, int n, std::int64_t favorite = 0, std::int64_t updatedAt = 0,
                       std::optional<std::int64_t> cnId = std::nullopt) {
    // Reuses the English entry when the word is already known, so adding "twice" on two days gives
    // two learning records with one English id. A new entry gets the meaning "m", which the
    // tooltip check in the row test expects.
    auto en = repository->englishId(english);
    if (!en) en = harness.fixture.addEnglish({.word = english, .meaning = "m"});
    harness.fixture.addLearning(
        {.cnId = cnId, .enId = *en, .lastUsedDate = day(n), .updatedAt = updatedAt, .favorite = favorite});
    return *en;
  }

  // The words run in the order of the page's rows, straight through the day sections, so a word
  // used on two days appears twice.
  std::vector<std::string> shownWords() const {
    std::vector<std::string> words;
    for (HistoryRow* row : page->rows()) words.push_back(row->word().englishWord);
    return words;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const QString& label : page->dayLabels()) out.push_back(label.toStdString());
    return out;
  }

  test::PinyinRepositoryHarness harness;
  std::shared_ptr<PinyinRepository> repository;
  std::shared_ptr<test::RecordingPlayer> player = std::make_shared<test::RecordingPlayer>();
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  test::RecordingDesktop desktop{dir.path()};
  // Declared last so that it is destroyed first, while the repository, player, pasteboard and
  // desktop it was given are still there.
  std::unique_ptr<WordHistoryView> page;
};

TEST_F(WordHistoryViewTest, DayHeadersFollowTheClockAndTheStreakLineItsValue) {
  addWord("older", 3);
  page = makePage();
  EXPECT_EQ(*page->store().streak, 0);
  EXPECT_TRUE(page->streakLabel()->isHidden());
  EXPECT_EQ(labels(), std::vector<std::string>{day(3)});
  EXPECT_EQ(page->todayCountLabel()->text(), QStringLiteral("0"));

  // The application becomes active again: the page reloads.
  addWord("today", 0, 0, 1);
  // Emitting the signal directly stands in for a real switch of applications. The checks follow
  // without settle, so the reload has to happen within the emit itself.
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(*page->store().streak, 1);
  EXPECT_FALSE(page->streakLabel()->isHidden());
  addWord("yesterday", 1);
  Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(labels(), (std::vector<std::string>{text("History_Today").toStdString(),
                                                text("History_Yesterday").toStdString(), day(3)}));
  // Today and yesterday make 2; the word from three days ago does not count because the day
  // between is empty.
  EXPECT_EQ(*page->store().streak, 2);
  EXPECT_FALSE(page->streakLabel()->isHidden());
  // The expected text is the localized pattern with its two-character "%d" replaced by the number,
  // so the check holds in whichever language is set.
  EXPECT_EQ(page->streakLabel()->text().toStdString(), localizedString("History_Streak").replace(
                                                           localizedString("History_Streak").find("%d"), 2, "2"));
  EXPECT_EQ(page->todayCountLabel()->text(), QStringLiteral("1"));

  // After midnight the labels move at the next drawing.
  harness.clock->advance(std::chrono::hours(24));
  // Nothing is reloaded by the test here; hiding and showing only forces a new drawing. Words used
  // 0, 1 and 3 days ago are now 1, 2 and 4 days old, and day() counts from the moved clock too,
  // hence day(2) and day(4).
  page->hide();
  page->show();
  EXPECT_EQ(labels(), (std::vector<std::string>{text("History_Yesterday").toStdString(), day(2), day(4)}));
  EXPECT_EQ(*page->store().streak, 2) << "an inactive today alone keeps the streak";
  EXPECT_FALSE(page->streakLabel()->isHidden());
  EXPECT_TRUE(page->noneLabel()->isHidden());
}

TEST_F(WordHistoryViewTest, RowsShowTheWordInItsFontAndOpenTheLookupForATappedWord) {
  // The two lengths sit on either side of the font limit: 24 letters still get the large bold
  // font, 25 the smaller one.
  addWord(std::string(24, 'a'), 0);
  addWord(std::string(25, 'b'), 0);
  addWord("word, again", 0);
  page = makePage();
  std::map<std::string, HistoryRow*> rows;
  for (HistoryRow* row : page->rows()) rows[row->word().englishWord] = row;
  ASSERT_EQ(rows.size(), 3u);
  const auto fontOf = [](HistoryRow* row) { return static_cast<TappableWords*>(row->englishWord())->piece(0)->font(); };
  EXPECT_EQ(fontOf(rows[std::string(24, 'a')]).pixelSize(), 17);
  EXPECT_EQ(fontOf(rows[std::string(24, 'a')]).weight(), QFont::Bold);
  EXPECT_EQ(fontOf(rows[std::string(25, 'b')]).pixelSize(), 15);
  EXPECT_EQ(fontOf(rows[std::string(25, 'b')]).weight(), QFont::DemiBold);
  EXPECT_EQ(rows["word, again"]->chineseLabel()->toolTip(), QStringLiteral("m"));
  EXPECT_EQ(rows["word, again"]->timeLabel()->text(), QString()) << "no time for 0";

  // The text splits into two tappable pieces, and the lookup for the first gets "word" without its
  // comma.
  auto* words = static_cast<TappableWords*>(rows["word, again"]->englishWord());
  ASSERT_EQ(words->pieceCount(), 2);
  QTest::mouseClick(words->piece(0), Qt::LeftButton);
  ASSERT_TRUE(page->lookupWord().has_value());
  EXPECT_EQ(page->lookupWord()->word, "word");
  ASSERT_NE(page->lookupSheet(), nullptr);
  EXPECT_EQ(page->lookupSheet()->word(), "word");

  // Closing the sheet does not reload the list.
  addWord("learnt meanwhile", 0);
  // The word added while the sheet was open would make a fourth row if closing reloaded the list,
  // so a count of 3 proves that it did not.
  QTest::keyClick(page->lookupSheet(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(page->lookupWord().has_value());
  EXPECT_EQ(page->lookupSheet(), nullptr);
  EXPECT_EQ(page->rows().size(), 3u);
}

TEST_F(WordHistoryViewTest, TheActionStripShowsUnderThePointerWithoutShifting) {
  addWord("starred", 0, 1, 1'800'000'000);
  addWord("plain", 0);
  page = makePage();
  HistoryRow* starred = nullptr;
  HistoryRow* plain = nullptr;
  // The conditional picks which pointer to assign, so each row lands in one of the two by its
  // favorite flag; the asserts below catch a flag that never appeared.
  for (HistoryRow* row : page->rows()) (row->word().favorite ? starred : plain) = row;
  ASSERT_NE(starred, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(starred->favoriteButton()->isHidden());
  EXPECT_EQ(starred->favoriteButton()->property("symbol").toString(), QStringLiteral("star.fill"));
  EXPECT_EQ(starred->favoriteButton()->toolTip(), text("History_Unfavorite"));
  EXPECT_TRUE(plain->favoriteButton()->isHidden());
  const auto buttons = [](HistoryRow* row) {
    return std::vector<QToolButton*>{row->favoriteButton(), row->speakButton(), row->copyButton(), row->deleteButton()};
  };
  // Positions are recorded while the buttons are still hidden. Equal geometry after the pointer
  // enters shows that their room was reserved all along and the word beside them does not move.
  std::vector<QRect> before;
  for (auto* button : buttons(plain)) {
    before.push_back(button->geometry());
    EXPECT_TRUE(button->isHidden());
  }
  const QRect englishBefore = plain->englishWord()->geometry();

  // The enter event is sent straight to the row, so the test does not depend on where the real
  // pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(plain, &enter);
  EXPECT_TRUE(plain->hovering());
  settle();
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(buttons(plain)[i]->isHidden());
    EXPECT_EQ(buttons(plain)[i]->geometry(), before[i]);
    EXPECT_FALSE(buttons(plain)[i]->toolTip().isEmpty());
    EXPECT_FALSE(buttons(plain)[i]->accessibleName().isEmpty());
  }
  EXPECT_EQ(plain->englishWord()->geometry(), englishBefore);
  EXPECT_EQ(plain->favoriteButton()->property("symbol").toString(), QStringLiteral("star"));

  plain->speakButton()->click();
  EXPECT_EQ(player->plays, (std::vector<test::RecordingPlayer::Play>{{"plain", "en-US", 0.5f}}));
  plain->copyButton()->click();
  EXPECT_EQ(pasteboard->plainTextItems(), (std::vector<std::optional<std::string>>{"plain"}));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(plain, &leave);
  EXPECT_FALSE(plain->hovering());
  EXPECT_TRUE(plain->speakButton()->isHidden());

  // The button is hidden again by now, but click() needs only an enabled button. The rows are then
  // fetched afresh from the page, since the old pointers may not outlive the change.
  plain->favoriteButton()->click();
  settle();
  for (HistoryRow* row : page->rows()) EXPECT_TRUE(row->word().favorite) << row->word().englishWord;
}

TEST_F(WordHistoryViewTest, DeletingAWordRemovesItFromEveryDayAndReloadsFromTheNewest) {
  // The Chinese id sets the second record of "twice" apart from the first, so deletion must go by
  // the English word and not by a single record.
  const auto chinese = harness.fixture.addChinese({.word = "重复", .pinyin = "chong fu", .frequency = 1});
  addWord("twice", 0);
  addWord("twice", 2, 0, 0, chinese);
  addWord("kept", 2);
  page = makePage();
  EXPECT_EQ(shownWords(), (std::vector<std::string>{"twice", "twice", "kept"}));
  page->rows()[0]->deleteButton()->click();
  settle();
  // Deleting the row of today also takes the one from two days ago. Today's header goes with its
  // only word, while the older day stays because "kept" is still in it.
  EXPECT_EQ(shownWords(), std::vector<std::string>{"kept"});
  EXPECT_EQ(labels(), std::vector<std::string>{day(2)});
}

TEST_F(WordHistoryViewTest, MenusFilterAndOrderAndTheSpinnerLoadsTheNextDays) {
  // Ten days of four words make 40 rows, more than the first load of seven days brings. Within a
  // day updatedAt runs from 1000 for w0 to 1003 for w3, which gives the order checks a known first
  // and last word.
  for (int n = 0; n < 10; ++n) {
    for (int w = 0; w < 4; ++w) addWord("w" + std::to_string(n) + "-" + std::to_string(w), n, 0, 1000 + w);
  }
  page = makePage(420);
  EXPECT_EQ(page->store().sections->size(), 7u) << "the spinner starts below the fold";
  EXPECT_TRUE(page->spinner()->isVisibleTo(page.get()));
  QScrollBar* bar = page->scrollArea()->verticalScrollBar();
  // Scrolling to the end brings the spinner into view, which loads the remaining three days and
  // leaves nothing more to fetch.
  bar->setValue(bar->maximum());
  settle();
  EXPECT_EQ(page->store().sections->size(), 10u);
  EXPECT_FALSE(*page->store().hasMore);
  EXPECT_FALSE(page->spinner()->isVisibleTo(page.get()));

  QComboBox* dates = page->dateMenu();
  EXPECT_EQ(dates->width(), WordHistoryView::kDateMenuWidth);
  EXPECT_EQ(page->sortMenu()->width(), WordHistoryView::kSortMenuWidth);
  // One entry for all days and ten for the dates. The dates run from the newest, so index 2 is
  // yesterday, shown with its count of four words.
  ASSERT_EQ(dates->count(), 11);
  EXPECT_EQ(dates->itemText(0), text("History_All"));
  EXPECT_EQ(dates->itemText(2).toStdString(), day(1) + "  ·  4");
  QTest::keyClick(dates, Qt::Key_Down);  // the first date (as choosing it from the menu does)
  settle();
  EXPECT_EQ(labels(), std::vector<std::string>{text("History_Today").toStdString()});
  EXPECT_FALSE(*page->store().hasMore);

  // Ascending order within the day, then back to every day from the newest.
  EXPECT_EQ(page->directionButton()->text(), text("Sort_Desc"));
  // Descending order puts w0-3 with 1003 first; after the click w0-0 with 1000 leads. The order
  // changes within the click, with no settle needed.
  EXPECT_EQ(shownWords().front(), "w0-3");
  page->directionButton()->click();
  EXPECT_EQ(page->directionButton()->text(), text("Sort_Asc"));
  EXPECT_EQ(page->directionButton()->property("symbol").toString(), QStringLiteral("arrow.up"));
  EXPECT_EQ(shownWords().front(), "w0-0");
  QTest::keyClick(dates, Qt::Key_Up);
  settle();
  // Going back to all days starts over with the first seven, although ten had been loaded before
  // the date was chosen.
  EXPECT_EQ(page->store().sections->size(), 7u);
  EXPECT_EQ(page->dayLabels().front(), text("History_Today"));
}

TEST_F(WordHistoryViewTest, ASentencesWholeTextOpensItsAnalysisFromTheHistoryTab) {
  const std::string sentence = "It rained all day, so we stayed in.";
  addWord(sentence, 0, 0, 1'800'000'000);
  addWord("serendipity", 0);
  test::HeldExplainer held;
  // The shared pointer has an empty deleter because the explainer belongs to held. That object is
  // declared before the makers and the window, so it outlives both.
  const StudyPageMakers study =
      makeStudyPageMakers(std::shared_ptr<const PassageExplainer>(&held.explainer(), [](const PassageExplainer*) {}));
  // The this-> is needed: the new variable already hides the method of the same name inside its
  // own initializer.
  auto services = this->services();
  services.pages.lexicon = [this] { return repository; };
  services.pages.syllables = PinyinValidator::shared();
  // Captures by reference, which holds because study is declared before the window that keeps this
  // function and so is destroyed after it.
  services.pages.wordHistory = [&](std::shared_ptr<PinyinRepository> lexicon) {
    // As the host wires the tab: its lookup sheets open the study windows.
    WordHistoryView::Services page = pageServices();
    page.makeLookup = WordLookupSheet::factory({.repository = lexicon,
                                                .player = player,
                                                .pasteboard = pasteboard,
                                                .workspace = desktop.workspace,
                                                .clock = harness.clock,
                                                .openBetterTranslation = study.betterTranslation},
                                               study.analysisPage);
    return page;
  };
  installation->installed = true;
  ContentView window(std::move(services), SettingsTab::history);
  window.resize(1000, 800);
  window.show();
  settle();
  WordHistoryView* history = historyPageIn(window);
  ASSERT_NE(history, nullptr);
  HistoryRow* row = nullptr;
  HistoryRow* single = nullptr;
  // Whatever is not the sentence counts as the single word, which works because just these two
  // words were added.
  for (HistoryRow* each : history->rows()) (each->word().englishWord == sentence ? row : single) = each;
  ASSERT_NE(row, nullptr);
  ASSERT_NE(single, nullptr);

  // Under the pointer the row of a sentence offers its whole text; a row of
  // one word does not.
  row->setHovering(true);
  single->setHovering(true);
  settle();
  EXPECT_FALSE(row->wholeTextButton()->isHidden());
  EXPECT_EQ(row->wholeTextButton()->toolTip(), text("History_Lookup_Whole"));
  EXPECT_TRUE(single->wholeTextButton()->isHidden());
  row->wholeTextButton()->click();
  WordLookupSheet* sheet = history->lookupSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->word(), sentence);
  EXPECT_TRUE(sheet->isVisible());
  ASSERT_TRUE(sheet->record().has_value());

  QAbstractButton* analysis = sheet->chip("analysis");
  ASSERT_NE(analysis, nullptr);
  EXPECT_EQ(analysis->text(), QStringLiteral("解析"));
  ASSERT_TRUE(analysis->isEnabled());
  analysis->click();
  auto* page = dynamic_cast<PassageAnalysisPage*>(sheet->analysisPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  // The provider holds the request until release, so the test can check that the whole sentence
  // was sent before any reply exists.
  ASSERT_TRUE(held.provider.waitForRequests(1));
  EXPECT_EQ(held.provider.userText(0), sentence);
  held.provider.release(0, R"({"meaning":"下了一整天雨，所以我们待在家里。"})");
  // The reply reaches the page's model through the event loop, so the test keeps events running
  // until it is loaded, for at most five seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->model() && page->model()->loadedAnalysis(); }, 5000));
  const auto shows = [&](const QString& wanted) {
    for (QLabel* label : page->findChildren<QLabel*>()) {
      // Visibility is taken relative to the page, so a label that holds the text but sits in a
      // hidden part does not count.
      if (label->text() == wanted && label->isVisibleTo(page)) return true;
    }
    return false;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("下了一整天雨，所以我们待在家里。")); }, 5000))
      << "the analysis page shows the model's reply";
  saveScreenshot(*page, QStringLiteral("word-history-sentence-analysis.png"));
  // The windows are closed from the inside out: the analysis page first, then the sheet that
  // opened it.
  page->close();
  QTest::keyClick(sheet, Qt::Key_Escape);
  settle();
}

TEST_F(WordHistoryViewTest, Screenshots) {
  addWord("serendipity", 0, 1, 1'800'000'000);
  addWord("take off", 0, 0, 1'800'000'300);
  addWord("a considerably longer English phrase", 1, 0, 1'799'990'000);
  addWord("ephemeral", 3);
  // A fuller entry for the same word that addWord entered with the bare meaning "m", adding the
  // part of speech, phonetics and an example.
  harness.fixture.addEnglish({.word = "serendipity", .pos = "n.", .meaning = "机缘凑巧；意外发现珍奇事物的本领",
                              .ipa = "/ˌser.ənˈdɪp.ə.ti/", .example = "It was pure serendipity that we met.",
                              .exampleCn = "我们相遇纯属机缘巧合。", .frequency = 10});
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    const QString suffix = QString::fromLatin1(language);
    // The page is built anew for each language, after the switch, so its texts are made in that
    // language.
    page = makePage();
    page->rows()[1]->setHovering(true);
    saveScreenshot(*page, QStringLiteral("word-history-%1.png").arg(suffix));
    page->showLookup("serendipity");
    saveScreenshot(*page->lookupSheet(), QStringLiteral("word-history-lookup-%1.png").arg(suffix));

    auto services = this->services();
    services.pages.lexicon = [this] { return repository; };
    services.pages.syllables = PinyinValidator::shared();
    services.pages.wordHistory = [this](std::shared_ptr<PinyinRepository>) { return pageServices(); };
    installation->installed = true;
    ContentView window(std::move(services), SettingsTab::history);
    window.resize(1000, 800);
    window.show();
    settle();
    ASSERT_NE(historyPageIn(window), nullptr);
    saveScreenshot(window, QStringLiteral("settings-history-%1.png").arg(suffix));
  }
  // The interface language is set outside this fixture's own objects, so it is put back to English
  // for the tests that run afterwards.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
