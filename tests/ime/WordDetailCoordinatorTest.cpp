// The word-detail coordinator over a real fixture lexicon and a real AI
// expression manager that asks a chat server on 127.0.0.1.

#include "mivela/ime/WordDetailCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>

#include "mivela/ai/AIExpressionManager.h"
#include "mivela/ai/AIExpressionReply.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Kind = AIExpressionState::Kind;

// Runs the word-detail coordinator with its collaborators wired up in one process: a temporary
// lexicon database, a defaults store and an AI expression manager that talks HTTP to a loopback
// server. A test calls the coordinator, whose callbacks append what they receive to vectors in the
// fixture. Results from the database and the server arrive through main_, so a test has to pump
// that queue before it compares the vectors. Effects on storage are checked separately, by SQL on
// the same database. The AI settings are read from config_ through a lambda, so a test switches AI
// on by assigning that field before the call.
class WordDetailCoordinatorTest : public ::testing::Test {
 protected:
  WordDetailCoordinatorTest() {
    main_.bindToCurrentThread();
    // The handler stands in for a chat service: the first message carries the prompt, which is
    // kept for comparison, and the second carries the text to answer.
    server_.server().Post("/chat", [this](const httplib::Request& request, httplib::Response& response) {
      const auto body = nlohmann::json::parse(request.body);
      const std::string text = body["messages"][1]["content"];
      {
        // Handlers run on the HTTP server's own threads, so the push needs the lock. The scope
        // ends before the sleep below, so a slow request does not block another one here.
        std::lock_guard lock(mutex_);
        prompts_.push_back(body["messages"][0]["content"]);
      }
      // Holds back this one text long enough for a test to start a second request while the first
      // is still open.
      if (text == "slow") std::this_thread::sleep_for(400ms);
      // The content is a numbered list in one string: "hello" gives "1. hello one" and "2. hello
      // two", which the tests expect back as two records without the numbers.
      response.set_content(
          nlohmann::json{{"choices", {{{"message", {{"content", "1. " + text + " one\n2. " + text + " two"}}}}}}}.dump(),
          "application/json");
    });
    server_.start();
    repository_.openDatabase(false);
    coordinator_->onWordDetailDataReady = [this](const LearningRecord& record) { english_.push_back(record); };
    coordinator_->onChineseWordDetailDataReady = [this](const std::vector<LearningRecord>& records) {
      chinese_.push_back(records);
    };
    coordinator_->onWordDeleted = [this] { events_.push_back("english deleted"); };
    coordinator_->onChineseWordDeleted = [this] { events_.push_back("chinese deleted"); };
    coordinator_->onAIStateChanged = [this](const AIExpressionState& state) { states_.push_back(state); };
  }
  // The server has to stop before the members go: mutex_ and prompts_ are declared after server_
  // and so are destroyed before it, while the handler uses both.
  ~WordDetailCoordinatorTest() override { server_.stop(); }

  // Reads column n of the first row, so each query must name its value "AS n". No row, or no
  // integer in it, gives -1, which keeps a missing row apart from a count of 0.
  std::int64_t rows(const std::string& sql) {
    const auto result = lexicon_.database().query(sql, {});
    return result.empty() ? -1 : result.front().integer("n").value_or(-1);
  }
  // Pumps the main queue until `done` holds (the database queue's results
  // arrive through it).
  void settle(const std::function<bool()>& done) { EXPECT_TRUE(main_.pumpUntil(done, 5s)); }
  // For what must not happen: gives the queues a moment.
  void linger() { main_.pumpUntil([] { return false; }, 100ms); }
  std::vector<Kind> kinds() const {
    std::vector<Kind> result;
    for (const auto& state : states_) result.push_back(state.kind);
    return result;
  }
  // Text and id are set independently, so a test can pair a word with the row id of a different
  // word, or with no id.
  static Candidate candidate(const std::string& text, std::optional<std::int64_t> id) {
    Candidate result;
    result.text = text;
    result.id = id;
    return result;
  }

