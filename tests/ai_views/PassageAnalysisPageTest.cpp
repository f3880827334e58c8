// The passage analysis page and its practice against a provider on
// loopback whose replies the test releases one at a time: one request per
// page, cancellation on close and regenerate, practice rounds, unusable
// replies, chunk fitting and word lookups. Screenshots of each phase.

#include "mivela/ai/views/PassageAnalysisPage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include "ai_views/HeldProvider.h"
#include "ai_views/StudyViewsTestSupport.h"
#include "mivela/ai/views/AnalysisRows.h"
#include "mivela/ai/views/ChunkedSentenceView.h"
#include "mivela/ai/views/PassageAnalysisView.h"
#include "mivela/ai/views/StudyText.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

using json = nlohmann::json;
using PracticeKind = PassageAnalysisPractice::Phase::Kind;

// The chunk texts in analysisReply() are substrings of this sentence. Change it and they no longer
// match, so the tests that expect drawable chunks fail.
const std::string kPassage = "Although it rained, the match went on.";

// Without chunks the key is missing from the object altogether, rather than present with an empty
// array. The reply carries no offsets either, only each chunk's text, so where a chunk lies has to
// be found in the passage.
std::string analysisReply(bool withChunks = true) {
  // In nlohmann's brace lists, a list made up only of pairs that start with a string becomes an
  // object, and other lists become arrays. So readingPath is an array of two strings, and the
  // extra braces around the term pairs make an array holding one object.
  json reply = {{"meaning", "虽然下雨，比赛照常进行。"},
                {"skeleton", "the match went on"},
                {"readingPath", {"先找主语", "再看谓语"}},
                {"terms", {{{"term", "go on"}, {"meaning", "继续"}}}}};
  if (withChunks) {
    reply["chunks"] = {{{"text", "Although it rained"}, {"role", "adverbial"}, {"note", "让步"}},
                       {{"text", "the match"}, {"role", "subject"}, {"note", ""}},
                       {{"text", "went on"}, {"role", "predicate"}, {"note", ""}}};
  }
  return reply.dump();
}

// Makes one entry per English sentence, each with a single chunk that is the sentence's first
// word: "Though tired, she kept going." gives "Though". For a text without a space, find returns
// npos and substr then takes the whole text.
std::string practiceReply(const std::vector<std::string>& englishes) {
  json sentences = json::array();
  for (const auto& english : englishes) {
    sentences.push_back({{"english", english},
                         {"meaning", "译文：" + english},
                         {"sameAs", "同样是让步"},
                         {"chunks", {{{"text", english.substr(0, english.find(' '))}, {"role", "subject"}, {"note", ""}}}}});
  }
  return json{{"sentences", sentences}}.dump();
}

