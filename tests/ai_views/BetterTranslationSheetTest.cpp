// Better translations: the request, the reply decoding, and the sheet
// against a provider on loopback whose replies the test releases: one
// request per sheet, a retry that drops the first reply, one card per
// option, and the replace button. Screenshots with options.

#include "mivela/ai/views/BetterTranslationSheet.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QPointer>

#include "ai_views/HeldProvider.h"
#include "ai_views/StudyViewsTestSupport.h"
#include "mivela/ai/views/AnalysisRows.h"

namespace mivela {
namespace {

using Kind = BetterTranslationModel::Phase::Kind;

// Goes through the JSON library so that a line break inside an option arrives escaped and the
// reply stays valid JSON.
std::string optionsReply(const std::vector<std::string>& options) { return nlohmann::json{{"options", options}}.dump(); }

TEST(BetterTranslationModel, TheRequestCarriesBothTextsUnderTheOptionsGrammar) {
  const auto request = BetterTranslationModel::makeRequest("下雨了", "It rains.");
  EXPECT_EQ(request.user, "中文：下雨了\n现有译文：It rains.");
  EXPECT_EQ(request.maxTokens, 400);
  EXPECT_TRUE(request.system.starts_with("你是英语翻译老师。"));
  EXPECT_TRUE(request.system.ends_with("格式：{\"options\":[\"\",\"\",\"\"]}"));
  EXPECT_EQ(std::count(request.system.begin(), request.system.end(), '\n'), 1);
  // Two line breaks make three lines. The \t and \n in the last rule are each a backslash and a
  // letter, so they do not add to the count.
  EXPECT_EQ(std::count(request.grammar.begin(), request.grammar.end(), '\n'), 2);
  EXPECT_TRUE(request.grammar.starts_with(R"(root ::= "{" ws "\"options\"")"));
  EXPECT_TRUE(request.grammar.ends_with("ws ::= [ \\t\\n]{0,8}"));
}

TEST(BetterTranslationModel, RepliesDecodeToTrimmedOptionsOrNothing) {
  // The reasoning case defeats a plain cut from the first brace to the last, because that cut
  // starts inside the think block and is not valid JSON. In the wrong-type case one number spoils
  // the whole list; the valid "a" is not kept.
  const struct {
    const char* name;
    std::string reply;
    std::optional<std::vector<std::string>> options;
  } cases[] = {
      {"trimmed, blanks dropped", R"({"options":["It's raining.\n", "  ", "Rain's coming down."]})",
       std::vector<std::string>{"It's raining.", "Rain's coming down."}},
      {"five options from a cloud reply", optionsReply({"a", "b", "c", "d", "e"}),
       std::vector<std::string>{"a", "b", "c", "d", "e"}},
      {"a reasoning block holding a brace before the object",
       "<think>maybe {\"options\": ...</think>\nHere: {\"options\":[\"Pouring.\"]}", std::vector<std::string>{"Pouring."}},
      {"no braces", "It is raining.", std::nullopt},
      {"only blank options", R"({"options":[" ", "\n"]})", std::nullopt},
      {"no options key", R"({"choices":["a"]})", std::nullopt},
      {"options of the wrong type", R"({"options":[1, "a"]})", std::nullopt},
      {"braces in the wrong order", "} {", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BetterTranslationModel::decodeOptions(c.reply), c.options) << c.name;
}

class BetterTranslationSheetTest : public ::testing::Test {
 protected:
  BetterTranslationSheetTest() { test::application(); }
  ~BetterTranslationSheetTest() override {
    // Sheets that closed have been deleted already, which leaves their guarded pointer null, and
    // deleting null does nothing. The rest go here, while the explainer and the replacement list
    // they refer to still exist.
    for (auto& sheet : sheets_) delete sheet.data();
    // Deletions that were only posted are carried out now; left to a later event loop, they would
    // run after the members are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The caller gets a plain pointer and the fixture keeps a guarded one, because a closed sheet
  // gets deleted without the test's help. Opening is enough to send the request, so the tests go
  // straight on to wait for it.
  BetterTranslationSheet* open(test::HeldExplainer& held) {
    auto* sheet = new BetterTranslationSheet(held.explainer(), "下雨了", "It rains.",
                                             [this](const std::string& option) { replaced_.push_back(option); });
    sheet->setPalette(test::lightPalette());
    sheets_.emplace_back(sheet);
    sheet->show();
    return sheet;
  }

  test::StudyLanguage language_{"de"};
  test::HeldExplainer held_;
  std::vector<QPointer<BetterTranslationSheet>> sheets_;
  std::vector<std::string> replaced_;
};

TEST_F(BetterTranslationSheetTest, OneRequestARetryDropsTheFirstReplyAndReplaceHandsTheOption) {
  BetterTranslationSheet* sheet = open(held_);
  ASSERT_TRUE(held_.provider.waitForRequests(1));
  EXPECT_EQ(held_.provider.userText(0), "中文：下雨了\n现有译文：It rains.");
  EXPECT_EQ(sheet->width(), 520);
  EXPECT_GE(sheet->height(), 360);
  EXPECT_LE(sheet->height(), 640);
  sheet->hide();
  sheet->show();
  // Gives an unwanted second request time to arrive; without the wait the count could still read 1
  // while one was on its way.
  QTest::qWait(100);
  EXPECT_EQ(held_.provider.requests(), 1u) << "showing it again sends nothing";
  EXPECT_EQ(sheet->retryButton()->accessibleName(), QStringLiteral("重新生成"));

  test::tap(sheet->retryButton());
  EXPECT_EQ(sheet->model()->phase().kind, Kind::loading);
  ASSERT_TRUE(held_.provider.waitForRequests(2));
  // Replies are matched by arrival order, so index 0 answers the request from before the retry
  // although request 1 is already waiting.
  held_.provider.release(0, optionsReply({"first"}));
  QTest::qWait(200);
  EXPECT_EQ(sheet->model()->phase().kind, Kind::loading) << "the first reply is ignored";

  held_.provider.release(1, optionsReply({"One.", "Two.\n", "Three.", "Four.", "Five."}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model()->phase().kind == Kind::loaded; }, 5000));
  QTest::qWait(50);
  const auto buttons = sheet->replaceButtons();
  ASSERT_EQ(buttons.size(), 5u) << "one card per option";
  // The sheet is deleted once the tap has taken effect, so the wait below needs a pointer that
  // turns null with it.
  QPointer<BetterTranslationSheet> closing(sheet);
  test::tap(buttons[1]);
  EXPECT_EQ(replaced_, (std::vector<std::string>{"Two."})) << "exactly the second card's trimmed text";
  EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 2000)) << "and the sheet closes";
}

TEST_F(BetterTranslationSheetTest, AnUnusableReplyFailsWithTheMessageAndRetryAsksAgain) {
  BetterTranslationSheet* sheet = open(held_);
  ASSERT_TRUE(held_.provider.waitForRequests(1));
  // The only option is blank, so decoding drops it and, with nothing left, yields no options at
  // all. That has to end in the failed row rather than in an empty list of cards.
  held_.provider.release(0, R"({"options":[" "]})");
  ASSERT_TRUE(QTest::qWaitFor([&] { return test::widgetOf<AnalysisFailedRow>(*sheet) != nullptr; }, 5000));
  auto* failed = test::widgetOf<AnalysisFailedRow>(*sheet);
  EXPECT_EQ(failed->message(), QStringLiteral("大模型返回的内容看不懂"));
  EXPECT_EQ(sheet->model()->phase().message, "大模型返回的内容看不懂");
  QCoreApplication::processEvents();
  test::tap(failed->retryButton());
  EXPECT_EQ(sheet->model()->phase().kind, Kind::loading);
  EXPECT_TRUE(held_.provider.waitForRequests(2));

  // Closing while the request runs: the late reply finds nothing.
  QPointer<BetterTranslationSheet> closing(sheet);
  sheet->close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 2000));
  // Index 1 is the retry's request, still held by the provider when the sheet went away. Its reply
  // is a usable one, so an empty list afterwards shows that the replacement callback was not
  // reached.
  held_.provider.release(1, optionsReply({"late"}));
  QTest::qWait(200);
  EXPECT_TRUE(replaced_.empty());
}

TEST_F(BetterTranslationSheetTest, Screenshots) {
  for (const std::string& language : test::kScreenshotLanguages) {
    test::StudyLanguage labels(language);
    // A fresh provider for each language makes the sheet's request number 0 again.
    test::HeldExplainer held;
    BetterTranslationSheet* sheet = open(held);
    ASSERT_TRUE(held.provider.waitForRequests(1));
    held.provider.release(0, optionsReply({"It's raining.", "It's pouring outside.", "Looks like rain's coming down."}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model()->phase().kind == Kind::loaded; }, 5000));
    QTest::qWait(260);
    if (language == "en") {
      EXPECT_EQ(sheet->replaceButtons().front()->text(), QStringLiteral("Replace"));
    }
    test::saveScreenshot(*sheet, "study-better-translation-" + language);
    sheet->close();
    // This round's provider and explainer are locals, so the closed sheet has to be deleted before
    // they go out of scope; the fixture's destructor would come too late.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace mivela