  // Declared first and therefore destroyed last: the lexicon and the defaults keep their files in
  // this directory.
  test::TempDir dir_;
  test::LexiconFixture lexicon_{dir_ / "keyboard.db"};
  // The path callback ignores its argument and returns the fixture's file, so the repository and
  // the SQL checks see the same database. lexicon_ must be declared earlier because its path is
  // copied here.
  PinyinRepository repository_{PinyinRepositoryOptions{
      .databasePath = [path = lexicon_.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
      .connectInBackground = false,
  }};
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  // The HTTP client, the expression manager and the coordinator hold pointers to this queue, so it
  // is declared ahead of them and outlives them.
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  // Starts out empty, which the tests treat as AI not being set up. It is copied at each
  // loadConfig call, so changes apply to later requests.
  AICustomConfig config_{};
  AIExpressionManager expressions_{{.sharedDefaults = defaults_,
                                    .httpClient = &http_,
                                    .mainQueue = &main_,
                                    .localModel = LocalLLMManager::create(
                                        {.sharedDefaults = defaults_, .modelDirectory = {}, .mainQueue = &main_})}};
  std::shared_ptr<WordDetailCoordinator> coordinator_ = WordDetailCoordinator::create({
      .repository = &repository_,
      .sharedDefaults = defaults_,
      .loadConfig = [this] { return config_; },
      .expressions = &expressions_,
      .mainQueue = &main_,
  });
  std::mutex mutex_;
  std::vector<std::string> prompts_;
  std::vector<LearningRecord> english_;
  // One entry per look-up; a look-up without matches adds an empty inner vector, so it can be told
  // from one that has not answered.
  std::vector<std::vector<LearningRecord>> chinese_;
  std::vector<std::string> events_;
  std::vector<AIExpressionState> states_;
};

TEST_F(WordDetailCoordinatorTest, EnglishRecordComesFromTheCandidatesRowOnlyForTheSameWord) {
  const std::int64_t apple = lexicon_.addEnglish({.word = "Apple", .meaning = "苹果", .frequency = 10});
  const std::int64_t apples = lexicon_.addEnglish({.word = "apples", .meaning = "苹果（复数）", .frequency = 5});
  lexicon_.addLearning({.enId = apple, .count = 3});

  // Same word in another letter case: the row's record, viewed by that id.
  coordinator_->showDetail(candidate("apple", apple), "apple");
  settle([&] { return english_.size() == 1; });
  ASSERT_EQ(english_.size(), 1u);
  EXPECT_EQ(english_[0].englishWord, "Apple");
  EXPECT_EQ(english_[0].count, 3);
  EXPECT_EQ(coordinator_->currentViewingEnId(), apple);
  EXPECT_FALSE(coordinator_->currentViewingIsSub());

  // The candidate's row holds the plural: the word's own row answers.
  coordinator_->showDetail(candidate("apple", apples), "apple");
  settle([&] { return english_.size() == 2; });
  ASSERT_EQ(english_.size(), 2u);
  EXPECT_EQ(english_[1].englishWord, "Apple");
  // The viewed id follows the row that answered, not the id that was passed in: apples went in,
  // apple comes out.
  EXPECT_EQ(coordinator_->currentViewingEnId(), apple);

  // A rare word of the sub-entry table, viewed and deleted there.
  lexicon_.addSubEnglish(77, "zyzzyva");
  coordinator_->showDetail(candidate("zyzzyva", 77), "zyzzyva");
  settle([&] { return english_.size() == 3; });
  ASSERT_EQ(english_.size(), 3u);
  EXPECT_EQ(english_[2].categoryType, "生僻词");
  EXPECT_TRUE(coordinator_->currentViewingIsSub());
  // Takes no argument: it acts on the word last shown, so the showDetail() call above decides what
  // is deleted.
  coordinator_->deleteEnglishWord();
  settle([&] { return !events_.empty(); });
  EXPECT_EQ(events_, std::vector<std::string>{"english deleted"});
  EXPECT_EQ(rows("SELECT count(*) AS n FROM sub_english_table"), 0);
  EXPECT_EQ(rows("SELECT count(*) AS n FROM english_table"), 2) << "the English words stay";
}

TEST_F(WordDetailCoordinatorTest, UnknownEnglishWordGetsThePlaceholderAndCannotBeDeleted) {
  coordinator_->showDetail(candidate("qwertyish", std::nullopt), "qwertyish");
  settle([&] { return !english_.empty(); });
  ASSERT_EQ(english_.size(), 1u);
  EXPECT_EQ(english_[0], WordDetailCoordinator::placeholderRecord("qwertyish"));
  EXPECT_EQ(english_[0].categoryType, "苹果翻译");
  EXPECT_FALSE(coordinator_->currentViewingEnId());
  coordinator_->deleteEnglishWord();
  // There is no event to wait for, so the queues run for a fixed time and the list must still be
  // empty.
  linger();
  EXPECT_TRUE(events_.empty());
  // No AI set up: an automatic request reports none.
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::none});
}

