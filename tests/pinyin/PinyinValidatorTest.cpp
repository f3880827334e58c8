/*
 * Checks which texts a PinyinValidator accepts and where it gets its syllable list. The fixture's
 * tests write small app bundles to a temporary folder, construct a validator over them and query
 * it. Bundles are tried in order until one yields a usable list; if none does, the validator is
 * empty and reports itself as not loaded. One test redirects the main bundle path around the first
 * use of the shared instance, and the last examines the shipped list.
 */
#include "mivela/pinyin/PinyinValidator.h"

#include <gtest/gtest.h>

#include <regex>

#include "PinyinTestSupport.h"

namespace mivela {
namespace {

using test::makeBundle;

// Each test has its own temporary folder, which outlives the validators built in the test body, so
// bundle names cannot clash between tests.
class PinyinValidatorTest : public ::testing::Test {
 protected:
  Bundle bundle(const std::string& name, const std::optional<std::string>& contents) {
    return makeBundle(dir_.path(), name, contents);
  }

  test::TempDir dir_;
};

TEST_F(PinyinValidatorTest, TestsTheLowerCaseFormOfTheText) {
  const PinyinValidator validator({bundle("Main", R"({"syllables": ["zhang", "lv", "Ma"]})")});
  ASSERT_TRUE(validator.isLoaded());
  for (const char* text : {"zhang", "Zhang", "ZHANG", "zHaNg", "lv", "LV"}) EXPECT_TRUE(validator.isValid(text)) << text;
  // Entries are kept as listed, so one written with a capital is never found.
  EXPECT_FALSE(validator.isValid("Ma"));
  EXPECT_FALSE(validator.isValid("ma"));
  EXPECT_FALSE(validator.isValid("zhan"));
  EXPECT_FALSE(validator.isValid(""));
  // The entry did load, so the two failed lookups above come from lowering the text: "Ma" is
  // looked up as "ma", which is not in the set.
  EXPECT_EQ(validator.validSyllables().count("Ma"), 1u);
}

TEST_F(PinyinValidatorTest, AcceptsTheObjectFormAndABareArray) {
  struct Case {
    const char* name;
    const char* json;
    bool loaded;
    std::size_t count;
  };
  // The repeated "ba" counts once. An empty array is a usable list, while one entry that is not a
  // string rejects the whole list: the count is 0, not 1 for the good "a".
  const Case cases[] = {
      {"object", R"({"syllables": ["a", "ba"], "source": "ignored"})", true, 2},
      {"bare array", R"(["a", "ba", "ba"])", true, 2},
      {"empty array", R"({"syllables": []})", true, 0},
      {"no member", R"({"names": ["a"]})", false, 0},
      {"member of another type", R"({"syllables": "a ba"})", false, 0},
      {"non-string entry", R"({"syllables": ["a", 1]})", false, 0},
      {"not json", R"({"syllables": ["a", )", false, 0},
      {"a string", R"("a")", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PinyinValidator validator({bundle(c.name, std::string(c.json))});
    EXPECT_EQ(validator.isLoaded(), c.loaded);
    EXPECT_EQ(validator.validSyllables().size(), c.count);
  }
}

TEST_F(PinyinValidatorTest, EmptyListAnswersFalseForEveryText) {
  const PinyinValidator validator({bundle("Main", R"({"syllables": []})")});
  // Being loaded means that a list was read, not that it has entries.
  EXPECT_TRUE(validator.isLoaded());
  EXPECT_FALSE(validator.isValid("a"));
  EXPECT_FALSE(validator.isValid(""));
}

TEST_F(PinyinValidatorTest, EmptyTextIsValidOnlyWhenListed) {
  // Empty text has no special treatment; the answer depends on whether the list contains it.
  EXPECT_TRUE(PinyinValidator({bundle("WithEmpty", R"(["", "a"])")}).isValid(""));
  EXPECT_FALSE(PinyinValidator({bundle("WithoutEmpty", R"(["a"])")}).isValid(""));
}

TEST_F(PinyinValidatorTest, LoadsFromTheFirstBundleWithAUsableCopy) {
  const PinyinValidator validator({bundle("NoResource", std::nullopt), bundle("Broken", "{not json"),
                                   bundle("Good", R"({"syllables": ["hao"]})"),
                                   bundle("Later", R"({"syllables": ["ni"]})")});
  EXPECT_TRUE(validator.isLoaded());
  EXPECT_TRUE(validator.isValid("hao"));
  // Loading stops at "Good", and lists are not merged, so the "ni" of the later bundle stays
  // unknown.
  EXPECT_FALSE(validator.isValid("ni"));
}

TEST_F(PinyinValidatorTest, StaysEmptyWhenNoBundleHasAUsableCopy) {
  // Three kinds of unusable bundle: no resource, a member of the wrong type, and a folder that
  // does not exist.
  const PinyinValidator validator({bundle("NoResource", std::nullopt), bundle("Broken", R"({"syllables": 3})"),
                                   Bundle(dir_ / "Missing.app")});
  EXPECT_FALSE(validator.isLoaded());
  EXPECT_TRUE(validator.validSyllables().empty());
  EXPECT_FALSE(validator.isValid("hao"));
  EXPECT_FALSE(PinyinValidator(std::vector<Bundle>{}).isLoaded());
}

TEST_F(PinyinValidatorTest, SharedInstanceReadsTheMainBundleFirst) {
  // The only test in this binary that builds the process-wide instance.
  Bundle::setMainBundlePath(bundle("Host", R"({"syllables": ["ni", "hao"]})").bundlePath());
  // This first call must come between the two path changes, because the list is read while the
  // path points at "Host". After the reset below, the instance still answers from that list.
  const auto& shared = PinyinValidator::shared();
  Bundle::setMainBundlePath(std::nullopt);
  EXPECT_TRUE(shared->isLoaded());
  EXPECT_TRUE(shared->isValid("hao"));
  EXPECT_EQ(&shared, &PinyinValidator::shared());
}

TEST(ShippedSyllables, ListsTheTonelessSyllablesWithUmlautAsV) {
  const auto validator = test::shippedValidator();
  ASSERT_TRUE(validator->isLoaded());
  const auto& syllables = validator->validSyllables();
  // The limits are exclusive and leave room for small edits of the list, so 401 to 419 entries
  // pass.
  EXPECT_GT(syllables.size(), 400u);
  EXPECT_LT(syllables.size(), 420u);
  // regex_match has to cover the whole text, so an empty entry, a tone digit, a capital or "ü"
  // would fail.
  const std::regex lowerLetters("[a-z]+");
  for (const auto& syllable : syllables) EXPECT_TRUE(std::regex_match(syllable, lowerLetters)) << syllable;
  for (const char* s : {"a", "e", "o", "er", "lv", "lve", "nv", "nve", "zhuang", "xian", "den", "kei", "ei", "nou"}) {
    EXPECT_TRUE(validator->isValid(s)) << s;
  }
  // Readings without a vowel and spellings with u for the umlaut are not syllables.
  for (const char* s : {"m", "n", "ng", "hm", "hng", "lu:", "lue", "jv", "b", "zh"}) EXPECT_FALSE(validator->isValid(s)) << s;
}

}  // namespace
}  // namespace mivela
