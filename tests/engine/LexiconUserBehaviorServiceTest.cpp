// Learning from commits over a real repository on a fixture database: the
// phrase of a composition, user bigrams after the context, learning records,
// translations committed in place of a candidate, and a learnt word ranking
// first on the next identical input through the whole composition model.

#include "LexiconUserBehaviorService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KeyViewModelTestSupport.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Records the words it is asked to translate for the learning records; the
// learning queue calls it.
class LearningTranslationService final : public TranslationIntegrationService {
 public:
  void translateCandidates(const std::vector<Candidate>&) override {}
  void loadLanguageSettings() override {}
  // The learning queue's thread writes here while the test thread reads words(), so both take the
  // mutex. The repository and the runner are ignored: no translation is ever written back, and a
  // learning record made without an English partner keeps its null en_id.
  void translateForLearningRecord(const std::string& word, PinyinRepository&, LearningQueueRunner) override {
    std::lock_guard guard(mutex_);
    words_.push_back(word);
  }
  // Gives a copy made under the lock. It does not wait for the learning queue, so read it after
  // rows(), count() or unigramCount(), which drain that queue first.
  std::vector<std::string> words() const {
    std::lock_guard guard(mutex_);
    return words_;
  }

 protected:
  void resetPendingWork() override {}

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> words_;
};

// Opens the fixture's file in place, whatever the flag passed to the path callback. Output mode
// and preferred languages are pinned so that results do not depend on the machine's settings, and
// the connection is not left to the background, so a test can use the repository straight after
// building it.
PinyinRepositoryOptions fixtureOptions(const std::string& path) {
  return PinyinRepositoryOptions{
      .databasePath = [path](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
      .connectInBackground = false,
  };
}

// Gives each test a fresh database with four known words and a service that learns into it. Tests
// act through the service and then look at the tables directly, through the helpers below.
class LexiconUserBehaviorServiceTest : public ::testing::Test {
 protected:
  LexiconUserBehaviorServiceTest() {
    // The row ids are kept because candidates handed to the service carry them, and the learning
    // records are compared with them.
    ni = fixture.addChinese({.word = "你", .pinyin = "ni", .frequency = 900});
    hao = fixture.addChinese({.word = "好", .pinyin = "hao", .frequency = 800});
    ma = fixture.addChinese({.word = "吗", .pinyin = "ma", .frequency = 700});
    nihao = fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 600});
    repository = std::make_unique<PinyinRepository>(fixtureOptions(fixture.path()));
    service = LexiconUserBehaviorService::create(*repository);
    service->setSelectionFrequencyEnabled(true);
    service->setSelectionRecordEnabled(true);
  }

  Candidate word(std::int64_t id, std::string text, std::string pinyin) const {
    return Candidate{.id = id, .text = std::move(text), .pinyin = std::move(pinyin)};
  }

  // Rows of a statement after the queued learning has run.
  std::vector<DatabaseRow> rows(const std::string& sql, const DatabaseParameters& parameters = {}) {
    // Learning runs on a queue, so a query made at once could miss it. The other table helpers all
    // go through here and get the same wait.
    service->waitUntilIdle();
    return fixture.database().query(sql, parameters);
  }
  std::vector<std::pair<std::string, std::string>> bigrams() {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& row : rows("SELECT prev, word FROM user_bigram ORDER BY prev, word")) {
      pairs.emplace_back(*row.text("prev"), *row.text("word"));
    }
    return pairs;
  }
  // Empty means that the word has no row at all, which differs from a row with a count of zero:
  // EXPECT_FALSE on the result passes only without a row.
  std::optional<double> unigramCount(const std::string& text) {
    const auto found = rows("SELECT count FROM user_unigram WHERE word = ?", {text});
    if (found.empty()) return std::nullopt;
    return found.front().real("count");
  }
  // The statement must name its value n and give at least one row, as count(*) without grouping
  // does. A null or non-integer value becomes -1, which no real count can equal.
  std::int64_t count(const std::string& sql, const DatabaseParameters& parameters = {}) {
    return rows(sql, parameters).front().integer("n").value_or(-1);
  }

  // The order of these members matters, since they are destroyed from the last to the first: the
  // service goes before the repository it was given by reference, and the fixture goes before the
  // folder that holds its file.
  test::TempDir dir;
  test::LexiconFixture fixture{dir / "keyboard.db"};
  std::int64_t ni = 0, hao = 0, ma = 0, nihao = 0;
  std::unique_ptr<PinyinRepository> repository;
  std::shared_ptr<LearningTranslationService> translation = std::make_shared<LearningTranslationService>();
  std::shared_ptr<LexiconUserBehaviorService> service;
};