// Each test gets its own provider, so request indexes start at 0 in every test. Pages come from
// open(), which records them for the destructor to delete; the lookups they ask for land in
// looked_ and closeLookup_.
class PassageAnalysisPageTest : public ::testing::Test {
 protected:
  PassageAnalysisPageTest() {
    // Texts looked up in the interface language read the shared settings:
    // a container of the test's own, with no language chosen.
    static const bool analysisGroupFolder = [] {
      // Static because the variable set below stays in the environment for all later tests of the
      // process, and the folder it names has to last as long. The surrounding initializer runs
      // once, when the first fixture is made.
      static const test::TempDir folder;
      // The final 1 replaces a value inherited from the shell, so the settings of whoever runs the
      // tests are not read. setenv returns 0 on success, and the kept result is checked again in
      // each test.
      return ::setenv("MIVELA_GROUP_CONTAINER", folder.path().c_str(), 1) == 0;
    }();
    EXPECT_TRUE(analysisGroupFolder);
    test::application();
  }
  // This body runs before the members are destroyed, so the pages go while the explainer, looked_
  // and closeLookup_ they refer to still exist. Pages that were closed and destroyed earlier have
  // left null pointers, and deleting null does nothing.
  ~PassageAnalysisPageTest() override {
    for (auto& page : pages_) delete page.data();
    // Deferred deletes are delivered here explicitly, so that widgets which asked for deletion do
    // not live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The page stays owned by the fixture through pages_, so callers must not delete the returned
  // pointer themselves. The builder passed in stands for the real lookup sheet: it records the
  // word, keeps the latest close action for the test to call, and returns an empty window.
  PassageAnalysisPage* open(const std::string& passage = kPassage) {
    auto* page = new PassageAnalysisPage(
        held_.explainer(), passage,
        [this](const std::string& word, std::function<void()> close, QWidget* parent) -> QWidget* {
          looked_.push_back(word);
          closeLookup_ = std::move(close);
          // A child of the page, yet a window of its own because of the flag. It is not shown
          // here: the lookup test expects it visible, so showing it is up to the page.
          auto* sheet = new QWidget(parent, Qt::Window);
          // Closing the sheet destroys it, which is how a test can see through a QPointer that it
          // was closed and not just hidden.
          sheet->setAttribute(Qt::WA_DeleteOnClose);
          return sheet;
        });
    pages_.emplace_back(page);
    page->show();
    return page;
  }
  // Releases request `index` with `content` and waits until `done` holds.
  void answer(std::size_t index, const std::string& content, const std::function<bool()>& done) {
    // The index counts from 0, so request 2 can be released only once three have arrived. A failed
    // ASSERT in a helper leaves only the helper: the calling test runs on to its own checks.
    ASSERT_TRUE(held_.provider.waitForRequests(index + 1));
    held_.provider.release(index, content);
    ASSERT_TRUE(QTest::qWaitFor(done, 5000));
    // New widgets show once the event loop has run.
    QCoreApplication::processEvents();
  }
  static bool loaded(const PassageAnalysisPage& page) {
    return page.model()->phase().kind == PassageAnalysisModel::Phase::Kind::loaded;
  }
  // Matches the exact text shown, so the argument must be in the language in force. When several
  // buttons share a text, as the reveal buttons of a practice batch do, the first visible one is
  // returned. No match records a failure and gives null.
  static PillButton* pill(const QWidget& root, const QString& text) {
    QCoreApplication::processEvents();
    for (auto* button : test::widgetsOf<PillButton>(root)) {
      if (button->text() == text && button->isVisibleTo(&root)) return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }
  // Found by type within the bottom bar only, so a symbol button elsewhere on the page cannot be
  // taken for it.
  static QAbstractButton* regenerate(const PassageAnalysisPage& page) {
    return test::widgetOf<SymbolButton>(*page.bottomBar());
  }

  // German has no table among the study labels, so each label shows its own key. That is why the
  // tests look for the Chinese texts directly. As the first member it is in force before any page
  // is made and until after the last one is gone.
  test::StudyLanguage language_{"de"};
  test::HeldExplainer held_;
  // Guarded pointers, since a page deletes itself after close(); a plain pointer would make the
  // destructor delete it a second time.
  std::vector<QPointer<PassageAnalysisPage>> pages_;
  std::vector<std::string> looked_;
  std::function<void()> closeLookup_;
};

TEST_F(PassageAnalysisPageTest, OneRequestPerPageAndNothingAfterItCloses) {
  PassageAnalysisPage* page = open();
  ASSERT_TRUE(held_.provider.waitForRequests(1));
  EXPECT_EQ(held_.provider.userText(0), kPassage);
  EXPECT_EQ(page->size(), QSize(560, 680));
  EXPECT_TRUE(page->isModal());
  ASSERT_NE(test::widgetOf<AnalysisLoadingRow>(*page), nullptr);
  EXPECT_FALSE(page->bottomBar()->isVisible()) << "no regenerate while loading";
  // Hiding and showing again brings a second show event to the same page. The wait after it leaves
  // a request sent by mistake enough time to reach the provider before the count is read.
  page->hide();
  page->show();
  QTest::qWait(100);
  EXPECT_EQ(held_.provider.requests(), 1u) << "showing it again sends nothing";

  // The page outlives close() until the event loop deletes it, so its model can still be asked for
  // on the next lines. The model must already be gone by then, while the page itself may take a
  // little longer.
  QPointer<PassageAnalysisPage> closing(page);
  page->close();
  EXPECT_EQ(page->model(), nullptr) << "the model goes with the page";
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 2000));
  // The reply arrives with both page and model gone. There is nothing left to compare: the test
  // passes if the late delivery, given 200 ms to happen, touches neither of them.
  held_.provider.release(0, analysisReply());
  QTest::qWait(200);
}

