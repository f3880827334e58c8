#include "NgramScorer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "mivela/lexicon/LexiconSchema.h"

namespace mivela {
namespace {

const double kFloor = std::log(NgramScorer::kInterpolationFloor);

DatabaseBlob pack(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& records) {
  DatabaseBlob bytes;
  for (const auto& [id, q] : records) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(id >> shift));
    bytes.push_back(q);
  }
  return bytes;
}

// An in-memory model that logs every lookup it answers.
struct FakeModel {
  std::map<std::string, std::unordered_map<std::string, double>> userRows;
  std::map<std::string, WordBigram> rows;
  std::map<std::string, std::int64_t> vocabulary;
  std::vector<std::string> log;

  NgramSource source() {
    return NgramSource{
        .userBigrams =
            [this](const std::string& previous) {
              log.push_back("user:" + previous);
              const auto found = userRows.find(previous);
              return found == userRows.end() ? std::unordered_map<std::string, double>{} : found->second;
            },
        .wordBigram =
            [this](const std::string& first) -> std::optional<WordBigram> {
              log.push_back("row:" + first);
              const auto found = rows.find(first);
              if (found == rows.end()) return std::nullopt;
              return found->second;
            },
        .bigramVocabId =
            [this](const std::string& word) -> std::optional<std::int64_t> {
              log.push_back("id:" + word);
              const auto found = vocabulary.find(word);
              if (found == vocabulary.end()) return std::nullopt;
              return found->second;
            },
    };
  }
};

TEST(BigramPairCountTest, ReadsWholeRecordsByBisection) {
  // A 9-byte blob holds one record; the 4 trailing bytes are ignored.
  auto nine = pack({{7, 8}});
  nine.insert(nine.end(), {1, 0, 0, 0});
  ASSERT_EQ(nine.size(), 9u);
  EXPECT_EQ(bigramPairCount(nine, 7), 2.0);
  EXPECT_EQ(bigramPairCount(nine, 1), std::nullopt);

  EXPECT_EQ(bigramPairCount({}, 0), std::nullopt);
  EXPECT_EQ(bigramPairCount(pack({{3, 0}}), 3), 1.0);
  EXPECT_DOUBLE_EQ(*bigramPairCount(pack({{3, 255}}), 3), std::exp2(31.875));

  // Ids compare unsigned: the largest 32-bit id sorts last and is found.
  const auto wide = pack({{1, 0}, {0x7FFFFFFF, 8}, {0xFFFFFFFF, 16}});
  EXPECT_EQ(bigramPairCount(wide, 0xFFFFFFFFLL), 4.0);
  EXPECT_EQ(bigramPairCount(wide, 0x7FFFFFFF), 2.0);
  EXPECT_EQ(bigramPairCount(wide, -1), std::nullopt);
  EXPECT_EQ(bigramPairCount(wide, 0x100000001LL), std::nullopt);
}

TEST(BigramPairCountTest, FindsEveryRecordOfALongList) {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> records;
  for (std::uint32_t i = 0; i < 1001; ++i) records.emplace_back(i * 3, static_cast<std::uint8_t>(i % 5 * 8));
  const auto blob = pack(records);
  for (const auto& [id, q] : records) {
    SCOPED_TRACE(id);
    EXPECT_EQ(bigramPairCount(blob, id), std::exp2(q / 8.0));
    EXPECT_EQ(bigramPairCount(blob, id + 1), std::nullopt);
  }
}

class NgramScorerTest : public ::testing::Test {
 protected:
  FakeModel model;
  NgramScorer scorer{model.source()};
};

TEST_F(NgramScorerTest, WordBigramNeedsARowOfThirtyAndFallsToTheFloor) {
  model.rows["少"] = WordBigram{29, pack({{1, 80}})};
  model.rows["够"] = WordBigram{30, pack({{1, 80}})};
  model.vocabulary["好"] = 1;
  model.vocabulary["坏"] = 2;

  EXPECT_EQ(scorer.wordBigramScore("少", "好", 100), std::nullopt);
  EXPECT_EQ(scorer.wordBigramScore("无", "好", 100), std::nullopt);
  EXPECT_DOUBLE_EQ(*scorer.wordBigramScore("够", "坏", 100), kFloor);     // in the vocabulary, not a successor
  EXPECT_DOUBLE_EQ(*scorer.wordBigramScore("够", "未知", 100), kFloor);  // not in the vocabulary
}

