/*
 * Checks what a PinyinRepository reads back about learned words: history days and words, learning
 * records, search, id lookups and user phrases. SetUp writes the rows through the harness's
 * fixture and then creates the repository on the same database file, so each test compares query
 * results with known rows. Tests that need more rows add them through the fixture while the
 * repository already exists, and the repository must see them. Switching harness_.storedMode
 * changes the script of the answers without a new repository, because the option reads that field
 * through a callback.
 */
#include <gtest/gtest.h>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {
namespace {

using Texts = std::vector<std::string>;

// Reduces a result to its words in result order, so one comparison checks content and order
// together.
std::vector<std::string> englishWordsOf(const std::vector<HistoryWord>& words) {
  std::vector<std::string> texts;
  for (const auto& word : words) texts.push_back(word.englishWord);
  return texts;
}

std::vector<std::string> englishWordsOf(const std::vector<LearningRecord>& records) {
  std::vector<std::string> texts;
  for (const auto& record : records) texts.push_back(record.englishWord);
  return texts;
}

// A few dictionary words with learning rows spread over four days, one of
// them known only by its reminder day, and a deleted row.
class PinyinRepositoryLearningTest : public ::testing::Test {
 protected:
  // The rows are built so that each rule has a row that would break it: ties in time, empty and
  // NULL dates, deleted rows and words differing only in case.
  void SetUp() override {
    auto& f = harness_.fixture;
    // Only the word, meaning, frequency and sometimes the type vary. The frequencies matter
    // because search and the top-word lookups order by them.
    const auto english = [&](std::string word, std::string meaning, std::int64_t frequency,
                             std::string type = "top3000") {
      return f.addEnglish({.word = std::move(word),
                           .pos = "n.",
                           .meaning = std::move(meaning),
                           .example = "e.g.",
                           .exampleCn = "例",
                           .frequency = frequency,
                           .type = std::move(type),
                           .typeNum = 3});
    };
    apple_ = english("apple", "苹果", 100);
    // Differs from the previous word only in case, yet is a row with its own id. Search folds the
    // two together while englishId keeps them apart.
    appleCompany_ = english("Apple", "苹果公司", 50);
    computer_ = english("computer", "电脑", 80);
    bank_ = english("bank", "银行", 70);
    pear_ = english("pear", "梨", 60);
    plum_ = english("plum", "李子", 40);
    percent_ = english("100%", "百分之百", 30);
    // Shares its meaning with "computer" and has the highest frequency of all, so a search that
    // forgot the deleted flag would list it.
    english("deleted computer", "电脑", 1000);
    f.exec("UPDATE english_table SET is_deleted = 1 WHERE word = 'deleted computer'");

    pingguo_ = f.addChinese({.word = "苹果", .wordTrad = "蘋果", .pinyin = "ping guo", .frequency = 500});
    diannao_ = f.addChinese({.word = "电脑", .wordTrad = "電腦", .pinyin = "dian nao", .frequency = 900});
    const auto blankTrad = f.addChinese({.word = "李", .pinyin = "li"});
    // Sets the traditional form to an empty string, which makes the traditional mode fall back to
    // the English word's meaning for this row.
    f.exec("UPDATE chinese_table SET word_trad = '' WHERE id = ?", {blankTrad});
    f.addMapping(pingguo_, apple_);
    f.addMapping(pingguo_, appleCompany_);
    f.addMapping(diannao_, computer_);

    // The rank is given as the text "7" and is expected back as the integer 7.
    appleRow_ = f.addLearning({.cnId = pingguo_, .enId = apple_, .count = 3, .lastUsedDate = "2027-01-14",
                               .updatedAt = 100, .favorite = 1, .rank = "7", .categoryType = "top3000"});
    // Has the same updated_at as the apple row but a higher count, 5 against 3, so only the count
    // can decide their order.
    f.addLearning({.cnId = blankTrad, .enId = plum_, .count = 5, .lastUsedDate = "2027-01-14", .updatedAt = 100});
    f.addLearning({.enId = pear_, .count = 1, .lastUsedDate = "2027-01-14", .updatedAt = 200});
    // An empty last_used_date with a reminder day: this row supplies 2027-01-10 in the day list.
    f.addLearning({.enId = computer_, .count = 1, .lastUsedDate = "", .remindData = "2027-01-10"});
    // Here last_used_date is NULL instead of empty. The day list treats both alike, but the word
    // list of a day does not.
    f.addLearning({.cnId = 999, .enId = bank_, .lastUsedDate = std::nullopt, .remindData = "2027-01-12"});
    f.addLearning({.enId = bank_, .lastUsedDate = "2027-01-13", .isDeleted = 1});
    // With both dates empty the row belongs to no day, and no blank day may show up in the
    // history.
    f.addLearning({.cnId = 998, .enId = bank_, .lastUsedDate = "", .remindData = ""});
    repository_ = harness_.makeRepository();
  }

