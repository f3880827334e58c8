/*
 * Feeds small lexicons by hand and checks the rows they build. Readings go in through addReading,
 * which accepts or refuses each pair; model scores, strokes and converted traditional forms are
 * then attached by word, and build() merges them into rows of one word and one pinyin. The
 * calibration and the rare characters are read after build(). Expected frequencies are worked out
 * from the counts and log10 scores given in each test.
 */
#include "ChineseLexicon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace mivela::data {
namespace {

// The lexicon takes its valid syllables from this set alone, so "hau" is refused because it is not
// listed. std::less<> lets count() take a string_view without building a string.
const std::set<std::string, std::less<>> kSyllables{"ni", "hao", "zhong", "guo", "hang", "xing", "yin", "ba", "lv"};

ChineseLexicon makeLexicon() {
  return ChineseLexicon([](std::string_view s) { return kSyllables.count(s) != 0; });
}

// Matches on pinyin as well, since 行 has a row for each reading. The pointer leads into `rows` and
// holds only while that vector lives unchanged; null means no such row.
const ChineseWord* find(const std::vector<ChineseWord>& rows, std::string_view word, std::string_view pinyin) {
  for (const ChineseWord& row : rows) {
    if (row.word == word && row.pinyin == pinyin) return &row;
  }
  return nullptr;
}

// Syllables are split at single spaces, so "nihao" is one unknown syllable and a double space is
// refused. The empty word is refused too, although its characters and syllables are equal in
// number.
TEST(ChineseLexiconTest, AcceptsOnlyHanWordsWithOneValidSyllablePerCharacter) {
  ChineseLexicon lexicon = makeLexicon();
  const struct {
    const char* word;
    const char* pinyin;
    bool accepted;
  } cases[] = {
      {"你好", "ni hao", true},   {"中国", "zhong guo", true}, {"绿", "lv", true},
      {"你好", "nihao", false},   {"你好", "ni  hao", false},  {"你好", "ni", false},
      {"你好", "ni hau", false},  {"你好", "Ni hao", false},   {"A股", "a gu", false},
      {"你好！", "ni hao", false}, {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.pinyin);
    EXPECT_EQ(lexicon.addReading(c.word, c.pinyin, 0, {}, true), c.accepted);
  }
}

TEST(ChineseLexiconTest, BlendsModelAndCalibratedCorpusAndSplitsReadingsByTheirCounts) {
  ChineseLexicon lexicon = makeLexicon();
  // The median offset of the two model words (the upper of two) calibrates:
  // 中国's model -3 against its corpus log10(1000 / 2000).
  lexicon.addReading("中国", "zhong guo", 1000, "中國");
  lexicon.setModelScore("中国", -3.0, true);
  lexicon.addReading("行", "xing", 750, "行");
  lexicon.addReading("行", "hang", 250, "行");
  lexicon.setModelScore("行", -3.5, true);
  const auto rows = lexicon.build();
  // The corpus total is 1000 + 750 + 250 = 2000. The offsets are -3 + 0.301 = -2.699 for 中国 and
  // -3.5 + 0.301 = -3.199 for 行; the upper one is taken.
  const double calibration = -3.0 - std::log10(1000.0 / 2000.0);
  EXPECT_NEAR(lexicon.corpusCalibration(), calibration, 1e-9);

  const ChineseWord* zhongguo = find(rows, "中国", "zhong guo");
  ASSERT_NE(zhongguo, nullptr);
  EXPECT_EQ(zhongguo->wordTrad, "中國");
  // For 中国 both estimates are -3, its own offset being the calibration, so the mean leaves P at
  // 1e-3. The tolerance of 1 leaves room for rounding to a whole frequency.
  EXPECT_NEAR(static_cast<double>(zhongguo->frequency), ChineseLexicon::kCorpusSize * 1e-3, 1.0);

  // 行: the mean of both estimates, higher than the model's alone, is
  // log10 P; the readings share it 750.5 : 250.5.
  const double p = std::pow(10.0, (-3.5 + std::log10(1000.0 / 2000.0) + calibration) / 2);
  const ChineseWord* xing = find(rows, "行", "xing");
  const ChineseWord* hang = find(rows, "行", "hang");
  ASSERT_NE(xing, nullptr);
  ASSERT_NE(hang, nullptr);
  // Each count gets half a unit more, 750.5 + 250.5 = 1001, so a reading never counted would still
  // have a share. The mean for 行 is (-3.5 - 3) / 2 = -3.25.
  EXPECT_NEAR(static_cast<double>(xing->frequency), ChineseLexicon::kCorpusSize * p * 750.5 / 1001.0, 1.0);
  EXPECT_NEAR(static_cast<double>(hang->frequency), ChineseLexicon::kCorpusSize * p * 250.5 / 1001.0, 1.0);
}

TEST(ChineseLexiconTest, KeepsKnownCuratedOrCountedWordsAndLeavesUnknownCharactersToTheRareList) {
  ChineseLexicon lexicon = makeLexicon();
  lexicon.addReading("你好", "ni hao", 0, {}, true);   // curated
  lexicon.addReading("中国", "zhong guo", 5, "中國");  // counted
  lexicon.addReading("银行", "yin hang", 1);            // counted once only
  lexicon.addReading("尼好", "ni hao", 0);              // no evidence at all
  lexicon.addReading("吧", "ba", 0, {}, true);
  lexicon.setModelScore("吧", -4, true);
  lexicon.addReading("㭛", "ba", 3, {}, true);         // a character the model does not know
  lexicon.setStroke("吧", "szhnhz");
  const auto rows = lexicon.build();
  EXPECT_NE(find(rows, "你好", "ni hao"), nullptr);
  EXPECT_NE(find(rows, "中国", "zhong guo"), nullptr);
  EXPECT_EQ(find(rows, "银行", "yin hang"), nullptr);
  EXPECT_EQ(find(rows, "尼好", "ni hao"), nullptr);
  // Being curated and counted is not enough for a single character without a model score: it
  // leaves the rows and appears in rareCharacters() instead.
  EXPECT_EQ(find(rows, "㭛", "ba"), nullptr);
  const ChineseWord* ba = find(rows, "吧", "ba");
  ASSERT_NE(ba, nullptr);
  EXPECT_EQ(ba->stroke, "szhnhz");
  EXPECT_FALSE(find(rows, "你好", "ni hao")->stroke.has_value());
  // A word with no evidence still gets the smallest frequency, never 0.
  EXPECT_EQ(find(rows, "你好", "ni hao")->frequency, 1);

  ASSERT_EQ(lexicon.rareCharacters().size(), 1u);
  EXPECT_EQ(lexicon.rareCharacters()[0].word, "㭛");
  // One more than its count of 3.
  EXPECT_EQ(lexicon.rareCharacters()[0].frequency, 4);
}

TEST(ChineseLexiconTest, TraditionalFormComesFromTheReadingThenTheWordThenConversion) {
  ChineseLexicon lexicon = makeLexicon();
  lexicon.addReading("行", "xing", 10, "行");
  lexicon.addReading("行", "hang", 0, {}, true);
  // The same reading is added twice with different traditional forms; the second does not replace
  // the first, but wins by its count, 50 against 30.
  lexicon.addReading("银行", "yin hang", 30, "銀行");
  lexicon.addReading("银行", "yin hang", 50, "銀衡");
  lexicon.addReading("你好", "ni hao", 0, {}, true);
  lexicon.setConvertedTraditional("你好", "你好");
  lexicon.addReading("中国", "zhong guo", 0, {}, true);
  // Without a score 行 would go to the rare characters, and find() would return null for the row
  // read below.
  for (const char* w : {"行", "银行"}) lexicon.setModelScore(w, -4, true);
  const auto rows = lexicon.build();
  EXPECT_EQ(find(rows, "银行", "yin hang")->wordTrad, "銀衡");  // the most counted form
  EXPECT_EQ(find(rows, "行", "hang")->wordTrad, "行");          // from the word's other reading
  EXPECT_EQ(find(rows, "你好", "ni hao")->wordTrad, "你好");     // converted
  EXPECT_EQ(find(rows, "中国", "zhong guo")->wordTrad, "中国");  // nothing known: the word itself
}

}  // namespace
}  // namespace mivela::data