TEST_F(NgramScorerTest, WordBigramInterpolatesAndCapsStrongPairs) {
  model.rows["的"] = WordBigram{1000, pack({{1, 0}, {2, 160}})};
  model.vocabulary["人"] = 1;
  model.vocabulary["我"] = 2;
  // 1/1000 x 0.65 x 7.66e9 / 1e6 + the word's own share
  EXPECT_NEAR(*scorer.wordBigramScore("的", "人", 999'999),
              std::log(0.65 * 7.66e6 / 1e6 + NgramScorer::kUnigramShare), 1e-12);
  EXPECT_DOUBLE_EQ(*scorer.wordBigramScore("的", "我", 10), NgramScorer::kHighestWordBigramScore);
}

// The start marker's row gives the first word of a sentence its evidence:
// ln(count / total), within plus and minus kHighestSentenceStartScore, and 0
// for a word the row or the vocabulary does not list. It is read apart from
// the end marker's row, and never as a context.
TEST_F(NgramScorerTest, SentenceStartsReadTheStartMarkersRowAlone) {
  const std::string starts(LexiconSchema::kSentenceStartMarker);
  const std::string ends(LexiconSchema::kSentenceEndMarker);
  // Counts 2^(q/8) over a total of 2^20: 的 2^-10, 但是 4, 请 2^11.9.
  model.rows[starts] = WordBigram{std::int64_t{1} << 20, pack({{1, 80}, {2, 176}, {3, 255}})};
  model.rows[ends] = WordBigram{std::int64_t{1} << 20, pack({{4, 168}})};
  model.vocabulary = {{"的", 1}, {"但是", 2}, {"请", 3}, {"吧", 4}, {"人", 5}};
  EXPECT_NEAR(scorer.sentenceStartScore("的"), -3.0, 1e-12);  // ln(1/1024) = -6.9, held at -3
  EXPECT_NEAR(scorer.sentenceStartScore("但是"), std::log(4.0), 1e-12);
  EXPECT_NEAR(scorer.sentenceStartScore("请"), NgramScorer::kHighestSentenceStartScore, 1e-12);
  EXPECT_EQ(scorer.sentenceStartScore("人"), 0.0);
  EXPECT_EQ(scorer.sentenceStartScore("吧"), 0.0) << "the end row was read as the start row";
  EXPECT_EQ(scorer.sentenceStartScore("未知"), 0.0);
  EXPECT_EQ(scorer.sentenceStartScore(""), 0.0);
  EXPECT_NEAR(scorer.sentenceEndScore("吧"), std::log(2.0), 1e-12);
  EXPECT_EQ(scorer.contextScore("", "但是", 100), 0.0) << "an empty context reads no row";

  model.rows[starts].total = NgramScorer::kMinimumRowTotal - 1;
  NgramScorer fresh{model.source()};
  EXPECT_EQ(fresh.sentenceStartScore("但是"), 0.0) << "a row below the minimum total counted";
}

TEST_F(NgramScorerTest, ContextScoreBacksOffPastFloorsOnly) {
  // "我们" has a row that never saw the word (the floor), "们" one that did.
  model.rows["我们"] = WordBigram{30, pack({{9, 0}})};
  model.rows["们"] = WordBigram{1000, pack({{1, 0}})};
  model.vocabulary["的"] = 1;
  const double oneCharacter = *scorer.wordBigramScore("们", "的", 9'999'999);
  model.log.clear();

  EXPECT_DOUBLE_EQ(scorer.contextScore("我们", "的", 9'999'999), oneCharacter);
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:我们", "row:我们"}));  // the rest was cached

  // A level just above the floor ends the back-off, before a stronger
  // shorter context.
  model.rows["他你"] = WordBigram{1000, pack({{1, 0}})};
  model.rows["你"] = WordBigram{1000, pack({{1, 160}})};
  const double weak = *scorer.wordBigramScore("他你", "的", 12'300'000);
  ASSERT_GT(weak, kFloor);
  ASSERT_LT(weak, kFloor + 0.01);
  EXPECT_DOUBLE_EQ(scorer.contextScore("他你", "的", 12'300'000), weak);

  // Four characters: the row of two words before (a trigram) comes first
  // and ends the back-off when it holds the word.
  model.rows["运行以下"] = WordBigram{1000, pack({{2, 32}})};
  model.rows["以下"] = WordBigram{1000, pack({{2, 8}})};
  model.vocabulary["命令"] = 2;
  const double trigram = *scorer.wordBigramScore("运行以下", "命令", 10'000'000);
  ASSERT_GT(trigram, *scorer.wordBigramScore("以下", "命令", 10'000'000));
  model.log.clear();
  EXPECT_DOUBLE_EQ(scorer.contextScore("请运行以下", "命令", 10'000'000), trigram);
  // The rows read before were cached; the shorter pieces are read for the
  // limit of a longer context over them.
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:行以下", "user:以下", "row:行以下"}));

  // Only floors: the floor; no rows at all: nothing added.
  EXPECT_DOUBLE_EQ(scorer.contextScore("我们", "人", 5), kFloor);
  EXPECT_EQ(scorer.contextScore("天地", "人", 5), 0.0);
  EXPECT_EQ(scorer.contextScore("", "人", 5), 0.0);
}

// A row of two words (a trigram) scores at most kLongerContextMargin above
// the row of the last word, or above the floor where that row lacks the
// word; the limit reads only pieces that begin a word.
TEST_F(NgramScorerTest, LongerContextsGainAtMostAMarginOverTheLastWord) {
  model.rows["考试考"] = WordBigram{1000, pack({{1, 120}})};
  model.rows["考"] = WordBigram{1000, pack({{1, 24}})};
  model.rows["以下"] = WordBigram{1000, pack({{2, 8}})};
  model.rows["运行以下"] = WordBigram{1000, pack({{1, 64}, {2, 32}})};
  model.vocabulary["得"] = 1;
  model.vocabulary["命令"] = 2;
  const double trigram = *scorer.wordBigramScore("考试考", "得", 10'000'000);
  const double pair = *scorer.wordBigramScore("考", "得", 10'000'000);
  ASSERT_GT(trigram, pair + NgramScorer::kLongerContextMargin);

  constexpr std::uint32_t kTwoWordsOfOneAndTwo = (1u << 1) | (1u << 3);  // 考试 + 考
  EXPECT_DOUBLE_EQ(scorer.contextScore("考试考", "得", 10'000'000, kTwoWordsOfOneAndTwo),
                   pair + NgramScorer::kLongerContextMargin);
  // The pair row lacks the word: the floor plus the margin.
  ASSERT_GT(*scorer.wordBigramScore("运行以下", "得", 10'000'000), kFloor + NgramScorer::kLongerContextMargin);
  EXPECT_DOUBLE_EQ(scorer.contextScore("运行以下", "得", 10'000'000, (1u << 2) | (1u << 4)),
                   kFloor + NgramScorer::kLongerContextMargin);
  // 考试考 as one word (no shorter piece begins a word): no limit.
  EXPECT_DOUBLE_EQ(scorer.contextScore("考试考", "得", 10'000'000, 1u << 3), trigram);
  // Within the margin the longer context counts as it is.
  const double close = *scorer.wordBigramScore("运行以下", "命令", 10'000'000);
  ASSERT_LT(close, *scorer.wordBigramScore("以下", "命令", 10'000'000) + NgramScorer::kLongerContextMargin);
  EXPECT_DOUBLE_EQ(scorer.contextScore("运行以下", "命令", 10'000'000, (1u << 2) | (1u << 4)), close);
}

// The 别 of the word 特别 is no word of its own: its row (别惹) counts at
// half, the row of a piece that begins a word in full.
TEST_F(NgramScorerTest, ContextPiecesInsideAWordCountAtHalf) {
  model.rows["特别"] = WordBigram{1000, pack({{9, 0}})};
  model.rows["别"] = WordBigram{1000, pack({{1, 80}})};
  model.vocabulary["惹"] = 1;
  const double pair = *scorer.wordBigramScore("别", "惹", 1'000'000);
  ASSERT_GT(pair, kFloor);

  constexpr std::uint32_t kWordOfTwo = 1u << 2;   // 特别 as one word
  constexpr std::uint32_t kTwoWords = (1u << 1) | (1u << 2);  // 特 and 别
  EXPECT_DOUBLE_EQ(scorer.contextScore("特别", "惹", 1'000'000, kWordOfTwo), NgramScorer::kInWordContextWeight * pair);
  EXPECT_DOUBLE_EQ(scorer.contextScore("特别", "惹", 1'000'000, kTwoWords), pair);
  EXPECT_DOUBLE_EQ(scorer.contextScore("特别", "惹", 1'000'000), pair);  // words unknown: any piece
}

TEST_F(NgramScorerTest, UserBigramsReadThreeThenTwoCharacters) {
  model.userRows["一二三"] = {{"别的", 4.0}};
  model.userRows["二三"] = {{"四", 2.0}};

  EXPECT_DOUBLE_EQ(scorer.userBigramScore("一二三", "四"), 1.5 * std::log(3.0));
  EXPECT_DOUBLE_EQ(scorer.userBigramScore("一二三", "别的"), 1.5 * std::log(5.0));
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:一二三", "user:二三"}));

  // Two characters try only the two-character rows; one character none.
  model.log.clear();
  EXPECT_DOUBLE_EQ(scorer.userBigramScore("二三", "四"), 1.5 * std::log(3.0));
  EXPECT_EQ(scorer.userBigramScore("三", "四"), 0.0);
  EXPECT_TRUE(model.log.empty());

  // A one-character context asks the model for that character only.
  scorer.contextScore("三", "四", 1);
  EXPECT_EQ(model.log, (std::vector<std::string>{"row:三"}));

  // The user score adds to the word-bigram score.
  model.rows["三"] = WordBigram{30, {}};
  scorer.reset();
  EXPECT_DOUBLE_EQ(scorer.contextScore("二三", "四", 1), 1.5 * std::log(3.0) + kFloor);
}

// A context with a character of several code points (an emoji with its skin
// tone) is cut at characters, not code points.
TEST_F(NgramScorerTest, ContextPiecesAreWholeCharacters) {
  scorer.contextScore("👍🏻好的", "人", 1);
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:👍🏻好的", "user:好的", "row:👍🏻好的", "row:好的", "row:的"}));
  model.log.clear();
  scorer.contextScore("e\u0301好的吗", "人", 1);
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:好的吗", "user:的吗", "row:e\u0301好的吗", "row:好的吗",
                                                 "row:的吗", "row:吗"}));
}

