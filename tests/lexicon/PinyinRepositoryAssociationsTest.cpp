/*
 * Checks the predictions that PinyinRepository draws from packed word models, and the words and
 * pairs learned from the user. The ids in a packed model row lead through a vocabulary table to
 * words, and from there to quickcangjie or English dictionary rows. The fixture fills these tables
 * before the repository is made, and the tests compare order, ids, frequencies and translations.
 * Some tests add rows later, which the repository must still see.
 */
#include <gtest/gtest.h>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

constexpr std::int64_t kDay = 86400;

TEST(PinyinRepositoryBigramPairsTest, DecodesFiveByteRecords) {
  // A record is four bytes of id, lowest first, then one byte of weight: 01 02 03 04 07 gives
  // 0x04030201 with weight 7. The two bytes left after the second record are dropped.
  EXPECT_EQ(PinyinRepository::decodeBigramPairs({0x01, 0x02, 0x03, 0x04, 7, 0xFF, 0xFF, 0xFF, 0xFF, 255, 0xAA, 0xBB}),
            (std::vector<BigramPair>{{0x04030201, 7}, {0xFFFFFFFF, 255}}));
  EXPECT_TRUE(PinyinRepository::decodeBigramPairs({1, 2, 3, 4}).empty());
  EXPECT_TRUE(PinyinRepository::decodeBigramPairs({}).empty());

  // The frequency is 2 to the power of weight / 8, cut to a whole number: 80 gives 2^10 = 1024,
  // and 100 gives 2^12.5, or 5792. Weight 255 exceeds a signed 32-bit integer, hence the 64-bit
  // type.
  const std::vector<std::pair<std::uint8_t, std::int64_t>> weights = {
      {0, 1}, {8, 2}, {80, 1024}, {100, 5792}, {255, 3'938'502'375}};
  for (const auto& [weight, frequency] : weights) {
    EXPECT_EQ(PinyinRepository::bigramWeightFrequency(weight), frequency) << int(weight);
  }
}

// The word-bigram model around "我们", its vocabularies and quickcangjie
// details, and an English association model around "thank".
class PinyinRepositoryAssociationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& f = harness_.fixture;
    // Id 99 gets no vocabulary entry below, so this strong record has to be passed over. Ids 1 and
    // 3 share a weight, which shows how ties are ordered.
    f.addPackedModel("word_bigram_simplified", "我们", 321, {{1, 80}, {2, 120}, {3, 80}, {4, 255}, {99, 200}});
    f.addPackedModel("word_bigram_simplified", "们", 5, {{1, 8}});
    for (const auto& [word, id] : std::vector<std::pair<std::string, std::int64_t>>{
             {"的", 1}, {"是", 2}, {"在", 3}, {"一起", 4}}) {
      f.addVocabulary("word_bigram_vocab_simplified", word, id);
    }
    yiqi_ = f.addQuickCangjie("一起", "一起", "together");
    shi_ = f.addQuickCangjie("是", "是", "");
    de_ = f.addQuickCangjie("的", "的");
    f.addQuickCangjie("的", "的", "of");  // a later row of the same word is not used

    f.addPackedModel("english_assoc", "thank", 1000, {{1, 100}, {2, 100}, {3, 50}});
    f.addVocabulary("english_assoc_vocab", "you", 1);
    f.addVocabulary("english_assoc_vocab", "you very much", 2);
    f.addVocabulary("english_assoc_vocab", "God", 3);
    // Three rows spell "you": the live one with the higher frequency, 500, must supply the id, and
    // the deleted one must not win by its 9000.
    f.addEnglish({.word = "you", .frequency = 10});
    you_ = f.addEnglish({.word = "you", .frequency = 500});
    f.addEnglish({.word = "you", .frequency = 9000, .isDeleted = 1});
    f.addEnglish({.word = "God", .frequency = 10, .isDeleted = 1});
    repository_ = harness_.makeRepository();
  }

  // Declared before the repository so that it outlives it: members are destroyed in reverse order.
  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::int64_t yiqi_ = 0, shi_ = 0, de_ = 0, you_ = 0;
};

TEST_F(PinyinRepositoryAssociationsTest, ModelRowsAndVocabularyIds) {
  const auto bigram = repository_->wordBigram("我们");
  ASSERT_TRUE(bigram);
  EXPECT_EQ(bigram->total, 321);
  // The pairs are still packed here: five records of five bytes make 25.
  EXPECT_EQ(bigram->pairs.size(), 25u);
  EXPECT_FALSE(repository_->wordBigram("他们"));
  EXPECT_EQ(repository_->bigramVocabId("一起"), 4);
  EXPECT_FALSE(repository_->bigramVocabId("没有"));
}

