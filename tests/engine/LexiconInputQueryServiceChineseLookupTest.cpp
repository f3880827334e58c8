// The Chinese lookup of the candidate query service over a fixture lexicon:
// which readings are looked up, rare characters, translations, matched
// lengths, hinted single characters and the context ranking.

#include <gtest/gtest.h>

#include "QueryServiceTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"

namespace mivela {
namespace {

using query_test::abbrPath;
using query_test::exactPath;
using query_test::prefixPath;
using query_test::suffixPath;
using query_test::textsOf;
using Texts = std::vector<std::string>;

// Calls the Chinese lookup directly, so order, lengths and translations are seen before other
// stages of a query add to the list.
class ChineseLookupTest : public ::testing::Test {
 protected:
  LexiconInputQueryService& service() { return harness.service(); }
  // The defaults are plain Chinese mode, which gives no translations, and no hint, so no extra
  // single characters are added.
  CandidateList lookup(const std::vector<PinyinPath>& paths, InputMode mode = InputMode::chinese,
                       const std::optional<std::string>& hint = std::nullopt) {
    return service().lookupChinese(paths, mode, hint);
  }

  query_test::QueryServiceHarness harness;
};

// Exact readings and abbreviations compete here. An uncorrected exact reading excludes
// abbreviations; with corrected ones alone, the first abbreviated reading is looked up too and the
// words are ranked together, 米好 with 5000 before 北京 with 700. Later abbreviated readings are left
// out, which is why 你好吗 is missing there.
TEST_F(ChineseLookupTest, PathSelection) {
  harness.addWord("你好", "ni hao", 1000);
  harness.addWord("拟好", "ni hao", 10);
  // The most frequent word in this lexicon. That it still follows 拟好 with 10 in the correction row
  // shows that a corrected reading ranks behind an uncorrected one whatever the frequency.
  harness.addWord("米好", "mi hao", 5000);
  harness.addWord("你好吗", "ni hao ma", 800);
  harness.addWord("我们", "wo men", 900);
  harness.addWord("北京", "bei jing", 700);
  const auto exact = exactPath("ni hao", 5);
  const auto correctedExact = exactPath("mi hao", 5, /*corrected=*/true);
  const auto prefix = prefixPath("ni", "nhm", 5);
  const auto suffix = suffixPath("men", "wm", 5);

  const struct {
    const char* name;
    std::vector<PinyinPath> paths;
    Texts expected;
  } cases[] = {
      {"an uncorrected exact reading shuts out the abbreviations", {exact, prefix, suffix, abbrPath("bj")}, {"你好", "拟好"}},
      {"corrected exact only: it ranks with the first abbreviated reading",
       {correctedExact, abbrPath("bj"), prefix},
       {"米好", "北京"}},
      {"no exact reading: only the first abbreviated reading", {abbrPath("bj", true), prefix}, {"北京"}},
      {"corrections follow the uncorrected words", {exact, correctedExact}, {"你好", "拟好", "米好"}},
      {"prefix before suffix", {prefix, suffix}, {"你好吗"}},
      {"no paths", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = lookup(c.paths);
    EXPECT_EQ(textsOf(found), c.expected);
    EXPECT_EQ(found.translations().size(), found.size());
  }
}

TEST_F(ChineseLookupTest, RareCharactersOnlyWhenEnabled) {
  harness.addWord("你", "ni", 5000);
  harness.addWord("尼", "ni", 100);
  // In SQL a doubled quote inside a string stands for one quote, so row 9003 is stored with the
  // reading a'%[ that is looked up further down.
  harness.fixture.exec(
      "INSERT INTO rare_chinese_table (id, word, pinyin, frequency) VALUES (9001, '伲', 'ni', 50), "
      "(9002, '㒆', 'ni', 70), (9003, '㖞', 'a''%[', 1), (9004, '㖟', 'a', 1)");

  EXPECT_EQ(textsOf(lookup({exactPath("ni", 2)})), (Texts{"你", "尼"}));
  // An absent setting and a stored false must give the same result: no rare characters.
  harness.defaults->set(KeyboardSettingsKeys::isRareEnabled, PropertyValue(false));
  EXPECT_EQ(textsOf(lookup({exactPath("ni", 2)})), (Texts{"你", "尼"}));

  harness.defaults->set(KeyboardSettingsKeys::isRareEnabled, PropertyValue(true));
  const auto found = lookup({exactPath("ni", 2)}, InputMode::chinesePreview);
  // Rare characters follow the ordinary ones and are sorted among themselves by frequency, 70
  // before 50, although their ids run the other way.
  EXPECT_EQ(textsOf(found), (Texts{"你", "尼", "㒆", "伲"}));
  EXPECT_EQ(found[2].id, 9002);
  EXPECT_EQ(found[2].matchedLength, 2);
  // Four empty lists, one per candidate. Rare rows need their entries too, or the translations
  // would no longer line up.
  EXPECT_EQ(found.translations(), TranslationLists(4));
  // Only for exact readings.
  EXPECT_EQ(textsOf(lookup({abbrPath("n")})), (Texts{"你", "尼"}));

  // Typed quotes, wildcards and brackets match only themselves.
  EXPECT_EQ(textsOf(lookup({exactPath("a'%[", 4)})), (Texts{"㖞"}));
  // As a wildcard, the percent sign would match the rare rows; taken literally, it equals no
  // stored reading. The next input, too, has to be compared as one plain value.
  EXPECT_TRUE(lookup({exactPath("%", 1)}).empty());
  EXPECT_TRUE(lookup({exactPath("' OR 1=1 --", 4)}).empty());
}

// Translations need both the preview mode and a suitable target language. "en", "auto" and
// "zh-Hant" give them, "ja" does not, and plain Chinese mode gives none even for "en".
TEST_F(ChineseLookupTest, TranslationsOnlyForThePreviewAndItsLanguages) {
  const auto id = harness.addWord("你好", "ni hao", 1000);
  harness.addWord("拟好", "ni hao", 10);
  harness.fixture.addMapping(id, harness.fixture.addEnglish(test::EnglishRow{.word = "hello", .frequency = 5}));

  const struct {
    InputMode mode;
    const char* target;
    bool translated;
  } cases[] = {{InputMode::chinese, "en", false},
               {InputMode::chinesePreview, "ja", false},
               {InputMode::chinesePreview, "en", true},
               {InputMode::chinesePreview, "auto", true},
               {InputMode::chinesePreview, "zh-Hant", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    service().switches.translationTargetLanguage = c.target;
    const auto found = lookup({exactPath("ni hao", 5)}, c.mode);
    ASSERT_EQ(textsOf(found), (Texts{"你好", "拟好"}));
    // The first form holds "hello" for 你好 and an empty list for the unmapped 拟好.
    // TranslationLists(2) is two empty lists, not a missing value.
    EXPECT_EQ(found.translations(), (c.translated ? TranslationLists{{"hello"}, {}} : TranslationLists(2)));
  }
}

// Full pinyin reports the raw length of the path, 9. Double pinyin sums the syllable lengths, 2 +
// 2 + 2 = 6, and reports 0 when the path has none.
TEST_F(ChineseLookupTest, MatchedLengthCountsKeysInDoublePinyin) {
  harness.addWord("你好吗", "ni hao ma", 800);
  auto path = exactPath("ni hao ma", 9);
  path.syllableLengths = std::vector<std::int64_t>{2, 2, 2};

  EXPECT_EQ(lookup({path})[0].matchedLength, 9);
  service().switches.isDoublePinyinEnabled = true;
  EXPECT_EQ(lookup({path})[0].matchedLength, 6);
  path.syllableLengths.reset();
  EXPECT_EQ(lookup({path})[0].matchedLength, 0);
}

// A hint adds characters read like the first syllable. 忠忠 is left out of the additions because it
// has two characters, and 重 because it is stored under another reading.
TEST_F(ChineseLookupTest, HintAddsTheSingleCharactersOfTheFirstSyllable) {
  harness.addWord("中国", "zhong guo", 900);
  harness.addWord("中", "zhong", 3000);
  harness.addWord("忠忠", "zhong", 2000);
  harness.addWord("钟", "zhong", 500);
  harness.addWord("重", "chong", 500);
  auto path = exactPath("zhong guo", 8);
  path.displayText = "zhong guo";

  // With a path present, the text of the hint does not matter: the syllable comes from the path.
  // The added 中 covers the 5 letters of "zhong", or 2 keys once double pinyin is on.
  auto found = lookup({path}, InputMode::chinese, "ignored");
  EXPECT_EQ(textsOf(found), (Texts{"中国", "中", "钟"}));
  EXPECT_EQ(found[1].matchedLength, 5);

  // Without paths the hint itself is the syllable; a listed character is not
  // repeated.
  EXPECT_EQ(textsOf(lookup({}, InputMode::chinese, "ZHONG")), (Texts{"中", "钟"}));
  // 忠忠 appears here because the exact reading itself finds it. The hint would add 中 and 钟, but
  // both are already listed.
  EXPECT_EQ(textsOf(lookup({exactPath("zhong", 5)}, InputMode::chinese, "zhong")), (Texts{"中", "忠忠", "钟"}));

  service().switches.isDoublePinyinEnabled = true;
  EXPECT_EQ(lookup({path}, InputMode::chinese, "x")[1].matchedLength, 2);
}

TEST_F(ChineseLookupTest, ExactMatchCarriesTheFinalList) {
  harness.addWord("你好", "ni hao", 1000);
  harness.addWord("北京", "bei jing", 700);
  // The exact-pinyin match a whole query reports for these paths (a reading
  // each).
  const auto exactMatch = [&](const std::vector<PinyinPath>& paths) {
    std::vector<PinyinSegmentationResult> readings;
    for (const auto& path : paths) readings.push_back(query_test::reading({path}));
    // Runs the whole query, since the exact match is part of its result and not of the list that
    // the direct lookup returns.
    const auto result = service().queryCandidates("nihao", readings, InputMode::chinese, std::nullopt, std::nullopt);
    EXPECT_EQ(result.exactPinyinMatch.translations().size(), result.exactPinyinMatch.size());
    return textsOf(result.exactPinyinMatch);
  };

  // A corrected exact reading also counts towards the exact match, behind the uncorrected word.
  EXPECT_EQ(exactMatch({exactPath("ni hao", 5), exactPath("bei jing", 7, true)}), (Texts{"你好", "北京"}));
  EXPECT_EQ(exactMatch({abbrPath("bj")}), Texts{});          // no exact reading
  EXPECT_EQ(exactMatch({exactPath("wu you", 5)}), Texts{});  // nothing found
  EXPECT_EQ(exactMatch({}), Texts{});
}

// The context may reorder the first thirty words and must leave the rest alone. With 平 at index 1,
// that window holds 字00, 平 and 字01 to 字28, thirty words in all.
TEST_F(ChineseLookupTest, ContextReordersOnlyTheThirtyMostFrequent) {
  // 40 words read "shi", stored least frequent first; word i has frequency
  // 1000 - 10 i, so the frequency order is 字00 ... 字39.
  Texts byFrequency;
  for (int i = 0; i < 40; ++i) byFrequency.push_back("字" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Stored in reverse, so the expected order cannot come from the order of insertion.
  for (int i = 39; i >= 0; --i) harness.addWord(byFrequency[i], "shi", 1000 - 10 * i);
  harness.addWord("平", "shi", 1000);  // ties keep lookup order: after 字00

  Texts expected = byFrequency;
  expected.insert(expected.begin() + 1, "平");
  EXPECT_EQ(textsOf(lookup({exactPath("shi", 3)})), expected);

  // After "我们", the model strongly expects 字04 and 字34.
  harness.fixture.addVocabulary("word_bigram_vocab_simplified", "字04", 1);
  harness.fixture.addVocabulary("word_bigram_vocab_simplified", "字34", 2);
  // Both words get the same value after 们, so their different outcomes come from the window alone:
  // 字04 is inside it, 字34 is not.
  harness.fixture.addPackedModel("word_bigram_simplified", "们", 1000, {{1, 160}, {2, 160}});
  service().setContextTail("我们");
  const auto ranked = textsOf(lookup({exactPath("shi", 3)}));
  EXPECT_EQ(ranked.front(), "字04");
  // 平 shifts the words after 字00 by one, which puts 字34 at index 35.
  EXPECT_EQ(ranked[35], "字34");  // outside the window: frequency order
  Texts rest(ranked.begin() + 30, ranked.end());
  // For the same reason the tail from index 30 begins with 字29, so it equals the frequency list
  // from 29 on.
  EXPECT_EQ(rest, Texts(byFrequency.begin() + 29, byFrequency.end()));
}

}  // namespace
}  // namespace mivela