TEST_F(WordDetailCoordinatorTest, ChineseLookUpShowsTenOfManyAndDeletesByIdTextOrAtOnce) {
  for (int i = 0; i < 37; ++i) {
    // Frequencies fall from 100 for word0 to 64 for word36, so word0 is expected at the front of
    // the ten records.
    lexicon_.addEnglish({.word = "word" + std::to_string(i), .meaning = "测试词", .frequency = 100 - i});
  }
  const std::int64_t cn = lexicon_.addChinese({.word = "测试", .pinyin = "ce shi", .frequency = 10});
  coordinator_->showDetail(candidate("测试", cn), "测试");
  // Asked without waiting for the first look-up. Both answers are still delivered, in order,
  // unlike AI requests, where a new detail cancels the running one.
  coordinator_->showDetail(candidate("没有", std::nullopt), "没有");
  settle([&] { return chinese_.size() == 2; });
  ASSERT_EQ(chinese_.size(), 2u);
  ASSERT_EQ(chinese_[0].size(), 10u);
  EXPECT_EQ(chinese_[0].front().englishWord, "word0");
  EXPECT_TRUE(chinese_[1].empty());

  // Viewed without an id: deleted by its text, reported whatever happened.
  const std::int64_t byText = lexicon_.addChinese({.word = "没有", .pinyin = "mei you", .frequency = 5});
  coordinator_->deleteChineseWord();
  settle([&] { return events_.size() == 1; });
  EXPECT_EQ(rows("SELECT count(*) AS n FROM chinese_table WHERE id = " + std::to_string(byText)), 0);
  EXPECT_EQ(events_, std::vector<std::string>{"chinese deleted"});

  // An id below 1 stores nothing: reported at once, before any queue runs.
  coordinator_->showDetail(candidate("预测", 0), "预测");
  coordinator_->deleteChineseWord();
  EXPECT_EQ(events_.size(), 2u);

  // By id.
  coordinator_->showDetail(candidate("测试", cn), "测试");
  coordinator_->deleteChineseWord();
  settle([&] { return events_.size() == 3; });
  EXPECT_EQ(rows("SELECT count(*) AS n FROM chinese_table WHERE id = " + std::to_string(cn)), 0);

  // Without an id and without a text nothing happens.
  coordinator_->showDetail(candidate("", std::nullopt), "");
  coordinator_->deleteChineseWord();
  linger();
  EXPECT_EQ(events_.size(), 3u);
}