TEST_F(PassageAnalysisPageTest, RegenerateCancelsThePracticeAndItsLateReplyChangesNothing) {
  PassageAnalysisPage* page = open();
  answer(0, analysisReply(), [&] { return loaded(*page); });
  ASSERT_NE(test::widgetOf<PassageAnalysisView>(*page), nullptr);
  EXPECT_TRUE(page->bottomBar()->isVisible());
  EXPECT_TRUE(page->passageView()->hasDrawableChunks());
  EXPECT_EQ(page->passageView()->runViews().front()->accessibleName(), QStringLiteral("Although"));

  // Requests are numbered over the whole test, whoever sends them: 0 is the first analysis, 1 this
  // practice round and 2 the regenerated analysis.
  test::tap(pill(*page, QStringLiteral("出两句练练")));
  ASSERT_TRUE(held_.provider.waitForRequests(2));
  EXPECT_EQ(page->practice()->state().phase.kind, PracticeKind::loading);
  EXPECT_EQ(page->practice()->state().attempt, 1);

  // Pressed while practice request 1 is still held. Leaving the loaded analysis is what resets the
  // practice, so its state must equal a default one at once, before any reply comes.
  test::tap(regenerate(*page));
  EXPECT_EQ(page->model()->phase(), PassageAnalysisModel::Phase::loading());
  EXPECT_EQ(page->practice()->state(), PassageAnalysisPractice::State{}) << "fresh, attempt 0";
  EXPECT_FALSE(page->bottomBar()->isVisible());
  EXPECT_FALSE(page->passageView()->hasDrawableChunks());
  ASSERT_TRUE(held_.provider.waitForRequests(3));

  // A usable reply, on purpose: if it were not dropped, the practice would turn to loaded and the
  // state would differ from the default. An unusable one could only have shown a failure.
  held_.provider.release(1, practiceReply({"Though tired, she kept going."}));
  QTest::qWait(200);
  EXPECT_EQ(page->practice()->state(), PassageAnalysisPractice::State{}) << "the late practice reply is dropped";

  answer(2, analysisReply(), [&] { return loaded(*page); });
  EXPECT_EQ(page->practice()->state(), PassageAnalysisPractice::State{});
  EXPECT_NE(pill(*page, QStringLiteral("出两句练练")), nullptr);
}

TEST_F(PassageAnalysisPageTest, RetryingAFailedAnalysisKeepsThePractice) {
  PassageAnalysisPage* page = open();
  // The text holds no JSON object at all, so the analysis ends as failed and never was loaded.
  answer(0, "no object here", [&] { return page->model()->phase().kind == PassageAnalysisModel::Phase::Kind::failed; });
  // The call sends nothing, yet it raises the attempt count to 1. That count is the marker below:
  // a reset would put it back to 0.
  page->practice()->requestPractice();
  EXPECT_EQ(held_.provider.requests(), 1u) << "no practice without a loaded analysis";
  auto* failed = test::widgetOf<AnalysisFailedRow>(*page);
  ASSERT_NE(failed, nullptr);
  // A retry goes from no analysis to no analysis, so the practice is left alone. In the regenerate
  // test a loaded analysis goes away, and there the practice is reset.
  test::tap(failed->retryButton());
  EXPECT_EQ(page->model()->phase(), PassageAnalysisModel::Phase::loading());
  EXPECT_EQ(page->practice()->state().attempt, 1) << "the failed analysis stays none: no reset";
  ASSERT_TRUE(held_.provider.waitForRequests(2));
}

