// Cangjie and Sucheng lookup over a fixture lexicon: exact matches before
// prefix matches by code length, rare characters only when switched on,
// each text once, the output script, typed wildcards, and the frequency
// raise of a committed candidate.

#include "ShapeLexicon.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/UserDefaults.h"
#include "support/CandidateTexts.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using test::textsOf;

using Texts = std::vector<std::string>;

// The members depend on their order: the database file needs the directory, and the stage holds a
// plain pointer to the repository, which must therefore be declared before it and so be destroyed
// after it.
class ShapeLexiconTest : public ::testing::Test {
 protected:
  // The frequencies are chosen so that code length and frequency disagree: 晶 (900) is more
  // frequent than 明 (800) but has the longer code. The largest quick frequency, 1000, is what a
  // raise starts from.
  ShapeLexiconTest() {
    quick("日", "a", "a", 1000, "sun");
    quick("曰", "a", "a", 500, "speak");
    ming_ = quick("明", "ab", "ab", 800, "bright");
    chang_ = quick("昌", "aa", "aa", 300);
    quick("昍", "aa", "aa", 1);
    quick("晶", "aaa", "aa", 900);
    tai_ = quick("台", "sr", "sr", 50, std::nullopt, "臺");
    rare("䀠", "a", "a", 2);
    rare_ = rare("㫐", "ab", "ab", 5);
    rare("日", "aab", "ab", 99999);  // also a quick character
  }

  // Returns the id of the new row, which the raise tests put into their candidates. Without a
  // traditional form the simplified one fills both columns, and a missing translation is stored as
  // NULL.
  std::int64_t quick(const std::string& simplified, const std::string& cangjie, const std::string& sucheng,
                     std::int64_t frequency, std::optional<std::string> translation = std::nullopt,
                     std::optional<std::string> traditional = std::nullopt) {
    return *fixture_.database().insert(
        "INSERT INTO quickcangjie (word_simp, word_trad, cangjie, sucheng, frequency, translation) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {simplified, traditional.value_or(simplified), cangjie, sucheng, frequency,
         translation ? DatabaseValue(*translation) : DatabaseValue(DatabaseNull{})});
  }
  // This table has one word column for both scripts and no translation, so its candidates come
  // without one.
  std::int64_t rare(const std::string& word, const std::string& cangjie, const std::string& sucheng,
                    std::int64_t frequency) {
    return *fixture_.database().insert(
        "INSERT INTO rare_chinese_table (word, cangjie, sucheng, frequency) VALUES (?, ?, ?, ?)",
        {word, cangjie, sucheng, frequency});
  }
  // Reads the stored value directly rather than through the stage. The table name is joined into
  // the statement because a name cannot be a bound parameter.
  std::int64_t frequency(const std::string& table, std::int64_t id) {
    return *fixture_.database().query("SELECT frequency FROM " + table + " WHERE id = ?", {id}).at(0).integer(
        "frequency");
  }
  // Writes to the settings object the stage shares, so the next lookup of the same stage follows
  // the change.
  void setRare(bool on) { defaults_->set(KeyboardSettingsKeys::isRareEnabled, PropertyValue(on)); }

  test::TempDir dir_;
  test::LexiconFixture fixture_{dir_ / "keyboard.db"};
  // The repository reads this through a callback that captures the fixture, so a test can still
  // change it after construction. 0 gives simplified output, 1 traditional.
  std::int64_t outputMode_ = 0;
  PinyinRepository repository_{PinyinRepositoryOptions{
      .databasePath = [path = fixture_.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
      .storedChineseOutputMode = [this] { return std::optional<std::int64_t>(outputMode_); },
      .connectInBackground = false,
  }};
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  ShapeLexiconStage stage_{&repository_, defaults_};
  std::int64_t ming_ = 0, chang_ = 0, tai_ = 0, rare_ = 0;
};

TEST_F(ShapeLexiconTest, ExactMatchesComeFirstThenPrefixMatchesByCodeLength) {
  // The capital finds the codes stored in small letters. The rare setting has not been written
  // here, and no rare character appears.
  const auto found = stage_.lookupCangjie("A");
  EXPECT_EQ(textsOf(found), (Texts{"日", "曰", "明", "昌", "昍", "晶"}));
  const auto& candidates = found.candidates();
  // The pinyin field holds the code and, after the bar, a marker for the table of the row.
  // bumpShapeFrequency later reads that marker to find the row again.
  EXPECT_EQ(candidates[0].pinyin, "a|quick");
  EXPECT_EQ(candidates[2].pinyin, "ab|quick");
  EXPECT_EQ(candidates[2].id, ming_);
  // A prefix match covers its own, longer code.
  EXPECT_EQ(candidates[2].matchedLength, 2);
  EXPECT_EQ(candidates[5].matchedLength, 3);
  EXPECT_EQ(candidates[0].frequency, 1000);
  // A NULL translation becomes an empty list, not a list with an empty text.
  EXPECT_EQ(found.translations(), (TranslationLists{{"sun"}, {"speak"}, {"bright"}, {}, {}, {}}));
}

