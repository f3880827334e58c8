// Predictions after a commit: requested by the commit, computed on the query
// queue through the query service (next-word predictions or English
// associations), and shown only while nothing was typed or queried since.
// Also the lexicon query service's own predictions over a fixture database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <unordered_map>

#include "KeyViewModelTestSupport.h"
#include "QueryServiceTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "EmojiSymbolMaps.h"
#include "LexiconEmojiSymbolStage.h"
#include "NextWordPredictor.h"

namespace mivela {
namespace {

using test::chinese;
using test::english;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Emoji and symbol maps read from JSON files in a folder.
std::shared_ptr<EmojiSymbolMaps> mapsIn(const std::filesystem::path& folder) {
  return std::make_shared<EmojiSymbolMaps>(EmojiSymbolMapsOptions{
      .locateResource = [folder](std::string_view name) -> std::optional<std::filesystem::path> {
        const auto file = folder / (std::string(name) + ".json");
        if (!std::filesystem::exists(file)) return std::nullopt;
        return file;
      }});
}

class KeyViewModelPredictionTest : public ::testing::Test {
 protected:
  KeyViewModelPredictionTest() {
    h.englishFlags->setAutoCapitalizationEnabled(false);
    h.model->setInputMode(InputMode::chinese);
    h.defaults->set(KeyboardSettingsKeys::isAutoSuggestionEnabled, PropertyValue(true));
    std::ofstream(h.dir / "emoji_map.json") << R"({"你好": ["👋", "😊"]})";
    std::ofstream(h.dir / "symbols_map.json") << R"({"你好": ["～"]})";
    // The query service predicts through a real predictor over a lexicon
    // that counts the user-bigram reads.
    h.queries->predict = [this](const std::string& word, std::string_view context, InputMode mode) {
      const NextWordPredictor predictor(source(), maps);
      return predictor.predictNextWords(word, context, mode, switches);
    };
    h.queries->associations = [this](const std::string& word, std::int64_t limit) {
      std::lock_guard guard(mutex);
      associationRequests.push_back(word + "/" + std::to_string(limit));
      return std::vector<Candidate>{english("world"), english("there")};
    };
    h.model->onPredictionsEmpty = [this] {
      emptyCalls.push_back(h.log.lists.empty() ? std::vector<std::string>{"none"} : h.log.lists.back());
    };
    h.settle();
  }

  NextWordSource source() {
    return NextWordSource{
        .userBigrams =
            [this](const std::string& previous) {
              std::lock_guard guard(mutex);
              bigramQueries.push_back(previous);
              return std::unordered_map<std::string, double>{};
            },
        .nextWordPredictions =
            [this](const std::string& word, std::int64_t, bool, const std::vector<std::string>&) {
              std::lock_guard guard(mutex);
              predictedWords.push_back(word);
              return std::pair<std::vector<Candidate>, std::optional<TranslationLists>>{followers, std::nullopt};
            },
    };
  }

  // Types `input`, shows `list`, chooses its first candidate and lets the
  // predictions arrive.
  void commit(const std::string& input, Candidate chosen) {
    h.queries->results[input] = {std::move(chosen)};
    h.type(input);
    h.settle();
    h.model->selectCandidate(0, std::nullopt);
    h.settle();
  }

  std::vector<std::string> queriesSoFar() {
    std::lock_guard guard(mutex);
    return std::exchange(bigramQueries, {});
  }