TEST_F(PinyinRepositoryAssociationsTest, ManyRowsIdsAndUserBigramsAtOnce) {
  const auto rows = repository_->wordBigrams({"我们", "他们", "们", "我们"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at("我们").total, 321);
  EXPECT_EQ(rows.at("我们").pairs, repository_->wordBigram("我们")->pairs);
  EXPECT_EQ(rows.at("们").total, 5);

  // More words than one IN list may bind.
  std::vector<std::string> words{"一起", "没有", "的"};
  for (int i = 0; i < 1500; ++i) words.push_back("词" + std::to_string(i));
  const auto ids = repository_->bigramVocabIds(words);
  EXPECT_EQ(ids, (std::unordered_map<std::string, std::int64_t>{{"一起", 4}, {"的", 1}}));

  const std::int64_t now = harness_.now();
  harness_.fixture.addUserBigram("我们", "一起", 4, now);
  harness_.fixture.addUserBigram("我们", "是", 2, now - 60 * kDay);
  harness_.fixture.addUserBigram("他们", "在", 1, now);
  // 他们 has a pair but is not asked for, and 你们 is asked for but has none, so one entry remains.
  const auto counts = repository_->userBigrams(std::vector<std::string>{"我们", "你们"});
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.at("我们"), repository_->userBigrams(std::string("我们")));
  EXPECT_DOUBLE_EQ(counts.at("我们").at("是"), 1.0);  // halved after sixty days
  EXPECT_TRUE(repository_->wordBigrams({}).empty());
}