TEST_F(LexiconUserBehaviorServiceTest, ACommittedWordIsLearntOnceAsThePhraseOfItsComposition) {
  service->appendSessionCandidate(word(nihao, "你好", "ni hao"), translation);
  service->updateSelectionFrequency();
  // This is checked before anything waits for the queue, so the session must already be empty when
  // updateSelectionFrequency() returns. That is why the second call adds nothing and the count
  // below is 1.0, not 2.0.
  EXPECT_THAT(service->sessionCandidates(), IsEmpty());
  service->updateSelectionFrequency();  // nothing left to learn

  EXPECT_EQ(unigramCount("你好"), 1.0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM chinese_table WHERE word = '你好'"), 1) << "found, not added again";
  const auto learning = rows("SELECT cn_id, en_id, count FROM learning_table");
  ASSERT_EQ(learning.size(), 1u);
  EXPECT_EQ(learning[0].integer("cn_id"), nihao);
  EXPECT_TRUE(learning[0].find("en_id")->isNull());
  EXPECT_EQ(learning[0].integer("count"), 1);
  EXPECT_THAT(translation->words(), ElementsAre("你好")) << "no English partner yet: a translation is asked for";
}

// The fixture has 你, 好, 吗 and 你好 but not 你好吗. The session's texts are joined without a gap and
// their pinyin with spaces, so ni, hao and ma give one new row with "ni hao ma", one unigram and
// one learning record.
TEST_F(LexiconUserBehaviorServiceTest, ThreeLockedCharactersAreLearntAsOneNewPhrase) {
  service->appendSessionCandidate(word(ni, "你", "ni"), translation);
  service->appendSessionCandidate(word(hao, "好", "hao"), translation);
  service->appendSessionCandidate(word(ma, "吗", "ma"), translation);
  ASSERT_EQ(service->sessionCandidates().size(), 3u);
  service->updateSelectionFrequency();

  const auto added = rows("SELECT id, pinyin, pinyin_abbr FROM chinese_table WHERE word = '你好吗'");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].text("pinyin"), "ni hao ma");
  EXPECT_EQ(unigramCount("你好吗"), 1.0);
  EXPECT_FALSE(unigramCount("你")) << "the locked words are learnt only as the phrase";
  EXPECT_EQ(count("SELECT count(*) AS n FROM learning_table"), 1);
}

// The keys are the last two and the last three characters of the context. A context of exactly two
// characters, such as 北京, gives one key and so one row.
TEST_F(LexiconUserBehaviorServiceTest, ContextKeysOfTwoAndThreeCharacters) {
  service->learnContext("北京", "天安门");
  EXPECT_THAT(bigrams(), ElementsAre(Pair("北京", "天安门")));

  // Four characters give the keys 北京 and 爱北京, never the whole 我爱北京. With the row from the first
  // call that makes three pairs.
  service->learnContext("我爱北京", "广场");
  EXPECT_THAT(bigrams(), UnorderedElementsAre(Pair("北京", "天安门"), Pair("北京", "广场"), Pair("爱北京", "广场")));
  const auto counted = rows("SELECT count FROM user_bigram WHERE prev = '北京' AND word = '广场'");
  EXPECT_EQ(counted.front().real("count"), 1.0);
  // The two-character key of 去北京 is 北京 again, so the existing row for 广场 goes from 1.0 to 2.0
  // although the longer contexts differ.
  service->learnContext("去北京", "广场");
  EXPECT_EQ(rows("SELECT count FROM user_bigram WHERE prev = '北京' AND word = '广场'").front().real("count"),
            2.0);
}

// The first five calls each break one condition, and a single check after them shows that none
// left a row. The last call sits on the upper limit for the word's length and must be stored.
TEST_F(LexiconUserBehaviorServiceTest, LatinLongOrContextlessWordsWriteNoContext) {
  service->learnContext("北京", "ok");      // a Latin word
  service->learnContext("北京", "好a");     // a Latin letter inside
  service->learnContext("北京", "一二三四五六");  // six characters
  service->learnContext("京", "好");        // one character of context
  service->learnContext("北京", "");
  EXPECT_THAT(bigrams(), IsEmpty());

  // The frequency switch governs context learning too. The rows are read, and the queue thereby
  // drained, before the switch goes back on, so work queued by this call cannot run with it on.
  service->setSelectionFrequencyEnabled(false);
  service->learnContext("北京", "好");
  EXPECT_THAT(bigrams(), IsEmpty());
  service->setSelectionFrequencyEnabled(true);
  service->learnContext("北京", "一二三四五");  // five is the most
  EXPECT_THAT(bigrams(), ElementsAre(Pair("北京", "一二三四五")));
}