TEST_F(PassageAnalysisPageTest, EachRoundSendsEverySentenceSinceTheResetAndAFailureKeepsThem) {
  PassageAnalysisPage* page = open();
  answer(0, analysisReply(), [&] { return loaded(*page); });
  // A reference, so each check below reads the state as it is at that moment. It holds as long as
  // the page keeps the same practice object through all the rounds.
  const auto& state = page->practice()->state();

  test::tap(pill(*page, QStringLiteral("出两句练练")));
  answer(1, practiceReply({"Though tired, she kept going.", "Even if it snows, we will go."}),
         [&] { return state.phase.kind == PracticeKind::loaded; });
  EXPECT_EQ(state.sentences.size(), 2u);
  EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("practiceSentence")).size(), 2);
  // The view of the first sentence is kept across the reveal below. The later check on the same
  // pointer shows that the row is updated in place and not built anew.
  auto sentenceViews =
      test::widgetsOf<ChunkedSentenceView>(*page->findChildren<QWidget*>(QStringLiteral("practiceSentence"))[0]);
  ASSERT_EQ(sentenceViews.size(), 1u);
  EXPECT_FALSE(sentenceViews[0]->hasDrawableChunks()) << "chunks only once revealed";

  // Both sentences carry this button and the first match is tapped, so index 0 enters the revealed
  // set.
  test::tap(pill(*page, QStringLiteral("看解析")));
  EXPECT_EQ(state.revealed, (std::set<std::size_t>{0}));
  EXPECT_TRUE(sentenceViews[0]->hasDrawableChunks()) << "the same row, revealed";
  EXPECT_NE(pill(*page, QStringLiteral("收起")), nullptr);

  // Capturing starts after the successful round, so the records below come from the second round
  // on.
  LogCapture log;
  test::tap(pill(*page, QStringLiteral("再来一组")));
  ASSERT_TRUE(held_.provider.waitForRequests(3));
  // The prompt lists the sentences shown so far, one to a line with a leading dot, so that the
  // model does not write them again.
  EXPECT_NE(held_.provider.userText(2).find("已经写过，不要重复：\n· Though tired, she kept going.\n· Even if it snows, we will go."),
            std::string::npos)
      << held_.provider.userText(2);
  // The failed round adds nothing to shown, which stays at two sentences, and leaves the batch and
  // the open answer as they were. The reply text may appear in debug records only.
  answer(2, "SECRET-REPLY without sentences", [&] { return state.phase.kind == PracticeKind::failed; });
  EXPECT_EQ(state.phase.message, "大模型返回的内容看不懂");
  EXPECT_EQ(state.sentences.size(), 2u) << "a failed batch keeps the sentences";
  EXPECT_EQ(state.shown.size(), 2u);
  EXPECT_EQ(state.revealed, (std::set<std::size_t>{0}));
  for (const auto& record : log.records()) {
    if (record.level != Logger::Level::debug) {
      EXPECT_EQ(record.message.find("SECRET-REPLY"), std::string::npos);
    }
  }
  EXPECT_TRUE(log.contains("[Analysis] 出题失败，模型原文："));

  auto* failed = test::widgetOf<AnalysisFailedRow>(*page);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message(), QStringLiteral("大模型返回的内容看不懂"));
  // The third round: the first batch was attempt 1, the failed one 2 and this retry 3. It sends
  // the same two earlier sentences again, since a failure does not clear them.
  test::tap(failed->retryButton());
  ASSERT_TRUE(held_.provider.waitForRequests(4));
  EXPECT_EQ(state.attempt, 3);
  EXPECT_NE(held_.provider.userText(3).find("Even if it snows, we will go."), std::string::npos);
  answer(3, practiceReply({"No matter how hard it was, he tried."}), [&] { return state.phase.kind == PracticeKind::loaded; });
  // Shown keeps adding up across rounds, 2 + 0 + 1 = 3 in order, with the failed round giving
  // nothing. Revealed holds indexes into the current batch, so it has to be emptied when a new
  // batch comes in.
  EXPECT_EQ(state.shown, (std::vector<std::string>{"Though tired, she kept going.", "Even if it snows, we will go.",
                                                   "No matter how hard it was, he tried."}));
  EXPECT_TRUE(state.revealed.empty()) << "a new batch closes every answer";
}