  // Declared before the repository so that it is destroyed after it: the repository's callbacks
  // hold a pointer to the harness.
  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::int64_t apple_ = 0, appleCompany_ = 0, computer_ = 0, bank_ = 0, pear_ = 0, plum_ = 0, percent_ = 0;
  std::int64_t pingguo_ = 0, diannao_ = 0, appleRow_ = 0;
};

// Days come newest first and without repeats, although three rows share 2027-01-14. The 13th is
// missing because its only row is deleted.
TEST_F(PinyinRepositoryLearningTest, HistoryDaysFallBackToTheReminderAndPage) {
  EXPECT_EQ(repository_->fetchHistoryDates(std::nullopt, 7), (Texts{"2027-01-14", "2027-01-12", "2027-01-10"}));
  // An empty string starts from the newest day just as no cursor does, and the second argument
  // limits the number of days.
  EXPECT_EQ(repository_->fetchHistoryDates(std::string(), 2), (Texts{"2027-01-14", "2027-01-12"}));
  // The cursor is exclusive: passing the last day already received gives the next older one, so a
  // caller can page without repeats.
  EXPECT_EQ(repository_->fetchHistoryDates(std::string("2027-01-14"), 1), Texts{"2027-01-12"});
  EXPECT_EQ(repository_->fetchHistoryDates(std::string("2027-01-12"), 7), Texts{"2027-01-10"});
  // Paging past the oldest day ends with an empty list.
  EXPECT_TRUE(repository_->fetchHistoryDates(std::string("2027-01-10"), 7).empty());

  // Counts go by last_used_date alone.
  EXPECT_EQ(repository_->fetchHistoryCountsByDate(), (std::map<std::string, std::int64_t>{{"2027-01-14", 3}}));
}

TEST_F(PinyinRepositoryLearningTest, HistoryWordsOfADay) {
  // Pear was changed at 200 and comes first. Plum and apple tie at 100, so their counts of 5 and 3
  // decide.
  auto words = repository_->fetchHistoryWords("2027-01-14");
  // Latest change first, then most used.
  ASSERT_EQ(englishWordsOf(words), (Texts{"pear", "plum", "apple"}));
  EXPECT_EQ(words[2], (HistoryWord{.cnId = pingguo_,
                                   .enId = apple_,
                                   .englishWord = "apple",
                                   .chineseWord = "苹果",
                                   .count = 3,
                                   .lastUsedDate = "2027-01-14",
                                   .updatedAt = 100,
                                   .favorite = true,
                                   .rank = 7}));
  EXPECT_EQ(words[0].chineseWord, "梨");  // no Chinese word: the meaning
  // A learning row without a Chinese id reports 0 in place of a missing value.
  EXPECT_EQ(words[0].cnId, 0);

  // The repository asks for the mode again on the next call, so the same object now answers in the
  // traditional script.
  harness_.storedMode = 1;
  words = repository_->fetchHistoryWords("2027-01-14");
  EXPECT_EQ(words[2].chineseWord, "蘋果");
  EXPECT_EQ(words[1].chineseWord, "李子");  // empty in the traditional script: the meaning

  // An empty last_used_date belongs to the reminder day; a NULL one is dropped.
  EXPECT_EQ(englishWordsOf(repository_->fetchHistoryWords("2027-01-10")), Texts{"computer"});
  // The day list does offer 2027-01-12, from the row with the NULL date, so a caller must accept a
  // listed day without words.
  EXPECT_TRUE(repository_->fetchHistoryWords("2027-01-12").empty());
  // The only row of this day is deleted.
  EXPECT_TRUE(repository_->fetchHistoryWords("2027-01-13").empty());
}

// Several Chinese words can share one English word, but the result holds one record. Deleted rows
// are out first, then the highest count wins, then the later day.
TEST_F(PinyinRepositoryLearningTest, LearningRecordOfAWordComesFromItsMostUsedRow) {
  auto& f = harness_.fixture;
  const auto orange = f.addEnglish({.word = "orange", .pos = "n.", .meaning = "橙子", .frequency = 5});
  const auto a = f.addChinese({.word = "橙子", .pinyin = "cheng zi"});
  const auto b = f.addChinese({.word = "橘子", .pinyin = "ju zi"});
  const auto c = f.addChinese({.word = "橙色", .pinyin = "cheng se"});
  // Rows a and b tie at a count of 4, so b wins with the later date. Row c would win with 9 but is
  // deleted.
  f.addLearning({.cnId = a, .enId = orange, .count = 4, .lastUsedDate = "2027-01-01"});
  f.addLearning({.cnId = b, .enId = orange, .count = 4, .lastUsedDate = "2027-01-05"});
  f.addLearning({.cnId = c, .enId = orange, .count = 9, .lastUsedDate = "2027-01-09", .isDeleted = 1});

  auto records = repository_->fetchLearningRecords(orange);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].cnId, b);
  EXPECT_EQ(records[0].chineseWord, "橘子");
  EXPECT_EQ(records[0].count, 4);
  EXPECT_EQ(records[0].lastUsedDate, "2027-01-05");

  // An id that no English word has gives an empty list, unlike a known word that was merely never
  // learned.
  EXPECT_TRUE(repository_->fetchLearningRecords(orange + 1000).empty());
  // Lookup by word ignores case, unlike englishId, which wants the exact spelling.
  const auto bankRecord = repository_->fetchLearningRecord("BANK");
  ASSERT_TRUE(bankRecord);
  EXPECT_EQ(bankRecord->enId, bank_);
  // A word without learning rows still has a record.
  const auto fresh = f.addEnglish({.word = "kiwi", .pos = "n.", .meaning = "猕猴桃", .frequency = 1, .typeNum = 2});
  const auto kiwi = repository_->fetchLearningRecord("Kiwi");
  ASSERT_TRUE(kiwi);
  // The group number 2 is the word's own typeNum, since there is no learning row to take it from.
  // The fields not named here must keep their defaults.
  EXPECT_EQ(*kiwi, (LearningRecord{.enId = fresh,
                                   .englishWord = "kiwi",
                                   .pos = "n.",
                                   .meaning = "猕猴桃",
                                   .frequency = 1,
                                   .categoryType = "top3000",
                                   .groupNum = 2}));
  EXPECT_FALSE(repository_->fetchLearningRecord("durian"));
}