TEST_F(NgramScorerTest, EveryAnswerIsCachedUntilReset) {
  for (int round = 0; round < 3; ++round) scorer.contextScore("一二三", "四", 1);
  const std::vector<std::string> once = {"user:一二三", "user:二三",  "row:一二三",
                                         "row:二三",    "row:三"};
  EXPECT_EQ(model.log, once);
  EXPECT_EQ(scorer.cachedEntryCount(), 5u);

  scorer.reset();
  EXPECT_EQ(scorer.cachedEntryCount(), 0u);
  scorer.contextScore("一二三", "四", 1);
  EXPECT_EQ(model.log.size(), 2 * once.size());
}

// The end of a composition reads the user's bigrams again (a commit may have
// taught one) but keeps the model's rows and ids; past the limit those go too.
TEST_F(NgramScorerTest, EndOfSessionRereadsOnlyTheUserBigrams) {
  model.rows["三"] = WordBigram{30, pack({{1, 80}})};
  model.vocabulary["四"] = 1;
  const double before = scorer.contextScore("二三", "四", 1);
  model.userRows["二三"] = {{"四", 2.0}};
  model.log.clear();

  scorer.endSession();
  EXPECT_DOUBLE_EQ(scorer.contextScore("二三", "四", 1), before + 1.5 * std::log(3.0));
  EXPECT_EQ(model.log, (std::vector<std::string>{"user:二三"}));

  // One entry is the user's row of 二三.
  for (std::size_t i = 0; scorer.cachedEntryCount() <= NgramScorer::kModelCacheLimit + 1; ++i) {
    scorer.wordBigramScore("三", "词" + std::to_string(i), 1);
  }
  scorer.endSession();
  EXPECT_EQ(scorer.cachedEntryCount(), 0u);
}

}  // namespace
}  // namespace mivela