TEST_F(ShapeLexiconTest, RareCharactersFollowQuickOnesOnlyWhenSwitchedOnAndRepeatNoText) {
  setRare(false);
  EXPECT_EQ(textsOf(stage_.lookupCangjie("ab")), (Texts{"明"}));
  setRare(true);
  // 日 of the rare table (code aab, most frequent of its length) is hidden by
  // the quick 日 found before it.
  const auto found = stage_.lookupCangjie("a");
  // Among prefix matches of one length, both tables are merged by frequency: the rare 㫐 (5) stands
  // before the quick 昍 (1).
  EXPECT_EQ(textsOf(found), (Texts{"日", "曰", "䀠", "明", "昌", "㫐", "昍", "晶"}));
  EXPECT_EQ(found[2].pinyin, "a|rare");
  EXPECT_EQ(found[5].pinyin, "ab|rare");
  EXPECT_TRUE(found.translationsAt(2).empty());
}

TEST_F(ShapeLexiconTest, SuchengReadsItsOwnCodeColumn) {
  // 晶 has the Sucheng code aa, so all three are exact matches and frequency alone orders them:
  // 900, 300, 1. Its Cangjie code is aaa, which makes it a prefix match and puts it last below.
  EXPECT_EQ(textsOf(stage_.lookupSucheng("aa")), (Texts{"晶", "昌", "昍"}));
  EXPECT_EQ(stage_.lookupSucheng("aa")[0].pinyin, "aa|quick");
  EXPECT_EQ(textsOf(stage_.lookupCangjie("aa")), (Texts{"昌", "昍", "晶"}));
}

TEST_F(ShapeLexiconTest, TypedWildcardsAndQuotesMatchOnlyThemselves) {
  // As an unescaped pattern, "_b" would find ab and "a%" every code that begins with a. The quotes
  // would end a literal if the code were pasted into the statement. No stored code contains these
  // characters, so each lookup must be empty.
  for (const char* code : {"_", "%", "a%", "_b", "\\", "a'", "' OR 1=1 --"}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(stage_.lookupCangjie(code).empty());
    EXPECT_TRUE(stage_.lookupSucheng(code).empty());
  }
}

TEST_F(ShapeLexiconTest, TraditionalOutputShowsTheTraditionalFormAndStillRaisesIt) {
  outputMode_ = 1;
  const auto found = stage_.lookupCangjie("sr");
  // Stops the test on a mismatch, because found[0] is read next.
  ASSERT_EQ(textsOf(found), (Texts{"臺"}));
  // The candidate carries 臺 while the simplified column holds 台, so the check of the text against
  // the row must accept the traditional form too. The result is the quick maximum 1000 plus 1; the
  // 99999 in the rare table does not count.
  stage_.bumpShapeFrequency(found[0]);
  EXPECT_EQ(frequency("quickcangjie", tai_), 1001);
}

TEST_F(ShapeLexiconTest, CommittedCandidateRaisesItsRowInTheTableItsMarkerNames) {
  const struct {
    const char* name;
    std::optional<std::int64_t> id;
    std::string text;
    // Split at the bars with empty pieces dropped, so "|ab||rare" gives ab and rare, and the row
    // goes from 5 to 10005. A marker that is neither quick nor rare raises nothing.
    std::string pinyin;
    std::string table;
    // The row to read back, kept apart from the id because one case has a candidate without an id
    // and must leave this row alone.
    std::int64_t row;
    // 300 is the value set before each case, so it means that nothing was raised.
    std::int64_t expected;
  } cases[] = {
      {"quick: table maximum + 1", chang_, "昌", "aa|quick", "quickcangjie", chang_, 1001},
      {"no marker counts as quick", chang_, "昌", "aa", "quickcangjie", chang_, 1001},
      {"rare: + 10000", rare_, "㫐", "ab|rare", "rare_chinese_table", rare_, 10005},
      {"empty pieces are dropped", rare_, "㫐", "|ab||rare", "rare_chinese_table", rare_, 10005},
      {"unknown marker", chang_, "昌", "aa|other", "quickcangjie", chang_, 300},
      {"no id", std::nullopt, "昌", "aa|quick", "quickcangjie", chang_, 300},
      {"text of another row", chang_, "明", "aa|quick", "quickcangjie", chang_, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both rows are reset for each case. Otherwise the 1001 left by the first case would be the
    // new maximum and the second would give 1002.
    fixture_.exec("UPDATE quickcangjie SET frequency = 300 WHERE id = ?", {chang_});
    fixture_.exec("UPDATE rare_chinese_table SET frequency = 5 WHERE id = ?", {rare_});
    stage_.bumpShapeFrequency(Candidate{.id = c.id, .text = c.text, .pinyin = c.pinyin});
    EXPECT_EQ(frequency(c.table, c.row), c.expected);
  }
  // The raised word now leads its code.
  stage_.bumpShapeFrequency(Candidate{.id = chang_, .text = "昌", .pinyin = "aa|quick"});
  EXPECT_EQ(textsOf(stage_.lookupCangjie("aa")).front(), "昌");
  // 昌 now has 1001 against the 1000 of 日, but its code aa is only a prefix match for "a".
  EXPECT_EQ(textsOf(stage_.lookupCangjie("a")).front(), "日") << "exact matches still come first";
}

}  // namespace
}  // namespace mivela
