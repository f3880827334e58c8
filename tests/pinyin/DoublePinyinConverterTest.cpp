/*
 * Runs typed key strings through the converter of each double pinyin scheme and compares the full
 * pinyin that comes back. The cases pair one key string with the result expected per scheme, so
 * rules that differ between schemes sit side by side. Further tests pin the scheme list with its
 * raw values and display names, and read the tables behind each converter to check their sizes.
 */
#include "mivela/pinyin/DoublePinyinConverter.h"

#include <gtest/gtest.h>

#include <map>

#include "mivela/pinyin/DoublePinyinScheme.h"

namespace mivela {
namespace {

using enum DoublePinyinScheme;

// A scheme left out of the map is not checked for these keys: "oa" is tried in abc alone.
struct Example {
  const char* keys;
  std::map<DoublePinyinScheme, std::string> expected;
};

// Used where the scheme makes no difference, such as "jv" giving "ju". The map is filled from the
// scheme list, so a scheme added there is checked as well.
std::map<DoublePinyinScheme, std::string> inEveryScheme(const std::string& full) {
  std::map<DoublePinyinScheme, std::string> expected;
  for (const auto scheme : kAllDoublePinyinSchemes) expected[scheme] = full;
  return expected;
}

TEST(DoublePinyinConverter, WorkedExamplesInEveryScheme) {
  const std::vector<Example> examples{
      {"", inEveryScheme("")},
      // Upper case is lowered first.
      {"NIHK", {{flypy, "nihuai"}, {abc, "nihao"}, {natural, "nihao"}, {sogou, "nihao"}, {mspy, "nihao"}}},
      // An odd last key decodes alone.
      {"nih", inEveryScheme("nih")},
      {"a", {{abc, "zh"}, {ziguang, "ch"}, {flypy, "a"}}},
      // u-umlaut after j, q, x (and y in Sogou and Microsoft) is written u.
      {"jv", inEveryScheme("ju")},
      {"lv", inEveryScheme("lv")},
      {"yv",
       {{sogou, "yu"}, {mspy, "yu"}, {abc, "yv"}, {flypy, "yv"}, {natural, "yv"}, {ziguang, "yv"}, {jiajia, "yui"}}},
      {"jt",
       {{flypy, "jue"}, {natural, "jue"}, {sogou, "jue"}, {mspy, "jue"}, {abc, "jiang"}, {jiajia, "jeng"},
        {ziguang, "jeng"}}},
      // Zero-initial pairs come first.
      {"aa",
       {{flypy, "a"}, {natural, "a"}, {jiajia, "a"}, {sogou, "a"}, {mspy, "a"}, {ziguang, "a"}, {abc, "zha"}}},
      {"oa", {{abc, "a"}}},
      {"ai", {{flypy, "ai"}, {ziguang, "chi"}}},
      // A second key that is no final key of the initial splits the pair.
      {"xc", {{ziguang, "xc"}}},
      {"'a", inEveryScheme("'a")},
      {"uuiu",
       {{flypy, "shuchu"}, {natural, "shuchu"}, {sogou, "shuchu"}, {mspy, "shuchu"}, {jiajia, "chushu"},
        {ziguang, "zhushu"}, {abc, "uuiu"}}},
      // The one difference between Sogou and Microsoft: "t" after "d" and "t".
      {"dt", {{mspy, "dui"}, {sogou, "dve"}}},
  };
  for (const auto& example : examples) {
    for (const auto& [scheme, full] : example.expected) {
      EXPECT_EQ(doublePinyinConverter(scheme).convert(example.keys), full)
          << '"' << example.keys << "\" in " << rawValue(scheme);
    }
  }
}

TEST(DoublePinyinConverter, SentencesInEachScheme) {
  // Four key pairs each, giving the same four syllables. In flypy "vs" is "zhong", "go" is "guo",
  // "rf" is "ren" and "mb" is "min".
  const std::vector<std::pair<DoublePinyinScheme, const char*>> sentences{
      {flypy, "vsgorfmb"}, {abc, "asgorfmc"},   {natural, "vsgorfmn"}, {jiajia, "vygorrml"},
      {sogou, "vsgorfmn"}, {mspy, "vsgorfmn"}, {ziguang, "uhgorwmy"}};
  for (const auto& [scheme, keys] : sentences) {
    EXPECT_EQ(doublePinyinConverter(scheme).convert(keys), "zhongguorenmin") << rawValue(scheme);
  }
}

TEST(DoublePinyinScheme, RawValuesAndDisplayNames) {
  const std::vector<std::tuple<DoublePinyinScheme, const char*, const char*>> table{
      {flypy, "flypy", "Flypy"},   {abc, "abc", "ABC"},         {natural, "natural", "Natural"},
      {jiajia, "jiajia", "Jiajia"}, {sogou, "sogou", "Sogou"}, {mspy, "mspy", "Microsoft"},
      {ziguang, "ziguang", "Ziguang"}};
  // Stops the test on a length mismatch, because the loop indexes both lists with the same i; the
  // rows must also follow the order of the scheme list.
  ASSERT_EQ(table.size(), kAllDoublePinyinSchemes.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& [scheme, raw, displayName] = table[i];
    EXPECT_EQ(kAllDoublePinyinSchemes[i], scheme);
    EXPECT_EQ(rawValue(scheme), raw);
    EXPECT_EQ(displayNameKey(scheme), displayName);
    EXPECT_EQ(doublePinyinSchemeFromRawValue(raw), scheme);
  }
  // The lookup wants the exact raw value: a display name fails, and the scheme shown as
  // "Microsoft" is stored as "mspy".
  EXPECT_EQ(doublePinyinSchemeFromRawValue("Flypy"), std::nullopt);
  EXPECT_EQ(doublePinyinSchemeFromRawValue(""), std::nullopt);
  EXPECT_EQ(doublePinyinSchemeFromRawValue("microsoft"), std::nullopt);
}

TEST(DoublePinyinConverter, TablesHaveTheirDocumentedSizes) {
  const std::vector<std::pair<DoublePinyinScheme, std::size_t>> zeroInitialSizes{
      {flypy, 12}, {abc, 12}, {natural, 12}, {jiajia, 12}, {sogou, 66}, {mspy, 66}, {ziguang, 54}};
  for (const auto& [scheme, size] : zeroInitialSizes) {
    // A reference cast throws std::bad_cast if the converter is of another type, so the test fails
    // instead of reading a wrong object.
    const auto& tables = dynamic_cast<const DoublePinyinTableConverter&>(doublePinyinConverter(scheme)).tables();
    EXPECT_EQ(tables.zeroInitialMapping.size(), size) << rawValue(scheme);
    EXPECT_EQ(tables.initialMapping.size(), 26u) << rawValue(scheme);
    const bool hasSemicolon = scheme == sogou || scheme == mspy || scheme == ziguang;
    EXPECT_EQ(tables.finalMapping.at("*").contains(";"), hasSemicolon) << rawValue(scheme);
  }
}

}  // namespace
}  // namespace mivela