// The first argument is the text that was committed and the candidate is what it stood in for.
// Here hello replaces 你好, so one selection touches the English word, the mapping between the two
// and the learning record.
TEST_F(LexiconUserBehaviorServiceTest, ACommittedTranslationIsMappedToItsCandidate) {
  service->recordSelection("hello", word(nihao, "你好", "ni hao"), translation);
  const auto english = rows("SELECT id, frequency, type FROM english_table WHERE word = 'hello'");
  ASSERT_EQ(english.size(), 1u);
  // The service itself adds the English row, so its id is known only now. The size check above
  // must stay fatal, because this line reads the first row.
  const auto helloId = *english[0].integer("id");
  EXPECT_EQ(english[0].integer("frequency"), 10001) << "added with 1, raised by 10000";
  EXPECT_EQ(english[0].text("type"), "api");
  EXPECT_EQ(count("SELECT count(*) AS n FROM cn_en_mapping WHERE cn_id = ? AND en_id = ?", {nihao, helloId}), 1);
  const auto learning = rows("SELECT cn_id, en_id FROM learning_table");
  ASSERT_EQ(learning.size(), 1u);
  EXPECT_EQ(learning[0].integer("cn_id"), nihao);
  EXPECT_EQ(learning[0].integer("en_id"), helloId);
  EXPECT_THAT(translation->words(), IsEmpty()) << "the pair is known: nothing to translate";

  // The English word learnt by itself has its partner now.
  service->recordSelection("hello", Candidate{.id = helloId, .text = "hello", .pinyin = "hello", .isEnglish = true},
                           translation);
  // The second selection passes the English word as its own candidate. Its frequency goes from
  // 10001 to 20001, and the mapping from the first selection leads back to 你好, so the same
  // learning row is counted up to 2 and no new one is needed.
  EXPECT_EQ(rows("SELECT frequency FROM english_table WHERE id = ?", {helloId}).front().integer("frequency"), 20001);
  EXPECT_EQ(rows("SELECT count FROM learning_table WHERE cn_id = ? AND en_id = ?", {nihao, helloId})
                .front()
                .integer("count"),
            2);
  EXPECT_THAT(translation->words(), IsEmpty());
}