TEST_F(WordDetailCoordinatorTest, AIExpressionsAskTheTargetLanguageAndANewDetailCancelsTheOld) {
  config_ = {.endpoint = server_.url("/chat"), .apiKey = "k", .model = "m", .systemPrompt = "", .outputCount = 3};
  // Absent and "auto" ask for English; a stored code is asked as it stands.
  const std::string polish = AIExpressionManager::buildPrompt(true, "en");
  // The absent case has to come first: nothing removes the key once a later round has stored it.
  for (const auto& stored : std::vector<std::optional<std::string>>{std::nullopt, "auto", "ja"}) {
    if (stored) {
      ASSERT_TRUE(defaults_->set(WordDetailCoordinator::kTargetLanguageKey, PropertyValue(*stored)));
    }
    coordinator_->requestAIExpression("hello", true, false);
    // Each request reports two states, loading and then the result; clearing the list at the end
    // of a round makes the count start at zero again.
    ASSERT_TRUE(main_.pumpUntil([&] { return states_.size() >= 2; }, 5s));
    EXPECT_EQ(states_.back(), AIExpressionState::ready({ai_expression_reply::record("hello one"), ai_expression_reply::record("hello two")}));
    states_.clear();
  }
  ASSERT_EQ(prompts_.size(), 3u);
  EXPECT_EQ(prompts_[0], polish);
  EXPECT_EQ(prompts_[1], polish);
  EXPECT_EQ(prompts_[2], AIExpressionManager::buildPrompt(true, "ja"));

  // A second detail while the first request runs: the first is cancelled
  // and only the second answers.
  coordinator_->showDetail(candidate("slow", std::nullopt), "slow");
  // Taken before the second detail is shown, so the test keeps hold of the first request's task.
  const auto first = coordinator_->aiExpressionTask();
  coordinator_->showDetail(candidate("fast", std::nullopt), "fast");
  EXPECT_TRUE(first->isCancelled());
  // Pumps for the full 700 ms, longer than the 400 ms delay of "slow", so a late answer to the
  // cancelled request would appear in states_.
  main_.pumpUntil([] { return false; }, 700ms);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::loading, Kind::loading, Kind::ready}));
  EXPECT_EQ(states_.back().expressions.front().englishWord, "fast one");
}

TEST_F(WordDetailCoordinatorTest, WithoutAIExplicitRequestsFailAndEmptyTextIsNone) {
  coordinator_->requestAIExpression("hello", true, true);
  coordinator_->requestAIExpression("hello", true, false);
  config_.apiKey = "k";
  // The key is set first, so that the empty text alone accounts for the result; even an explicit
  // request then reports none rather than failed.
  coordinator_->requestAIExpression("", true, true);
  // Nothing has been pumped so far: these three states are reported during the calls themselves.
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::failed, Kind::none, Kind::none}));
  // A key with an endpoint that is no URL: loading, then failed.
  states_.clear();
  config_.endpoint = "appleai";
  coordinator_->requestAIExpression("hello", true, true);
  main_.pump();
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::loading, Kind::failed}));
}

TEST_F(WordDetailCoordinatorTest, SaveWordInsertsCountsAndMarksTheFavourite) {
  coordinator_->saveWord("学习", true);
  // Saving again without the favourite flag must raise the count to 2 on the same row and leave
  // the earlier favourite mark in place.
  coordinator_->saveWord("学习", false);
  coordinator_->saveWord("study", true);
  // Waits only for the last of the three saves; the checks below rely on the two earlier ones
  // being finished by then.
  settle([&] {
    return rows("SELECT count(*) AS n FROM learning_table l JOIN english_table e ON e.id = l.en_id "
                "WHERE e.word = 'study' AND l.favorite = 1") == 1;
  });
  EXPECT_EQ(rows("SELECT count(*) AS n FROM chinese_table WHERE word = '学习'"), 1);
  EXPECT_EQ(rows("SELECT l.count AS n FROM learning_table l JOIN chinese_table c ON c.id = l.cn_id "
                 "WHERE c.word = '学习'"),
            2);
  EXPECT_EQ(rows("SELECT l.favorite AS n FROM learning_table l JOIN chinese_table c ON c.id = l.cn_id "
                 "WHERE c.word = '学习'"),
            1);
  // The fixture never added "study", so this row was created by the save, with type 'api'.
  EXPECT_EQ(rows("SELECT l.favorite AS n FROM learning_table l JOIN english_table e ON e.id = l.en_id "
                 "WHERE e.word = 'study' AND e.type = 'api'"),
            1);
}

}  // namespace
}  // namespace mivela