// The stored mode is unset and the language is en-US, so these searches run in simplified mode and
// still accept a traditional query.
TEST_F(PinyinRepositoryLearningTest, SearchRanksAndConvertsTraditionalScript) {
  // The Traditional query finds the Simplified meaning; the deleted word
  // with the same meaning is left out.
  EXPECT_EQ(englishWordsOf(repository_->searchLearningRecords("電腦")), Texts{"computer"});
  const auto apples = repository_->searchLearningRecords("APPLE");
  ASSERT_EQ(englishWordsOf(apples), Texts{"apple"});  // one record per word whatever its case
  // Of "apple" and "Apple" the kept record is the one with the higher frequency and the learning
  // row, so its id, favorite and rank are filled.
  EXPECT_EQ(apples[0].id, appleRow_);
  EXPECT_TRUE(apples[0].favorite);
  EXPECT_EQ(apples[0].rank, 7);

  // Word equal, word prefix, meaning, then anything else that matched.
  auto& f = harness_.fixture;
  // The frequencies work against the expected order. "urban" has 500 but matches only inside the
  // word and comes last, while "prohibit" has 0 and beats it through its meaning. Within the
  // prefix group frequency does count: "bank" with 70 precedes "banana" with 5.
  f.addEnglish({.word = "ban", .pos = "v.", .meaning = "禁止", .frequency = 1});
  f.addEnglish({.word = "banana", .pos = "n.", .meaning = "香蕉", .frequency = 5});
  f.addEnglish({.word = "urban", .pos = "adj.", .meaning = "城市的", .frequency = 500});
  f.addEnglish({.word = "prohibit", .pos = "v.", .meaning = "to ban", .frequency = 0});
  EXPECT_EQ(englishWordsOf(repository_->searchLearningRecords("ban")),
            (Texts{"ban", "bank", "banana", "prohibit", "urban"}));

  // Wildcards in the query match only themselves.
  EXPECT_EQ(englishWordsOf(repository_->searchLearningRecords("%")), Texts{"100%"});
  // Taken as a SQL wildcard, the underscore would stand for any letter and find "pear".
  EXPECT_TRUE(repository_->searchLearningRecords("_ear").empty());
}

