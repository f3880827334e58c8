/*
 * Checks how a predictor turns a word and the text before it into a list of followers, with
 * in-memory tables in place of the lexicon. User bigrams found by the end of the context become
 * preferred words, these go into the prediction query, and emoji and symbols from JSON maps are
 * put in front of its answer. The tests look at both ends: the queries that were recorded and the
 * list that came back. The callbacks point at the tables, so a test can change them between two
 * calls to one predictor.
 */
#include "NextWordPredictor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/CandidateTexts.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

Candidate follower(std::string text) { return Candidate{.text = std::move(text), .frequency = 5}; }

// A lexicon that answers from tables and records what it was asked.
struct PredictionLexicon {
  std::map<std::string, std::unordered_map<std::string, double>> bigrams;
  std::vector<Candidate> followers;
  // While this is false the answer carries no translation lists at all, which is not the same as
  // carrying empty ones.
  bool translate = false;

  Texts bigramQueries;
  struct Prediction {
    std::string word;
    std::int64_t limit = 0;
    bool withTranslations = false;
    Texts preferred;
  };
  std::vector<Prediction> predictions;

  // The callbacks keep a pointer to this object, so it must outlive the predictor and stay where
  // it is.
  NextWordSource source() {
    return NextWordSource{
        .userBigrams =
            [this](const std::string& previous) {
              // Recorded before the lookup, so that questions without an answer show up in the log
              // as well.
              bigramQueries.push_back(previous);
              const auto found = bigrams.find(previous);
              return found == bigrams.end() ? std::unordered_map<std::string, double>{} : found->second;
            },
        .nextWordPredictions =
            [this](const std::string& word, std::int64_t limit, bool withTranslations, const Texts& preferred) {
              // The limit is noted but not applied: the whole follower table comes back, even when
              // it is longer than the limit.
              predictions.push_back({word, limit, withTranslations, preferred});
              std::optional<TranslationLists> lists;
              if (translate) {
                lists.emplace();
                // One list per follower, in the same order, because translations belong to
                // candidates by position. 吗 gets {"en:吗"}.
                for (const auto& candidate : followers) lists->push_back({"en:" + candidate.text});
              }
              return std::pair{followers, lists};
            },
    };
  }
};

class NextWordPredictorTest : public ::testing::Test {
 protected:
  // Maps read from the test's folder; a file not written is missing.
  std::shared_ptr<EmojiSymbolMaps> maps() {
    // The folder is searched at each call and not when the maps are built, so a file written later
    // can still be found.
    return std::make_shared<EmojiSymbolMaps>(EmojiSymbolMapsOptions{
        .locateResource = [path = dir.path()](std::string_view name) -> std::optional<std::filesystem::path> {
          const auto file = path / (std::string(name) + ".json");
          if (!std::filesystem::exists(file)) return std::nullopt;
          return file;
        }});
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next line runs.
  void write(const std::string& name, const std::string& json) { std::ofstream(dir / (name + ".json")) << json; }

  test::TempDir dir;
  PredictionLexicon lexicon;
};

TEST_F(NextWordPredictorTest, UserFollowersOfTheLastThreeAndTwoCharactersComeFirstBestScoreWinning) {
  lexicon.bigrams["我们的"] = {{"家", 1.5}, {"爱", 4.0}};
  lexicon.bigrams["们的"] = {{"家", 2.5}, {"事", 0.5}};
  const NextWordPredictor predictor(lexicon.source(), nullptr);

  // A word found under both keys keeps its higher score. For 我们的, 家 has 1.5 and 2.5 and so counts
  // as 2.5, which puts it between 爱 with 4.0 and 事 with 0.5. Under 们的 alone 爱 is unknown. A
  // context of fewer than two characters asks for no bigrams.
  const struct {
    const char* context;
    Texts queries;
    Texts preferred;
  } cases[] = {
      {"是我们的", {"我们的", "们的"}, {"爱", "家", "事"}},
      {"我们的", {"我们的", "们的"}, {"爱", "家", "事"}},
      {"们的", {"们的"}, {"家", "事"}},
      {"的", {}, {}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.context);
    lexicon.bigramQueries.clear();
    lexicon.predictions.clear();
    // The word stays the same while the context varies, which shows that the bigram keys are cut
    // from the context and not from the word.
    predictor.predictNextWords("的", c.context, InputMode::chinese, {});
    EXPECT_EQ(lexicon.bigramQueries, c.queries);
    ASSERT_EQ(lexicon.predictions.size(), 1u) << "the lexicon is asked even without a preference";
    EXPECT_EQ(lexicon.predictions[0].word, "的");
    EXPECT_EQ(lexicon.predictions[0].limit, 20);
    EXPECT_EQ(lexicon.predictions[0].preferred, c.preferred);
  }
}

// Both conditions must hold: the preview mode and a target among auto, en and zh-Hant. Targets are
// compared as codes, so "english" does not pass for "en".
TEST_F(NextWordPredictorTest, TranslationsOnlyInThePreviewForTargetsThePairsCover) {
  const struct {
    InputMode mode;
    const char* target;
    bool wanted;
  } cases[] = {
      {InputMode::chinese, "auto", false},          {InputMode::chinese, "en", false},
      {InputMode::chinesePreview, "auto", true},    {InputMode::chinesePreview, "en", true},
      {InputMode::chinesePreview, "zh-Hant", true}, {InputMode::chinesePreview, "ja", false},
      {InputMode::chinesePreview, "english", false},
  };
  const NextWordPredictor predictor(lexicon.source(), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(rawValue(c.mode)) + " " + c.target);
    lexicon.predictions.clear();
    predictor.predictNextWords("你好", "你好", c.mode, {.translationTargetLanguage = c.target});
    ASSERT_EQ(lexicon.predictions.size(), 1u);
    EXPECT_EQ(lexicon.predictions[0].withTranslations, c.wanted);
  }
}

