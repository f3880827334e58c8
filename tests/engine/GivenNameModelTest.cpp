/*
 * Checks a model that builds Chinese personal names from pinyin syllables by adding up the log
 * probabilities of their parts. names() takes one syllable per element and returns the best
 * combinations first; the number of syllables and the tables they are found in decide the shape of
 * the name. parse() reads the model from JSON text and load() from a file, and both refuse a
 * malformed model as a whole.
 */
#include "GivenNameModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

constexpr const char* kModel = R"({
  "surnames": {"zhang": {"张": -3.0, "章": -6.0}, "ou yang": {"欧阳": -7.0}},
  "single": {"wei": {"伟": -3.0, "威": -5.0}, "hong": {"红": -4.0}},
  "first": {"wei": {"伟": -4.0}},
  "second": {"ming": {"明": -3.0, "鸣": -6.5}},
  "prefixes": {"xiao": {"小": -1.0}},
  "traditional": {"张": "張", "伟": "偉"}
})";

std::vector<std::string> textsOf(const std::vector<GivenNameModel::Name>& names) {
  std::vector<std::string> texts;
  for (const auto& name : names) texts.push_back(name.text);
  return texts;
}

TEST(GivenNameModelTest, OffersTheBestNamesOfEachShape) {
  const auto model = GivenNameModel::parse(kModel);
  ASSERT_TRUE(model);
  const std::vector<std::string> zhangWeiMing = {"zhang", "wei", "ming"};
  const auto three = model->names(zhangWeiMing);
  ASSERT_EQ(three.size(), GivenNameModel::kNamesPerSpan);
  // The sums are -10, -13 and -13.5. The fourth combination, with both rarer characters, comes to
  // -16.5 and falls to the limit of names per span.
  EXPECT_EQ(textsOf(three), (std::vector<std::string>{"张伟明", "章伟明", "张伟鸣"}));
  EXPECT_EQ(three[0].pinyin, "zhang wei ming");
  // ln P = ln 0.65 - 3 - 4 - 3, times the name tokens.
  EXPECT_NEAR(static_cast<double>(three[0].frequency), GivenNameModel::kNameTokens * 0.65 * std::exp(-10.0), 1.0);

  const std::vector<std::string> zhangWei = {"zhang", "wei"};
  // With two syllables the given name comes from "single", where the sums are -6, -8 and -9.
  EXPECT_EQ(textsOf(model->names(zhangWei)), (std::vector<std::string>{"张伟", "张威", "章伟"}));
  // In traditional forms where they differ.
  EXPECT_EQ(model->names(zhangWeiMing, true)[0].text, "張偉明");
  // A nickname: 小 before a given name.
  const std::vector<std::string> xiaoHong = {"xiao", "hong"};
  EXPECT_EQ(textsOf(model->names(xiaoHong)), (std::vector<std::string>{"小红"}));
  // A double surname before one character.
  const std::vector<std::string> ouYangWei = {"ou", "yang", "wei"};
  // The first two syllables are looked up together as "ou yang", and the last one again in
  // "single".
  EXPECT_EQ(textsOf(model->names(ouYangWei)), (std::vector<std::string>{"欧阳伟", "欧阳威"}));
  // Other lengths and readings without parts have none.
  const std::vector<std::string> one = {"zhang"};
  const std::vector<std::string> unknown = {"zhang", "qqq"};
  const std::vector<std::string> four = {"zhang", "wei", "ming", "ming"};
  EXPECT_TRUE(model->names(one).empty());
  EXPECT_TRUE(model->names(unknown).empty());
  EXPECT_TRUE(model->names(four).empty());
}

TEST(GivenNameModelTest, RefusesMalformedModels) {
  // Besides text that is no object, this covers missing tables, a score that is a string, an array
  // in place of a reading's characters, and a number as traditional form.
  for (const char* json : {"", "[]", R"({"surnames": {}})",
                           R"({"surnames": {"zhang": {"张": "x"}}, "single": {}, "first": {}, "second": {},
                               "prefixes": {}})",
                           R"({"surnames": {"zhang": []}, "single": {}, "first": {}, "second": {}, "prefixes": {}})",
                           R"({"surnames": {}, "single": {}, "first": {}, "second": {}, "prefixes": {},
                               "traditional": {"张": 1}})"}) {
    EXPECT_FALSE(GivenNameModel::parse(json)) << json;
  }
  test::TempDir dir;
  EXPECT_EQ(GivenNameModel::load(dir / "missing.json"), nullptr);
  std::ofstream(dir / "bad.json") << "{";
  EXPECT_EQ(GivenNameModel::load(dir / "bad.json"), nullptr);
  // The same loader accepts a good file, so the null results above come from the files and not
  // from the directory.
  std::ofstream(dir / "good.json") << kModel;
  EXPECT_NE(GivenNameModel::load(dir / "good.json"), nullptr);
}

}  // namespace
}  // namespace mivela