namespace mivela {
namespace {

// The same model answered in batches, with every batch and turn logged.
TEST(NgramScorerPrefetchTest, ReadsEverythingAheadInOneTurnAndScoresTheSame) {
  FakeModel model;
  model.rows["二三"] = WordBigram{40, pack({{4, 40}})};
  model.rows["三"] = WordBigram{30, {}};
  model.vocabulary["四"] = 4;
  model.userRows["二三"] = {{"五", 3.0}};
  std::vector<std::string> batches;
  // Without single reads: whatever the prefetch missed would score as absent.
  NgramSource source;
  source.wordBigrams = [&](const std::vector<std::string>& keys) {
    batches.push_back("rows:" + std::to_string(keys.size()));
    std::unordered_map<std::string, WordBigram> found;
    for (const auto& key : keys) {
      if (const auto hit = model.rows.find(key); hit != model.rows.end()) found.emplace(key, hit->second);
    }
    return found;
  };
  source.bigramVocabIds = [&](const std::vector<std::string>& keys) {
    batches.push_back("ids:" + std::to_string(keys.size()));
    std::unordered_map<std::string, std::int64_t> found;
    for (const auto& key : keys) {
      if (const auto hit = model.vocabulary.find(key); hit != model.vocabulary.end()) found.emplace(key, hit->second);
    }
    return found;
  };
  source.userBigramsOf = [&](const std::vector<std::string>& keys) {
    batches.push_back("user:" + std::to_string(keys.size()));
    std::unordered_map<std::string, std::unordered_map<std::string, double>> found;
    for (const auto& key : keys) {
      if (const auto hit = model.userRows.find(key); hit != model.userRows.end()) found.emplace(key, hit->second);
    }
    return found;
  };
  source.inOneTurn = [&](const std::function<void()>& reads) {
    batches.push_back("turn");
    reads();
  };
  NgramScorer batched{source};
  NgramScorer single{model.source()};

  batched.prefetch({"一二三", "二三", "三"}, {"四", "五", "四"});
  // Rows of 一二三, 二三 and 三; user rows of 一二三 and 二三; two ids.
  EXPECT_EQ(batches, (std::vector<std::string>{"turn", "rows:3", "user:2", "ids:2"}));
  for (const char* context : {"一二三", "二三", "三"}) {
    for (const char* word : {"四", "五"}) {
      SCOPED_TRACE(std::string(context) + word);
      EXPECT_DOUBLE_EQ(batched.contextScore(context, word, 9), single.contextScore(context, word, 9));
    }
  }
  EXPECT_GT(batched.contextScore("二三", "四", 9), kFloor);
  EXPECT_DOUBLE_EQ(batched.contextScore("二三", "五", 9), 1.5 * std::log(4.0) + kFloor);
  EXPECT_EQ(batches.size(), 4u);
  batches.clear();
  batched.prefetch({"二三"}, {"四"});
  EXPECT_TRUE(batches.empty()) << "everything was cached";
}

}  // namespace
}  // namespace mivela