// The record switch covers both learning_table and cn_en_mapping. Unigram counts and English
// frequencies depend on the other switch, which stays on here.
TEST_F(LexiconUserBehaviorServiceTest, WithoutRecordsFrequenciesStillChange) {
  service->setSelectionRecordEnabled(false);
  service->appendSessionCandidate(word(hao, "好", "hao"), translation);
  service->updateSelectionFrequency();
  service->recordSelection("good", word(hao, "好", "hao"), translation);
  EXPECT_EQ(unigramCount("好"), 1.0);
  EXPECT_EQ(rows("SELECT frequency FROM english_table WHERE word = 'good'").front().integer("frequency"), 10001);
  EXPECT_EQ(count("SELECT count(*) AS n FROM learning_table"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM cn_en_mapping"), 0);
  EXPECT_THAT(translation->words(), IsEmpty());
}

// These candidates have no id and carry "emoji" or "symbols" in place of pinyin. They are turned
// away when appended, not when learnt, so the session stays empty. For a direct selection the
// committed text counts for nothing either: smile gets no English row.
TEST_F(LexiconUserBehaviorServiceTest, EmojiAndSymbolsAreNeverLearnt) {
  service->appendSessionCandidate(Candidate{.text = "😀", .pinyin = "emoji"}, translation);
  service->appendSessionCandidate(Candidate{.text = "→", .pinyin = "symbols"}, translation);
  EXPECT_THAT(service->sessionCandidates(), IsEmpty());
  service->recordSelection("smile", Candidate{.text = "😀", .pinyin = "emoji"}, translation);
  service->updateSelectionFrequency();
  EXPECT_EQ(count("SELECT count(*) AS n FROM user_unigram"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM english_table"), 0);
  EXPECT_EQ(count("SELECT count(*) AS n FROM learning_table"), 0);
}

// The repository has no fixture behind it and the candidate brings no id, so no target row can be
// found. The service must print one line and carry on, even with a null translation service.
TEST(LexiconUserBehaviorServiceWithoutDatabaseTest, AWordWithoutIdIsReportedAndSkipped) {
  PinyinRepository repository(PinyinRepositoryOptions{.connectInBackground = false});
  const auto service = LexiconUserBehaviorService::create(repository);
  service->setSelectionFrequencyEnabled(true);
  service->setSelectionRecordEnabled(true);
  ::testing::internal::CaptureStdout();
  service->recordSelection("好", Candidate{.text = "好", .pinyin = "hao"}, nullptr);
  // The message may come from the learning queue, so the wait must precede the end of the capture.
  // The comparison is exact: any further output would fail it.
  service->waitUntilIdle();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "⚠️ [UserBehavior] 目标 ID 获取失败\n");
}

// Being ASCII is not enough: the plus sign is refused while quotes, brackets, a hyphen, tabs and
// line breaks pass. One character outside the set, such as é, makes the whole text fail, and so
// does an empty text.
TEST(IsEnglishTextTest, AsciiWordsDigitsAndSentencePunctuation) {
  EXPECT_TRUE(isEnglishText("Hello, world!"));
  EXPECT_TRUE(isEnglishText("iPhone 15"));
  EXPECT_TRUE(isEnglishText("don't (really)?"));
  EXPECT_TRUE(isEnglishText("two\nlines\t-"));
  EXPECT_FALSE(isEnglishText(""));
  EXPECT_FALSE(isEnglishText("hello 你好"));
  EXPECT_FALSE(isEnglishText("café"));
  EXPECT_FALSE(isEnglishText("a+b"));
}

// The whole road: typing, choosing the second candidate, learning on the
// learning queue, and typing the same letters again.
TEST(LearningEndToEndTest, TheLearntWordRanksHigherOnTheNextIdenticalInput) {
  test::TempDir dir;
  test::LexiconFixture fixture(dir / "keyboard.db");
  // Three words share one reading, with frequencies far enough apart to fix the first order. 是 has
  // 18 times the frequency of 使 (9000 to 500), so only learning can turn them round.
  fixture.addChinese({.word = "是", .pinyin = "shi", .frequency = 9000});
  fixture.addChinese({.word = "使", .pinyin = "shi", .frequency = 500});
  fixture.addChinese({.word = "时", .pinyin = "shi", .frequency = 400});
  PinyinRepository repository(fixtureOptions(fixture.path()));

  auto clock = std::make_shared<ManualClock>();
  MainQueue mainQueue(clock);
  // Tasks for the main queue run on this thread, and only when the test pumps it.
  mainQueue.bindToCurrentThread();
  const auto defaults = UserDefaults::inMemory();
  const auto syllables =
      std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({"shi", "si", "hi", "ni", "hao"}));
  const auto queries = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
      .repository = &repository,
      .segmenter = PinyinSegmentValidator::create(syllables, nullptr, nullptr, nullptr),
      .syllables = syllables,
      .defaults = defaults,
      .runInBackground = [](std::function<void()> work) { work(); },
  });
  // Neither switch is set by hand here, unlike in the fixture above, yet a learnt row is expected
  // further down.
  const auto behavior = LexiconUserBehaviorService::create(repository);
  auto model = KeyViewModel::create(KeyViewModelServices{
      .defaults = defaults,
      .mainQueue = &mainQueue,
      .queryService = queries,
      .userBehaviorService = behavior,
  });
  model->setInputMode(InputMode::chinese);
  // Work moves back and forth: a finished query may post to the main queue, and a main task may
  // start another query. The loop ends when a pump finds nothing to run, and the limit of 50
  // rounds turns endless traffic into a failure instead of a hang.
  const auto settle = [&] {
    for (int round = 0; round < 50; ++round) {
      // The empty block serves as a barrier: once it has run, the query work queued ahead of it is
      // done.
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
    // FAIL returns from this lambda only, so the test body goes on after it.
    FAIL() << "the queues did not settle";
  };
  std::vector<std::string> output;
  model->onTextOutput = [&](const std::string& text) { output.push_back(text); };

  const auto typeShi = [&] {
    for (const char* letter : {"s", "h", "i"}) model->appendInput(letter);
    settle();
    return test::textsOf(model->displayedCandidates());
  };
  const auto first = typeShi();
  ASSERT_GE(first.size(), 3u);
  ASSERT_EQ(first[0], "是");
  ASSERT_EQ(first[1], "使");

  // The index counts from zero, so 1 picks 使, as the check on first[1] made certain.
  model->selectCandidate(1, std::nullopt);
  settle();
  ASSERT_THAT(output, ElementsAre("使"));
  // settle() covers the query and main queues but not the learning queue. Without this wait the
  // second typing could search before the unigram row is written.
  behavior->waitUntilIdle();
  EXPECT_EQ(fixture.database().query("SELECT count FROM user_unigram WHERE word = '使'").size(), 1u);

  const auto again = typeShi();
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0], "使") << "the word chosen last time comes first";
  // This calls the model's own reset, while model.reset() below lets go of the pointer. The output
  // callback refers to a vector declared after the model, so the model is released here while that
  // vector still exists. The last pump runs what the teardown posted.
  model->reset();
  settle();
  model.reset();
  mainQueue.pump();
}

}  // namespace
}  // namespace mivela