// These lookups return an empty optional when nothing matches, so callers can tell a missing word
// from a real id.
TEST_F(PinyinRepositoryLearningTest, IdLookupsAndEntries) {
  EXPECT_EQ(repository_->chineseId("苹果"), pingguo_);
  // The Chinese lookup compares with the script of the current output mode: the same text is
  // unknown here and found after the switch below.
  EXPECT_FALSE(repository_->chineseId("蘋果"));
  harness_.storedMode = 1;
  EXPECT_EQ(repository_->chineseId("蘋果"), pingguo_);

  EXPECT_EQ(repository_->englishId("Apple"), appleCompany_);
  EXPECT_EQ(repository_->englishId("apple"), apple_);
  // Only the exact case counts, so a third spelling finds neither of the two rows.
  EXPECT_FALSE(repository_->englishId("APPLE"));

  EXPECT_EQ(repository_->topEnglishId(pingguo_), apple_);  // the more frequent English word
  EXPECT_EQ(repository_->topChineseId(computer_), diannao_);
  // The bank has learning rows but no mapping, and the pairing is taken from mappings alone.
  EXPECT_FALSE(repository_->topChineseId(bank_));

  EXPECT_EQ(repository_->chineseEntry(pingguo_),
            (ChineseEntry{.pinyin = "ping guo", .pinyinAbbr = "pg", .stroke = "", .frequency = 500}));
  // Zero and negative ids give no entry, like an id that is not in the table.
  EXPECT_FALSE(repository_->chineseEntry(0));
  EXPECT_FALSE(repository_->chineseEntry(-4));
  EXPECT_FALSE(repository_->chineseEntry(123456));
}

TEST_F(PinyinRepositoryLearningTest, IntValueReadsIntegersAndWholeDecimalTexts) {
  // The whole text has to be a decimal number with an optional sign: trailing letters, a leading
  // space or a lone sign give 0. So do a real number, NULL and a number too large for 64 bits. A
  // caller therefore cannot tell a stored 0 from an unreadable value.
  const std::vector<std::pair<DatabaseValue, std::int64_t>> cases = {
      {DatabaseValue(3), 3},          {DatabaseValue("3"), 3},     {DatabaseValue("-2"), -2},
      {DatabaseValue("+8"), 8},       {DatabaseValue("3a"), 0},    {DatabaseValue(""), 0},
      {DatabaseValue("-"), 0},        {DatabaseValue(" 3"), 0},    {DatabaseValue(2.5), 0},
      {DatabaseValue(DatabaseNull{}), 0}, {DatabaseValue("99999999999999999999"), 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(PinyinRepository::intValue(&value), expected);
  }
  // A null pointer, as for a column the row does not have, also reads as 0.
  EXPECT_EQ(PinyinRepository::intValue(nullptr), 0);
}

TEST_F(PinyinRepositoryLearningTest, UserPhrasesAreLiveUserAddedWordsMostUsedFirst) {
  auto& f = harness_.fixture;
  const auto hi = f.addEnglish({.word = "see you", .type = "user_added"});
  const auto thanks = f.addEnglish({.word = "thanks a lot", .type = "user_added"});
  // The English word itself is live. Its only learning row is deleted, and that alone keeps the
  // phrase out, despite the highest count.
  const auto gone = f.addEnglish({.word = "gone phrase", .type = "user_added"});
  const auto zaijian = f.addChinese({.word = "再见", .wordTrad = "再見", .pinyin = "zai jian"});
  const auto row = f.addLearning({.cnId = zaijian, .enId = hi, .count = 2, .lastUsedDate = "2027-01-01"});
  f.addLearning({.enId = thanks, .count = 5, .lastUsedDate = "2027-01-01"});
  f.addLearning({.enId = gone, .count = 9, .isDeleted = 1});

  const auto phrases = repository_->fetchUserPhrases();
  ASSERT_EQ(phrases.size(), 2u);
  EXPECT_EQ(phrases[0].englishText, "thanks a lot");
  // A phrase learned without a Chinese word has an empty text here. It does not fall back to the
  // meaning as the history does.
  EXPECT_EQ(phrases[0].chineseText, "");
  EXPECT_EQ(phrases[1].englishText, "see you");
  EXPECT_EQ(phrases[1].chineseText, "再见");
  // The record id is that of the learning row, not of the English word.
  EXPECT_EQ(phrases[1].recordId, row);
}

}  // namespace
}  // namespace mivela