// The table holds 21 followers, w0 to w19 and B. Of the mapped A, B, A only one A is left, since B
// is already a follower and the second A repeats the first. With the symbol S in front this makes
// 23.
TEST_F(NextWordPredictorTest, EmojiAndSymbolsOfTheWordGoInFrontSymbolsFirst) {
  for (int i = 0; i < 20; ++i) lexicon.followers.push_back(follower("w" + std::to_string(i)));
  lexicon.followers.push_back(follower("B"));  // already a prediction
  write("emoji_map", R"({"你好":["A","B","A"],"再见":["Z"]})");
  write("symbols_map", R"({"你好":["S"]})");
  // The local variable hides the method of the same name, hence this->. The pointer is kept to ask
  // later whether the emoji were loaded.
  auto maps = this->maps();
  const NextWordPredictor predictor(lexicon.source(), maps);

  const auto plain = predictor.predictNextWords("你好", "你好", InputMode::chinese, {});
  EXPECT_EQ(plain.size(), 21u);
  EXPECT_EQ(plain.translations(), TranslationLists(21)) << "no translations: one empty list per candidate";
  EXPECT_FALSE(maps->isEmojiLoaded()) << "switched off: not even loaded";

  const auto both = predictor.predictNextWords("你好", "你好", InputMode::chinese,
                                               {.isEmojiEnabled = true, .isSymbolsEnabled = true});
  ASSERT_EQ(both.size(), 23u);
  EXPECT_EQ((Texts{both[0].text, both[1].text, both[2].text}), (Texts{"S", "A", "w0"}));
  EXPECT_EQ(both[0], EmojiSymbolMaps::mappedCandidate("S", "symbols"));
  EXPECT_EQ(both[1], EmojiSymbolMaps::mappedCandidate("A", "emoji"));
  EXPECT_EQ(both.translations().size(), 23u);

  // With no followers B is no longer a duplicate and stays, while the repeated A is still dropped.
  // The empty context does not matter here, because the maps are looked up by the word.
  lexicon.followers = {};
  EXPECT_EQ(textsOf(predictor.predictNextWords("你好", "", InputMode::chinese, {.isEmojiEnabled = true})),
            (Texts{"A", "B"}));
  EXPECT_TRUE(predictor.predictNextWords("谢谢", "", InputMode::chinese, {.isEmojiEnabled = true}).empty());
}

TEST_F(NextWordPredictorTest, TranslationsTravelWithTheirFollowersBehindTheEmoji) {
  lexicon.followers = {follower("吗"), follower("啊")};
  lexicon.translate = true;
  write("emoji_map", R"({"你好":["👋"]})");
  const NextWordPredictor predictor(lexicon.source(), maps());
  const auto list = predictor.predictNextWords("你好", "你好", InputMode::chinesePreview, {.isEmojiEnabled = true});
  EXPECT_EQ(textsOf(list), (Texts{"👋", "吗", "啊"}));
  // The emoji brings an empty list of its own. Without it each translation would slip one place
  // and 👋 would show the one for 吗.
  EXPECT_EQ(list.translations(), (TranslationLists{{}, {"en:吗"}, {"en:啊"}}));
}

// The same predictor and maps serve both calls, and the file appears only between them. A
// remembered failure would leave the second list without 👋.
TEST_F(NextWordPredictorTest, AFailedMapLoadGivesPredictionsWithoutEmojiAndIsRetried) {
  lexicon.followers = {follower("吗")};
  const NextWordPredictor predictor(lexicon.source(), maps());
  EXPECT_EQ(textsOf(predictor.predictNextWords("你好", "你好", InputMode::chinese, {.isEmojiEnabled = true})),
            Texts{"吗"});
  write("emoji_map", R"({"你好":["👋"]})");
  EXPECT_EQ(textsOf(predictor.predictNextWords("你好", "你好", InputMode::chinese, {.isEmojiEnabled = true})),
            (Texts{"👋", "吗"}));
}

}  // namespace
}  // namespace mivela