TEST_F(PinyinRepositoryAssociationsTest, PredictionsByWeightWithQuickCangjieDetails) {
  // Weight order (equal weights keep their packed order); the id missing
  // from the vocabulary is skipped.
  const auto [candidates, translations] = repository_->nextWordPredictions("我们", 20, true, {});
  EXPECT_EQ(textsOf(candidates), (Texts{"一起", "是", "的", "在"}));
  EXPECT_EQ(candidates[0], (Candidate{.id = yiqi_, .text = "一起", .frequency = 3'938'502'375}));
  EXPECT_EQ(candidates[1].frequency, 32768);
  EXPECT_EQ(candidates[2].id, de_);
  EXPECT_EQ(candidates[3].id, std::optional<std::int64_t>(0));  // not in quickcangjie
  // A row with empty details, a row without details and a missing row alike give an empty list,
  // which keeps the lists in step with the candidates.
  EXPECT_EQ(translations, (TranslationLists{{"together"}, {}, {}, {}}));

  // The limit applies to the records before their words are resolved.
  EXPECT_FALSE(repository_->nextWordPredictions("我们", 2, false, {}).second);
  // The two strongest records are ids 4 and 99; 99 has no word, and the next record does not move
  // up into its place.
  EXPECT_EQ(textsOf(repository_->nextWordPredictions("我们", 2, false, {}).first), Texts{"一起"});
}

TEST_F(PinyinRepositoryAssociationsTest, PreferredWordsLeadAndAreNotRepeated) {
  auto [candidates, translations] = repository_->nextWordPredictions("我们", 3, true, {"是", "好"});
  // 是 has weight 120 in the model, but as a preferred word it carries frequency 0 and is not
  // listed a second time.
  EXPECT_EQ(textsOf(candidates), (Texts{"是", "好", "一起"}));
  EXPECT_EQ(candidates[0].frequency, 0);
  EXPECT_EQ(candidates[0].id, shi_);
  EXPECT_EQ(candidates[1].id, std::optional<std::int64_t>(0));

  std::tie(candidates, translations) = repository_->nextWordPredictions("我们", 2, false, {"好", "吧", "一起"});
  EXPECT_EQ(textsOf(candidates), (Texts{"好", "吧"}));
  std::tie(candidates, translations) = repository_->nextWordPredictions("我们", 4, false, {"好", "吧", "一起"});
  // Three preferred words leave one place. The strongest model word, 一起, is already listed, so 是
  // takes it.
  EXPECT_EQ(textsOf(candidates), (Texts{"好", "吧", "一起", "是"}));
}

TEST_F(PinyinRepositoryAssociationsTest, WordsWithoutARowFallBackToTheirLastCharacter) {
  EXPECT_EQ(textsOf(repository_->nextWordPredictions("他们", 20, false, {}).first), Texts{"的"});
  EXPECT_EQ(textsOf(repository_->nextWordPredictions("啊", 20, false, {"好"}).first), Texts{"好"});
  const auto nothing = repository_->nextWordPredictions("啊", 20, true, {});
  EXPECT_TRUE(nothing.first.empty());
  // When translations are asked for, an empty result still carries an empty list; otherwise it
  // carries no list at all.
  EXPECT_EQ(nothing.second, TranslationLists{});
  EXPECT_FALSE(repository_->nextWordPredictions("啊", 20, false, {}).second);
}

TEST_F(PinyinRepositoryAssociationsTest, TraditionalModeUsesItsOwnVocabularyWhenThereIsOne) {
  harness_.storedMode = 1;
  // No traditional vocabulary: only the preferred words.
  EXPECT_EQ(textsOf(repository_->nextWordPredictions("我们", 20, false, {"好"}).first), Texts{"好"});

  auto& f = harness_.fixture;
  // The call above already met the missing table, so the repository must look again rather than
  // remember that it was absent.
  f.exec(LexiconSchema::wordBigramVocabTable("traditional"));
  f.addVocabulary("word_bigram_vocab_traditional", "一起", 4);
  f.addVocabulary("word_bigram_vocab_traditional", "個", 2);
  const auto ge = f.addQuickCangjie("个", "個", "piece");
  // The model row is still the simplified one: its ids 4 and 2 are read through the traditional
  // vocabulary, while 1, 3 and 99 have no word there.
  const auto [candidates, translations] = repository_->nextWordPredictions("我们", 20, true, {});
  EXPECT_EQ(textsOf(candidates), (Texts{"一起", "個"}));
  EXPECT_EQ(candidates[1].id, ge);
  EXPECT_EQ(translations, (TranslationLists{{"together"}, {"piece"}}));
}

TEST_F(PinyinRepositoryAssociationsTest, EnglishAssociationsResolveDictionaryIds) {
  const auto found = repository_->englishAssociations("  Thank\t", 10);
  // Blanks and tabs around the word are trimmed and capitals folded before the lookup. A line
  // break is not trimmed, so "thank\n" further down finds nothing.
  ASSERT_EQ(textsOf(found), (Texts{"you", "you very much", "God"}));
  EXPECT_EQ(found[0], (Candidate{.id = you_, .text = "you", .pinyin = "you", .frequency = 5792, .isEnglish = true}));
  EXPECT_FALSE(found[1].id);  // a phrase has no dictionary id
  EXPECT_FALSE(found[2].id);  // nor has a deleted word
  EXPECT_EQ(found[2].frequency, 76);

  EXPECT_EQ(textsOf(repository_->englishAssociations("thank", 1)), Texts{"you"});
  EXPECT_TRUE(repository_->englishAssociations("thank\n", 10).empty());
  EXPECT_TRUE(repository_->englishAssociations("please", 10).empty());
}

TEST_F(PinyinRepositoryAssociationsTest, TopUserUnigramsLeaveOutSingleCharacters) {
  const std::int64_t now = harness_.now();
  harness_.fixture.addUnigram("好", 9, now);
  harness_.fixture.addUnigram("你好", 5, now);
  harness_.fixture.addUnigram("我们", 7, now - 400 * kDay);  // stored counts, not decayed ones
  EXPECT_EQ(repository_->topUserUnigrams(5), (Texts{"我们", "你好"}));
  // 好 has the highest count, yet being left out it does not use up the limit of one.
  EXPECT_EQ(repository_->topUserUnigrams(1), Texts{"我们"});
}

TEST_F(PinyinRepositoryAssociationsTest, PurgeRemovesUserNgramsUnusedForOneHundredEightyDays) {
  auto& f = harness_.fixture;
  const std::int64_t now = harness_.now();
  // Rows go only when older than this moment: one used exactly 180 days ago stays, and one a
  // second older is removed.
  const std::int64_t cutOff = now - 180 * kDay;
  f.addUserBigram("a", "kept", 1, now - 179 * kDay);
  f.addUserBigram("a", "boundary", 1, cutOff);
  f.addUserBigram("a", "gone", 1, now - 181 * kDay);
  f.addUnigram("kept", 1, now - 179 * kDay);
  f.addUnigram("boundary", 1, cutOff);
  f.addUnigram("gone", 1, cutOff - 1);
  EXPECT_EQ(repository_->userUnigramBoost("gone") > 0, true);  // cached before the purge

  repository_->warmUpAndPurge();
  const auto words = [&](const std::string& table) {
    Texts texts;
    for (const auto& row : f.database().query("SELECT word FROM " + table + " ORDER BY word")) {
      texts.push_back(*row.text("word"));
    }
    return texts;
  };
  EXPECT_EQ(words("user_bigram"), (Texts{"boundary", "kept"}));
  EXPECT_EQ(words("user_unigram"), (Texts{"boundary", "kept"}));
  // Without the earlier call nothing would be cached, and this would have to read a table that no
  // longer holds the word.
  EXPECT_GT(repository_->userUnigramBoost("gone"), 0);  // the cache is left alone
}

}  // namespace
}  // namespace mivela