TEST_F(PassageAnalysisPageTest, AnUnusableAnalysisShowsTheMessageAndLogsNoReplyText) {
  LogCapture log;
  PassageAnalysisPage* page = open();
  // Waits for the row and not just for the phase, because the row's message and button are what is
  // checked next.
  answer(0, "SECRET-REPLY {not json}", [&] { return test::widgetOf<AnalysisFailedRow>(*page) != nullptr; });
  auto* failed = test::widgetOf<AnalysisFailedRow>(*page);
  EXPECT_EQ(failed->message(), QStringLiteral("大模型返回的内容看不懂"));
  EXPECT_EQ(failed->retryButton()->text(), QStringLiteral("重试"));
  EXPECT_FALSE(page->bottomBar()->isVisible());
  // Two things must hold together: some record above debug names the failure without quoting the
  // reply, and some debug record does contain the reply. Checking only for the absence would also
  // pass if nothing were logged.
  bool lineLogged = false;
  bool replyInDebug = false;
  for (const auto& record : log.records()) {
    if (record.level == Logger::Level::debug) {
      replyInDebug = replyInDebug || record.message.find("SECRET-REPLY") != std::string::npos;
      continue;
    }
    EXPECT_EQ(record.message.find("SECRET-REPLY"), std::string::npos) << record.message;
    lineLogged = lineLogged || record.message.starts_with("[Analysis] 解析失败，模型原文：");
  }
  EXPECT_TRUE(lineLogged);
  EXPECT_TRUE(replyInDebug) << "the reply only at the debug level";
}

TEST_F(PassageAnalysisPageTest, AnAnalysisWithoutChunksLeavesThePassageUnmarked) {
  PassageAnalysisPage* page = open();
  answer(0, analysisReply(false), [&] { return loaded(*page); });
  EXPECT_FALSE(page->passageView()->hasDrawableChunks());
}

// A request that fails on its way (a redirect to another origin, which a
// request carrying a key never follows; a host name that does not resolve)
// shows what failed in the interface language, not the client's English.
TEST_F(PassageAnalysisPageTest, ANetworkFailureShowsWhatFailedInTheUsersLanguage) {
  // Both servers listen at the same time, so their addresses differ and the redirect leads to
  // another origin. This one is declared first because the handler below refers to it and must not
  // outlive it.
  test::LoopbackServer elsewhere;
  elsewhere.start();
  test::LoopbackServer redirecting;
  redirecting.server().Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", elsewhere.url("/v1/chat/completions"));
  });
  redirecting.start();
  // Each case pairs an endpoint with the string key its failure must show. The .invalid domain is
  // reserved for names that never resolve, so the second case needs no network set up in a special
  // way.
  const struct {
    const char* name;
    std::string endpoint;
    std::string key;
  } cases[] = {
      {"redirect to another origin", redirecting.url("/v1/chat/completions"), "Http_Err_Redirect_Refused"},
      {"unresolvable host", "http://mivela-analysis.invalid/v1/chat/completions", "Http_Err_Host_Not_Found"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Set before open(), which takes the explainer and leads to the page's one request; a change
    // made later would come too late for that page.
    held_.endpoint = test.endpoint;
    PassageAnalysisPage* page = open();
    // Twice the usual limit, since a failing name lookup can take longer than a reply on loopback.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page->model()->phase().kind == PassageAnalysisModel::Phase::Kind::failed; }, 10000));
    QCoreApplication::processEvents();
    auto* failed = test::widgetOf<AnalysisFailedRow>(*page);
    ASSERT_NE(failed, nullptr);
    // No language is chosen and the system's is not Chinese: Simplified Chinese.
    const std::string expected = localizedStringIn("zh-Hans", test.key);
    EXPECT_NE(expected, test.key) << "the string table has no such key";
    EXPECT_EQ(failed->message().toStdString(), expected);
    // The pages are modal, so each one is closed before the next case opens its own.
    page->close();
  }
}

