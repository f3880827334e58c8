/*
 * Checks the Chinese-side lookups of PinyinRepository against a small seeded database, comparing
 * the candidates that come back with written-out texts. The fixture inserts words, English
 * translations and mappings through harness_.fixture and then builds the repository, so a test
 * starts with the data in place and may add or drop more. Expected orders follow from two seeded
 * values: updatedAt, set shortly before the harness time on two words, and frequency. Plain
 * lookups come first, then their variants with translations, the limited top-word queries, and the
 * effects of the script setting, unigrams and missing tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SqlPattern.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

// For lookups without an ordering: the texts sorted.
Texts sortedTextsOf(const std::vector<Candidate>& candidates) {
  auto texts = textsOf(candidates);
  std::sort(texts.begin(), texts.end());
  return texts;
}

// Takes its argument by value so that a braced list can be passed directly. Expected and found
// texts go through the same byte-wise sort, so they meet in the same order.
Texts sorted(Texts texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// A small lexicon around "zhong guo", with traditional forms, translations,
// a recently used word and tombstones.
class PinyinRepositoryChineseLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& f = harness_.fixture;
    const std::int64_t now = harness_.now();
    zhong_ = f.addChinese({.word = "中", .pinyin = "zhong", .frequency = 9000});
    zhongguo_ = f.addChinese({.word = "中国", .wordTrad = "中國", .pinyin = "zhong guo", .frequency = 20000});
    f.addChinese({.word = "中国人", .wordTrad = "中國人", .pinyin = "zhong guo ren", .frequency = 10000});
    f.addChinese({.word = "中国队", .wordTrad = "中國隊", .pinyin = "zhong guo dui", .frequency = 15000});
    f.addChinese({.word = "种果", .pinyin = "zhong guo", .frequency = 100, .updatedAt = now - 100});
    // At 50000 this row has a higher frequency than 中国 at 20000, so a lookup that ignored
    // isDeleted would show it.
    f.addChinese({.word = "钟国", .pinyin = "zhong guo", .frequency = 50000, .isDeleted = 1});
    f.addChinese({.word = "国", .wordTrad = "國", .pinyin = "guo", .frequency = 8000});
    f.addChinese({.word = "国家", .wordTrad = "國家", .pinyin = "guo jia", .frequency = 7000});
    f.addChinese({.word = "主观", .wordTrad = "主觀", .pinyin = "zhu guan", .frequency = 3000});
    // "zi ge" shortens to "zg" while "zhong guo" shortens to "zhg". These two rows therefore tell
    // a search for the typed letters alone from one that also tries "zh" for "z".
    f.addChinese({.word = "自个", .wordTrad = "自個", .pinyin = "zi ge", .frequency = 2000});
    f.addChinese({.word = "资格", .pinyin = "zi ge", .frequency = 2500, .updatedAt = now - 50});
    f.addChinese({.word = "长城", .wordTrad = "長城", .pinyin = "chang cheng", .frequency = 6000});
    f.addChinese({.word = "中国话", .pinyin = "zhong guo hua", .frequency = 90000, .isDeleted = 1});

    const auto china = f.addEnglish({.word = "China", .frequency = 500});
    const auto kingdom = f.addEnglish({.word = "Middle Kingdom", .frequency = 10});
    const auto cathay = f.addEnglish({.word = "Cathay", .frequency = 1});
    const auto sino = f.addEnglish({.word = "Sino", .frequency = 1, .isDeleted = 1});
    // Mapping times rise from 100 to 400, but the two newest do not count: 300 is a deleted
    // mapping, and 400 leads to Sino, whose English row is deleted. That leaves Middle Kingdom at
    // 200 ahead of China at 100.
    f.addMapping(zhongguo_, china, 100);
    f.addMapping(zhongguo_, kingdom, 200);  // the newest live mapping
    f.addMapping(zhongguo_, cathay, 300, 1);
    f.addMapping(zhongguo_, sino, 400);
    // Rows that a test adds after this point are found too, as the suffix and English-word tests
    // rely on.
    repository_ = harness_.makeRepository();
  }

  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::int64_t zhong_ = 0;
  std::int64_t zhongguo_ = 0;
};

TEST_F(PinyinRepositoryChineseLookupTest, ExactLookupFindsLiveWordsOfTheReading) {
  auto found = repository_->lookupExact("zhong guo");
  EXPECT_EQ(sortedTextsOf(found), sorted({"中国", "种果"}));
  // The exact lookup promises no order, so the list is cut down to 中国 before one candidate is
  // compared as a whole.
  std::erase_if(found, [](const Candidate& c) { return c.text != "中国"; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Candidate{.id = zhongguo_, .text = "中国", .pinyin = "zhong guo", .frequency = 20000}));
  // The reading must match in full: "zhong gu" is the start of "zhong guo" and still finds
  // nothing.
  EXPECT_TRUE(repository_->lookupExact("zhong gu").empty());
  EXPECT_TRUE(repository_->lookupExact("").empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, AbbreviationVariants) {
  // A z, c or s without an h may also stand for zh, ch or sh, so n such letters give 2^n variants:
  // "sc" gives 4, "zcs" gives 8. A typed "zh" is not reduced to "z", and the h of "nh" changes
  // nothing.
  const std::pair<std::string, Texts> cases[] = {
      {"zg", {"zg", "zhg"}},
      {"sc", {"sc", "sch", "shc", "shch"}},
      {"zhg", {"zhg"}},
      {"chch", {"chch"}},
      {"zcs", {"zcs", "zcsh", "zchs", "zchsh", "zhcs", "zhcsh", "zhchs", "zhchsh"}},
      {"zcsz", {"zcsz"}},  // sixteen variants: searched only as typed
      {"nh", {"nh"}},
      {"", {""}},
  };
  for (const auto& [abbreviation, variants] : cases) {
    // Vectors compare element by element, so the order counts as well: the typed form leads and
    // the variants follow in the listed order.
    EXPECT_EQ(PinyinRepository::expandAbbreviationVariants(abbreviation), variants) << abbreviation;
  }
}

TEST_F(PinyinRepositoryChineseLookupTest, AbbreviationLookupExpandsLoneSibilantsRecentFirst) {
  // Recently touched words first, newest first; then by frequency.
  EXPECT_EQ(textsOf(repository_->lookupAbbreviations("zg")), (Texts{"资格", "种果", "中国", "主观", "自个"}));
  // The typed "zh" shuts out 资格 and 自个, whose abbreviation is "zg". 中国人 is absent because its
  // abbreviation "zhgr" is longer: the match is on the whole abbreviation.
  EXPECT_EQ(textsOf(repository_->lookupAbbreviations("zhg")), (Texts{"种果", "中国", "主观"}));
  EXPECT_EQ(textsOf(repository_->lookupAbbreviations("cc")), (Texts{"长城"}));
  // Four lone sibilants are searched as typed, and no row is abbreviated "zcsz".
  EXPECT_TRUE(repository_->lookupAbbreviations("zcsz").empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, PrefixLookupNeedsAtLeastOneMoreSyllable) {
  // Both conditions must hold. 主观 is also abbreviated "zhg", but its reading starts with "zhu" and
  // so it stays out.
  EXPECT_EQ(sortedTextsOf(repository_->lookupPrefix("zhong", "zhg")), sorted({"中国", "种果"}));
  EXPECT_EQ(textsOf(repository_->lookupPrefix("zhong", "zhgr")), (Texts{"中国人"}));
  EXPECT_EQ(textsOf(repository_->lookupPrefix("zhong guo", "zhgd")), (Texts{"中国队"}));
  // 中 has exactly the reading "zhong" and the abbreviation "zh", so no further syllable follows
  // the prefix. The next case stops inside a syllable, and "zhon" does not match "zhong".
  EXPECT_TRUE(repository_->lookupPrefix("zhong", "zh").empty());
  EXPECT_TRUE(repository_->lookupPrefix("zhon", "zhg").empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, SuffixLookupNeedsASyllableBeforeAndTakesInputLiterally) {
  EXPECT_EQ(sortedTextsOf(repository_->lookupSuffix("guo", "zhg")), sorted({"中国", "种果"}));
  // 国 is read "guo" with nothing before it. In the next case 国家 has "guo" at the start of its
  // reading, not at the end.
  EXPECT_TRUE(repository_->lookupSuffix("guo", "g").empty());
  EXPECT_TRUE(repository_->lookupSuffix("guo", "gj").empty());
  // Wildcards in the input match only themselves.
  EXPECT_TRUE(repository_->lookupSuffix("g_o", "zhg").empty());
  // As a live wildcard, "%" would accept the readings of 中国 and 种果.
  EXPECT_TRUE(repository_->lookupSuffix("%", "zhg").empty());
  EXPECT_TRUE(repository_->lookupSuffixWithTranslation("g%", "zhg").candidates.empty());
  // Here the wildcard characters are real data, in the reading and in the abbreviation. Finding
  // the row shows that escaping keeps such characters searchable and does not drop them.
  harness_.fixture.addChinese({.word = "百分", .pinyin = "bai %_", .pinyinAbbr = "b%"});
  EXPECT_EQ(textsOf(repository_->lookupSuffix("%_", "b%")), (Texts{"百分"}));
}

TEST_F(PinyinRepositoryChineseLookupTest, TranslationLookupsTakeTheNewestLiveMapping) {
  const Texts kingdom{"Middle Kingdom"};
  const std::vector<std::pair<std::string, std::function<TranslatedCandidates()>>> lookups = {
      {"exact", [&] { return repository_->lookupExactWithTranslation("zhong guo"); }},
      {"abbreviation", [&] { return repository_->lookupAbbreviationsWithTranslation("zhg"); }},
      {"prefix", [&] { return repository_->lookupPrefixWithTranslation("zhong", "zhg"); }},
      {"suffix", [&] { return repository_->lookupSuffixWithTranslation("guo", "zhg"); }},
  };
  for (const auto& [name, lookup] : lookups) {
    SCOPED_TRACE(name);
    const auto result = lookup();
    // The two lists run in parallel, so the sizes must agree before the loop indexes translations
    // with a candidate's position.
    ASSERT_EQ(result.candidates.size(), result.translations.size());
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
      const bool isZhongguo = result.candidates[i].id == zhongguo_;
      // A word without a mapping, such as 种果, keeps its place with an empty list, so positions do
      // not shift.
      EXPECT_EQ(result.translations[i], isZhongguo ? kingdom : Texts{}) << result.candidates[i].text;
    }
    const auto texts = textsOf(result.candidates);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "中国"), texts.end());
  }
  // The suffix lookup orders by frequency; the others put the recently
  // touched words first, newest first, then by frequency.
  EXPECT_EQ(textsOf(repository_->lookupSuffixWithTranslation("guo", "zhg").candidates), (Texts{"中国", "种果"}));
  EXPECT_EQ(textsOf(repository_->lookupExactWithTranslation("zhong guo").candidates), (Texts{"种果", "中国"}));
  EXPECT_EQ(textsOf(repository_->lookupAbbreviationsWithTranslation("zg").candidates),
            (Texts{"资格", "种果", "中国", "主观", "自个"}));
  EXPECT_EQ(textsOf(repository_->lookupPrefixWithTranslation("zhong", "zhg").candidates), (Texts{"种果", "中国"}));
  EXPECT_EQ(textsOf(repository_->lookupPrefixWithTranslation("zhong", "zhgr").candidates), (Texts{"中国人"}));
}

TEST_F(PinyinRepositoryChineseLookupTest, HighFrequencyPrefixGivesAtMostOneWordAbove10000) {
  const auto result = repository_->lookupHighFrequencyPrefix("zhong");
  // 中国 at 20000 beats 中国队 at 15000, and just the one word is returned. For "zhong guo" below, 中国
  // itself is out because the prefix needs another syllable.
  EXPECT_EQ(textsOf(result.candidates), (Texts{"中国"}));
  EXPECT_EQ(result.translations, (TranslationLists{{"Middle Kingdom"}}));
  // 中国人 has exactly 10000 and 中国队 15000; 中国话 is deleted.
  EXPECT_EQ(textsOf(repository_->lookupHighFrequencyPrefix("zhong guo").candidates), (Texts{"中国队"}));
  // The live words starting with "guo" reach at most 8000, below the threshold.
  EXPECT_TRUE(repository_->lookupHighFrequencyPrefix("guo").candidates.empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, TopWordsBindTheirLimit) {
  EXPECT_EQ(textsOf(repository_->topWordsByPinyin("zhong guo", 1)), (Texts{"种果"}));
  EXPECT_EQ(textsOf(repository_->topWordsByPinyin("zhong guo", 8)), (Texts{"种果", "中国"}));
  // Unlike lookupAbbreviations, this query does not widen "zg" to "zhg", so 种果 and 中国 are missing.
  EXPECT_EQ(textsOf(repository_->topWordsByAbbr("zg", 8)), (Texts{"资格", "自个"}));
  EXPECT_EQ(textsOf(repository_->topWordsByAbbr("zhg", 2)), (Texts{"种果", "中国"}));
  // The extra argument is a glob on the reading: of the three "zhg" words, only "zhu guan" fits
  // "zh* guan".
  EXPECT_EQ(textsOf(repository_->topWordsByAbbr("zhg", "zh* guan", 8)), (Texts{"主观"}));
  EXPECT_EQ(textsOf(repository_->topWordsByAbbr("zhg", "zhong g*", 8)), (Texts{"种果", "中国"}));
  // Once escaped, the star stands for itself, and no reading contains one. Unescaped, it would let
  // the "zhg" words through.
  EXPECT_TRUE(repository_->topWordsByAbbr("zhg", SqlPattern::escapeGlob("zh*"), 8).empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, TopWordsOfSeveralKeysAnswerEachKeyAsItsOwnLookup) {
  const auto results = repository_->topWords({{.pinyin = "zhong guo"},
                                              {.abbreviation = "zg"},
                                              {.abbreviation = "zhg", .glob = "zh* guan"},
                                              {.pinyin = "mei you zhe ge ci"}},
                                             8);
  // One result list per key, in the order of the keys, so a key that finds nothing still holds its
  // place as an empty list.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(textsOf(results[0]), (Texts{"种果", "中国"}));
  EXPECT_EQ(textsOf(results[1]), (Texts{"资格", "自个"}));
  EXPECT_EQ(textsOf(results[2]), (Texts{"主观"}));
  EXPECT_TRUE(results[3].empty());
  EXPECT_TRUE(repository_->topWords({}, 8).empty());
}

TEST_F(PinyinRepositoryChineseLookupTest, EnglishWordsForPinyinAreMergedAndLive) {
  const std::int64_t now = harness_.now();
  const auto trade = harness_.fixture.addChinese({.word = "中果", .pinyin = "zhong guo", .frequency = 1});
  const auto fresh = harness_.fixture.addEnglish({.word = "Zhongguo", .frequency = 1, .updatedAt = now - 10});
  // SetUp does not keep the ids of China and 钟国, so they are read back by word. The optional is
  // dereferenced directly, which relies on the seeded row being there.
  const auto china = repository_->database()->query("SELECT id FROM english_table WHERE word = 'China'");
  harness_.fixture.addMapping(trade, *china[0].integer("id"));
  harness_.fixture.addMapping(zhongguo_, fresh);
  // A tombstoned Chinese row keeps its mapping until the purge; it must not show.
  const auto bell = harness_.fixture.addEnglish({.word = "Bell Country", .frequency = 99999});
  const auto deleted = repository_->database()->query("SELECT id FROM chinese_table WHERE word = '钟国'");
  harness_.fixture.addMapping(*deleted[0].integer("id"), bell);

  const auto result = repository_->englishWordsForPinyin("zhong guo");
  // Zhongguo has frequency 1 but was touched ten seconds ago, so it leads; China with 500 and
  // Middle Kingdom with 10 follow. China is mapped from both 中国 and 中果, yet appears once with both
  // words listed.
  EXPECT_EQ(textsOf(result.candidates), (Texts{"Zhongguo", "China", "Middle Kingdom"}));
  EXPECT_EQ(result.translations, (TranslationLists{{"中国"}, {"中国", "中果"}, {"中国"}}));
  for (const auto& candidate : result.candidates) {
    EXPECT_TRUE(candidate.isEnglish);
    EXPECT_EQ(candidate.pinyin, "zhong guo");
  }
}

TEST_F(PinyinRepositoryChineseLookupTest, TraditionalModeShowsTheTraditionalColumn) {
  harness_.storedMode = 1;
  // 种果 was added without a traditional form and is still shown by its plain word.
  EXPECT_EQ(sortedTextsOf(repository_->lookupExact("zhong guo")), sorted({"中國", "种果"}));
  EXPECT_EQ(textsOf(repository_->lookupAbbreviations("zhg")), (Texts{"种果", "中國", "主觀"}));
  EXPECT_EQ(textsOf(repository_->lookupPrefix("zhong", "zhgr")), (Texts{"中國人"}));
  EXPECT_EQ(textsOf(repository_->lookupSuffix("jia", "gj")), (Texts{"國家"}));
  EXPECT_EQ(textsOf(repository_->lookupSuffixWithTranslation("jia", "gj").candidates), (Texts{"國家"}));
  EXPECT_EQ(textsOf(repository_->lookupHighFrequencyPrefix("zhong").candidates), (Texts{"中國"}));
  EXPECT_EQ(textsOf(repository_->topWordsByAbbr("chch", 8)), (Texts{"長城"}));
  EXPECT_EQ(repository_->englishWordsForPinyin("zhong guo").translations, (TranslationLists{{"中國"}, {"中國"}}));

  // Read afresh: the next lookup follows a change of the setting.
  harness_.storedMode = 0;
  EXPECT_EQ(sortedTextsOf(repository_->lookupExact("zhong guo")), sorted({"中国", "种果"}));
  // With no stored mode the language list decides, and zh-HK selects the traditional forms.
  harness_.storedMode = std::nullopt;
  harness_.languages = {"zh-HK"};
  EXPECT_EQ(sortedTextsOf(repository_->lookupExact("zhong guo")), sorted({"中國", "种果"}));
}

TEST_F(PinyinRepositoryChineseLookupTest, CandidatesCarryTheUnigramBoost) {
  harness_.fixture.addUnigram("中国", 1, harness_.now());
  const auto found = repository_->topWordsByPinyin("zhong guo", 8);
  ASSERT_EQ(found.size(), 2u);
  // 种果 was used recently and comes first, so 中国 is at index 1. The unigram row adds 300000 to its
  // stored 20000, and 种果 keeps its plain 100.
  EXPECT_EQ(found[1].frequency, 20000 + 300000);
  EXPECT_EQ(found[0].frequency, 100);
  // The boost does not reorder rows: that is the candidate engine's work.
  EXPECT_EQ(textsOf(repository_->topWordsByPinyin("zhong guo", 8)), (Texts{"种果", "中国"}));
}

TEST_F(PinyinRepositoryChineseLookupTest, MissingTablesGiveEmptyResults) {
  // The mapping table goes first, while the Chinese rows still exist: a lookup with translations
  // then gives nothing at all, not words with empty translations.
  harness_.fixture.exec("DROP TABLE cn_en_mapping");
  EXPECT_TRUE(repository_->lookupExactWithTranslation("zhong guo").candidates.empty());
  EXPECT_TRUE(repository_->englishWordsForPinyin("zhong guo").candidates.empty());
  harness_.fixture.exec("DROP TABLE chinese_table");
  EXPECT_TRUE(repository_->lookupExact("zhong guo").empty());
  EXPECT_FALSE(repository_->isHealthy());
}

}  // namespace
}  // namespace mivela
