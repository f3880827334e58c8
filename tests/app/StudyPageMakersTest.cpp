// The host's study windows as the lookup sheets open them: the real passage
// analysis page over a provider on loopback, whose word lookups open lookup
// sheets of the same factory, and the real better-translation sheet whose
// choice rewrites the record.

#include "mivela/app/StudyPageMakers.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "VocabularyPageSupport.h"
#include "ai_views/HeldProvider.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/ai/views/BetterTranslationSheet.h"
#include "mivela/ai/views/ChunkedSentenceView.h"
#include "mivela/ai/views/PassageAnalysisPage.h"
#include "mivela/platform/Pasteboard.h"

namespace mivela {
namespace {

// Joins a real repository to a provider that holds its answers back until the test releases them,
// so a test can look at the request before an answer exists.
struct StudyPageMakersTest : test::HostWindowFixture {
  StudyPageMakersTest() { repository = harness.makeRepository(); }
  ~StudyPageMakersTest() override {
    // The sheet goes before the members it was built from. The QPointer is null if the sheet has
    // already closed itself, and deleting null does nothing.
    delete sheet.data();
    // Runs deletions still pending from deleteLater(), so that no closed sheet outlives the
    // repository.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The two makers take different ways in: the better-translation one is a field of the services,
  // the analysis one is the factory's second argument.
  WordLookupSheet::Factory factory() {
    const StudyPageMakers makers = makeStudyPageMakers(explainer);
    return WordLookupSheet::factory({.repository = repository,
                                     .player = player,
                                     .pasteboard = pasteboard,
                                     .workspace = desktop.workspace,
                                     .clock = harness.clock,
                                     .openAnalysis = nullptr,
                                     .openBetterTranslation = makers.betterTranslation},
                                    makers.analysisPage);
  }

  test::PinyinRepositoryHarness harness;
  std::shared_ptr<PinyinRepository> repository;
  std::shared_ptr<test::RecordingPlayer> player = std::make_shared<test::RecordingPlayer>();
  std::shared_ptr<MemoryPasteboard> pasteboard = std::make_shared<MemoryPasteboard>();
  test::RecordingDesktop desktop{dir.path()};
  test::HeldExplainer held;
  // `held` owns the explainer, so this pointer has a deleter that does nothing. It is declared
  // after `held` and is gone before it.
  std::shared_ptr<const PassageExplainer> explainer{&held.explainer(), [](const PassageExplainer*) {}};
  QPointer<WordLookupSheet> sheet;
};

TEST_F(StudyPageMakersTest, TheAnalysisPageOpensFromTheSheetAndItsWordsOpenSheets) {
  EXPECT_THROW(makeStudyPageMakers(nullptr), std::invalid_argument);
  // The close action uses deleteLater() because it can run inside a click on the sheet's own
  // button, where deleting at once would destroy the sender.
  sheet = factory()("take off", [this] { sheet->deleteLater(); }, nullptr);
  sheet->show();
  sheet->chip("analysis")->click();
  auto* page = dynamic_cast<PassageAnalysisPage*>(sheet->analysisPage());
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isVisible());
  // The request travels over loopback, so the test waits for it before reading its text.
  ASSERT_TRUE(held.provider.waitForRequests(1));
  EXPECT_EQ(held.provider.userText(0), "take off");

  // A tap on a word of the passage (no chunks yet) opens a lookup sheet over the page.
  QWidget* take = page->passageView()->runViews().front();
  QTest::mouseClick(take, Qt::LeftButton, {}, take->rect().center());
  auto* inner = dynamic_cast<WordLookupSheet*>(page->lookupSheet());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->word(), "take");
  EXPECT_TRUE(inner->isVisible());
  inner->closeButton()->click();
  EXPECT_FALSE(page->lookupTarget().has_value()) << "the sheet's close action clears the page's target";
}

TEST_F(StudyPageMakersTest, TheBetterTranslationSheetReplacesTheRecordsEnglish) {
  // Retranslation works on a record, so the test links a Chinese word, its English word and a
  // learning row first.
  const auto cn = harness.fixture.addChinese({.word = "起飞", .pinyin = "qi fei", .frequency = 50});
  const auto en = harness.fixture.addEnglish({.word = "take off", .meaning = "离开地面", .frequency = 30});
  harness.fixture.addMapping(cn, en);
  harness.fixture.addLearning({.cnId = cn, .enId = en, .lastUsedDate = "2027-01-15"});
  sheet = factory()("take off", [this] { sheet->deleteLater(); }, nullptr);
  sheet->show();
  ASSERT_TRUE(sheet->record().has_value());
  sheet->chip("retranslate")->click();
  auto* better = dynamic_cast<BetterTranslationSheet*>(sheet->retranslateSheet());
  ASSERT_NE(better, nullptr);
  ASSERT_TRUE(held.provider.waitForRequests(1));
  EXPECT_EQ(held.provider.userText(0), "中文：起飞\n现有译文：take off");
  // Two options have to give two replace buttons.
  held.provider.release(0, R"({"options":["lift off","leave the ground"]})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return better->replaceButtons().size() == 2; }, 5000));
  QTest::qWait(50);
  QPointer<WordLookupSheet> closing(sheet);
  // Picks the second option, so code that took the first one regardless would fail below.
  better->replaceButtons()[1]->click();
  // Reads the row by its old id straight from the database, which shows that the existing word was
  // rewritten and not a new one added.
  const auto rows = harness.fixture.database().query("SELECT word FROM english_table WHERE id = " + std::to_string(en));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text("word"), "leave the ground");
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 2000)) << "the lookup sheet closes after the replacement";
}

}  // namespace
}  // namespace mivela