TEST_F(PassageAnalysisPageTest, TheModelAloneCancelsOnRestartAndWhenReleased) {
  auto model = std::make_unique<PassageAnalysisModel>(held_.explainer(), "  It rained.\n");
  int changes = 0;
  // Counts the notifications. The two calls to start() give one each, although the second goes
  // from loading to loading, and the dropped reply adds none, hence the 2 expected below.
  model->addObserver([&] { ++changes; });
  model->start();
  ASSERT_TRUE(held_.provider.waitForRequests(1));
  EXPECT_EQ(held_.provider.userText(0), "It rained.") << "the request trims";
  EXPECT_EQ(model->passage(), "  It rained.\n") << "the model keeps the passage as given";
  model->start();
  ASSERT_TRUE(held_.provider.waitForRequests(2));
  // An object with a meaning alone is a usable analysis, so this reply would load if the restart
  // had not cancelled its request.
  held_.provider.release(0, R"({"meaning":"first"})");
  QTest::qWait(200);
  EXPECT_EQ(model->phase(), PassageAnalysisModel::Phase::loading()) << "the restarted run's reply is dropped";
  EXPECT_EQ(changes, 2);
  held_.provider.release(1, R"({"meaning":"下雨了"})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->loadedAnalysis() != nullptr; }, 5000));
  EXPECT_EQ(model->loadedAnalysis()->meaning, "下雨了");

  {
    // The practice on its own: a batch, a reveal, a reset.
    PassageAnalysisPractice practice(held_.explainer(), *model);
    // Puts a batch in directly, without a request, and its sentences are added to shown as if they
    // had come from a reply. The practice refers to the model, so the enclosing block ends it
    // before the model is released further down.
    practice.applyPractice({{.english = "A."}, {.english = "B."}});
    practice.toggleReveal(1);
    EXPECT_EQ(practice.state().revealed, (std::set<std::size_t>{1}));
    practice.toggleReveal(1);
    EXPECT_TRUE(practice.state().revealed.empty());
    EXPECT_EQ(practice.state().shown, (std::vector<std::string>{"A.", "B."}));
    practice.resetPractice();
    EXPECT_EQ(practice.state(), PassageAnalysisPractice::State{});
  }

  model->start();
  ASSERT_TRUE(held_.provider.waitForRequests(3));
  // The model is destroyed with request 2 still held. The reply released next finds no model, and
  // the wait gives it time to be delivered, so a use of the freed model could show.
  model.reset();
  held_.provider.release(2, R"({"meaning":"late"})");
  QTest::qWait(200);
}

TEST(PassageChunks, FittingChunksStayAndStaleOnesAreLocatedAgain) {
  using Chunk = PassageAnalysis::Chunk;
  // Role and note are the same for all chunks, because only the text and the span, an offset and a
  // length, decide whether a chunk fits.
  const auto chunk = [](std::string text, std::optional<TextSpan> span) {
    return Chunk{.text = std::move(text), .role = PassageAnalysis::Role::subject, .note = "", .span = span};
  };
  const std::string passage = "It rained, so we stayed.";
  // In the passage "It rained" covers 0 to 8 and "we stayed" starts at 14, also 9 long. Both spans
  // cut out exactly their chunk's text, so the chunks come back unchanged.
  const PassageAnalysis fitting{.chunks = {chunk("It rained", TextSpan{0, 9}), chunk("we stayed", TextSpan{14, 9})}};
  EXPECT_EQ(PassageAnalysisPage::passageChunks(fitting, passage), fitting.chunks);
  EXPECT_TRUE(PassageAnalysisPage::passageChunks(PassageAnalysis{}, passage).empty());
  // Three ways not to fit: {13, 9} cuts out " we staye", one character early; no span at all; and
  // {20, 9} would end at 29 in a passage of 24. In each case the text is searched for and found at
  // 14.
  for (const auto& stale : {chunk("we stayed", TextSpan{13, 9}), chunk("we stayed", std::nullopt),
                            chunk("we stayed", TextSpan{20, 9})}) {
    const PassageAnalysis analysis{.chunks = {chunk("It rained", TextSpan{0, 9}), stale}};
    const auto located = PassageAnalysisPage::passageChunks(analysis, passage);
    ASSERT_EQ(located.size(), 2u);
    EXPECT_EQ(located[1].span, (TextSpan{14, 9}));
  }
}

TEST_F(PassageAnalysisPageTest, LookupsTrimTheWordAndTheCloseActionClearsTheTarget) {
  // Only the ends are trimmed: the comma goes, while the apostrophe inside "don't" stays, and
  // curly quotes count as punctuation too. If nothing is left the result is empty, and
  // showLookup() then neither calls the builder nor sets a target.
  EXPECT_EQ(PassageAnalysisPage::lookupWord("word,"), "word");
  EXPECT_EQ(PassageAnalysisPage::lookupWord(" “don't!” \n"), "don't");
  EXPECT_EQ(PassageAnalysisPage::lookupWord(" ,. — "), std::nullopt);

  PassageAnalysisPage* page = open();
  page->showLookup(" ,. ");
  EXPECT_TRUE(looked_.empty());
  EXPECT_EQ(page->lookupTarget(), std::nullopt);
  page->showLookup("word,");
  EXPECT_EQ(looked_, (std::vector<std::string>{"word"}));
  EXPECT_EQ(page->lookupTarget(), "word");
  QPointer<QWidget> sheet(page->lookupSheet());
  ASSERT_FALSE(sheet.isNull());
  EXPECT_TRUE(sheet->isVisible());
  // Runs the action the page gave to the builder. The target is cleared within the call, while the
  // sheet is destroyed later by the event loop, so only the second check has to wait.
  closeLookup_();
  EXPECT_EQ(page->lookupTarget(), std::nullopt);
  EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 2000));

  // A tap on a word of the passage outside every chunk.
  test::tap(page->passageView()->runViews().front());
  EXPECT_EQ(looked_, (std::vector<std::string>{"word", "Although"}));
  // Closes the window itself instead of calling the action, as a user would with the window's own
  // close button. The target must be cleared this way as well.
  page->lookupSheet()->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !page->lookupTarget().has_value(); }, 2000))
      << "dismissed otherwise, the target goes too";
}