  test::KeyViewModelHarness h;
  std::shared_ptr<EmojiSymbolMaps> maps = mapsIn(h.dir.path());
  NextWordPredictor::Switches switches;
  std::vector<Candidate> followers = {chinese("吗", "ma"), chinese("啊", "a")};
  std::mutex mutex;
  std::vector<std::string> bigramQueries;
  std::vector<std::string> predictedWords;
  std::vector<std::string> associationRequests;
  std::vector<std::vector<std::string>> emptyCalls;
};

TEST_F(KeyViewModelPredictionTest, AContextOfOneTwoOrThreeCharactersMakesZeroOneOrTwoBigramQueries) {
  // A pinyin commit asks twice (at the completion and after it), with the
  // same word, context and generation; both are delivered.
  commit("hao", chinese("好", "hao", 3));
  EXPECT_THAT(queriesSoFar(), IsEmpty()) << "context 好";
  EXPECT_THAT(h.shown(), ElementsAre("吗", "啊"));

  h.model->reset();
  h.textBeforeCursor = "";
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(queriesSoFar(), ElementsAre("你好", "你好")) << "context 你好";

  h.model->reset();
  h.textBeforeCursor = "我说";
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(queriesSoFar(), ElementsAre("说你好", "你好", "说你好", "你好")) << "context 我说你好";
  EXPECT_THAT(predictedWords, ElementsAre("好", "好", "你好", "你好", "你好", "你好"));
}

TEST_F(KeyViewModelPredictionTest, EmojiAndSymbolsOfTheWordComeFirst) {
  switches.isEmojiEnabled = true;
  switches.isSymbolsEnabled = true;
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(h.shown(), ElementsAre("～", "👋", "😊", "吗", "啊"));
  EXPECT_EQ(h.model->displayedCandidates()[0].pinyin, "symbols");
  EXPECT_EQ(h.model->displayedCandidates()[1].pinyin, "emoji");
  EXPECT_THAT(h.log.lists.back(), ElementsAre("～", "👋", "😊", "吗", "啊"));
}

TEST_F(KeyViewModelPredictionTest, TypingBeforeTheDeliveryDropsThem) {
  h.queries->results["nihao"] = {chinese("你好", "ni hao", 5)};
  h.queries->results["m"] = {chinese("么", "me", 1)};
  h.type("nihao");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.type("m");  // before the main queue ran the delivery
  h.settle();
  EXPECT_FALSE(predictedWords.empty()) << "they were computed";
  EXPECT_THAT(h.shown(), ElementsAre("么"));

  // A reset after the commit drops them as well: the generation moved on.
  h.model->reset();
  h.settle();
  h.queries->results["hao"] = {chinese("好", "hao", 3)};
  h.type("hao");
  h.settle();
  h.model->selectCandidate(0, std::nullopt);
  h.model->reset();
  h.settle();
  EXPECT_THAT(h.shown(), IsEmpty());
  EXPECT_THAT(emptyCalls, IsEmpty());
}

TEST_F(KeyViewModelPredictionTest, WithSuggestionsOffNothingIsPredicted) {
  h.defaults->set(KeyboardSettingsKeys::isAutoSuggestionEnabled, PropertyValue(false));
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(predictedWords, IsEmpty());
  EXPECT_THAT(h.shown(), IsEmpty()) << "the list stays as the commit left it";
  EXPECT_THAT(emptyCalls, IsEmpty());

  h.defaults->removeObject(KeyboardSettingsKeys::isAutoSuggestionEnabled);
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(predictedWords, IsEmpty()) << "absent means off";
}

TEST_F(KeyViewModelPredictionTest, AnEmptyPredictionIsPublishedAndThenReported) {
  followers.clear();
  commit("nihao", chinese("你好", "ni hao", 5));
  EXPECT_THAT(h.shown(), IsEmpty());
  // One call per delivered request, each after the empty list was published.
  ASSERT_EQ(emptyCalls.size(), 2u);
  EXPECT_THAT(emptyCalls[0], IsEmpty());
  EXPECT_THAT(emptyCalls[1], IsEmpty());
}

TEST_F(KeyViewModelPredictionTest, EnglishWordsGetTheirAssociations) {
  commit("hello", english("hello"));
  EXPECT_THAT(h.shown(), ElementsAre("world", "there"));
  std::lock_guard guard(mutex);
  EXPECT_THAT(associationRequests, ElementsAre("hello/20", "hello/20"));
  EXPECT_THAT(predictedWords, IsEmpty());
}

TEST_F(KeyViewModelPredictionTest, DigitsAndPunctuationTakeTheChinesePath) {
  h.model->selectCandidate(Candidate{.text = "123", .pinyin = "123", .matchedLength = 0}, std::nullopt);
  h.settle();
  EXPECT_THAT(predictedWords, ElementsAre("123", "123"));
  std::lock_guard guard(mutex);
  EXPECT_THAT(associationRequests, IsEmpty());
}

// The lexicon query service's predictions: the user's followers after the
// context first, then the model's, with the emoji stage's emoji and
// symbols in front; and English associations.
TEST(LexiconInputQueryServicePredictionTest, PredictsFromTheRepositoryWithTheStageMaps) {
  test::TempDir files;
  std::ofstream(files / "emoji_map.json") << R"({"我们": ["👫"]})";
  std::ofstream(files / "symbols_map.json") << R"({"我们": ["&"]})";
  query_test::QueryServiceHarness harness(
      QueryStages{.emojiAndSymbols = std::make_shared<LexiconEmojiSymbolStage>(mapsIn(files.path()))});
  auto& f = harness.fixture;
  f.addPackedModel("word_bigram_simplified", "我们", 321, {{1, 80}, {2, 120}});
  f.addVocabulary("word_bigram_vocab_simplified", "的", 1);
  f.addVocabulary("word_bigram_vocab_simplified", "是", 2);
  // Recent rows: the warm-up purges user n-grams older than 180 days.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  f.addUserBigram("说我们", "一起", 3, now);
  f.addUserBigram("我们", "都", 9, now);
  f.addPackedModel("english_assoc", "thank", 1000, {{1, 100}});
  f.addVocabulary("english_assoc_vocab", "you", 1);
  auto& service = harness.service();

  auto list = service.predictNextWords("我们", "说我们", InputMode::chinese);
  EXPECT_EQ(query_test::textsOf(list), (std::vector<std::string>{"都", "一起", "是", "的"}));
  EXPECT_EQ(list.translations().size(), list.size());

  service.switches.isEmojiEnabled = true;
  service.switches.isSymbolsEnabled = true;
  list = service.predictNextWords("我们", "我们", InputMode::chinese);
  EXPECT_EQ(query_test::textsOf(list), (std::vector<std::string>{"&", "👫", "都", "是", "的"}));

  EXPECT_EQ(query_test::textsOf(service.englishAssociations("thank", 20)), std::vector<std::string>{"you"});
  EXPECT_TRUE(service.englishAssociations("please", 20).empty());
}

}  // namespace
}  // namespace mivela