TEST_F(PassageAnalysisPageTest, Screenshots) {
  for (const std::string& language : test::kScreenshotLanguages) {
    test::StudyLanguage labels(language);
    // A provider per language, so the request indexes start at 0 again in each pass of the loop.
    test::HeldExplainer held;
    // No lookup builder is given, since nothing is looked up here. The palette is set before the
    // page shows, so that the pictures do not depend on the system's theme.
    const auto page = [&] {
      auto* made = new PassageAnalysisPage(held.explainer(), kPassage, nullptr);
      made->setPalette(test::lightPalette());
      pages_.emplace_back(made);
      made->show();
      return made;
    };
    const std::size_t base = 0;
    PassageAnalysisPage* loading = page();
    ASSERT_TRUE(held.provider.waitForRequests(base + 1));
    test::saveScreenshot(*loading, "study-page-loading-" + language);
    // Closed with request 0 still unanswered. That request keeps its index, which is why the next
    // page's request is number 1.
    loading->close();

    PassageAnalysisPage* failed = page();
    ASSERT_TRUE(held.provider.waitForRequests(2));
    held.provider.release(1, "?");
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::widgetOf<AnalysisFailedRow>(*failed) != nullptr; }, 5000));
    test::saveScreenshot(*failed, "study-page-failed-" + language);
    failed->close();

    PassageAnalysisPage* full = page();
    ASSERT_TRUE(held.provider.waitForRequests(3));
    held.provider.release(2, analysisReply());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded(*full); }, 5000));
    // Called directly instead of tapping the button, whose text differs from one language to the
    // next.
    full->practice()->requestPractice();
    ASSERT_TRUE(held.provider.waitForRequests(4));
    held.provider.release(3, practiceReply({"Though tired, she kept going.", "Even if it snows, we will go."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return full->practice()->state().phase.kind == PracticeKind::loaded; }, 5000));
    full->practice()->toggleReveal(0);
    if (language == "en") {
      EXPECT_NE(pill(*full, QStringLiteral("Hide")), nullptr);
      EXPECT_NE(pill(*full, QStringLiteral("Another Set")), nullptr);
    }
    // Scrolled to the practice section.
    auto* scroll = full->findChild<QScrollArea*>();
    // The key goes through studyText() so that the button is found under its label in the current
    // language. The wait after it keeps the event loop running, so scrolling and painting are done
    // before the picture is taken.
    scroll->ensureWidgetVisible(pill(*full, studyText("再来一组")));
    QTest::qWait(260);
    test::saveScreenshot(*full, "study-page-practice-" + language);
    full->close();
    // The closed pages must be gone before this pass ends, because the explainer they were made
    // with is a local of the loop body and is destroyed there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace mivela
