/*
 * Exercises a preferences store kept in an SQLite file: typed values are written, read back
 * through a reopened store, coerced, damaged on purpose and updated from several threads and
 * processes at once. Most tests open the same path in a directory of their own, so two openStore()
 * calls in one test give two handles on the same data. Where a second process is needed, a helper
 * program works on that file, and its exit is awaited before its writes are counted on.
 */
#include "mivela/platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "platform/ChildProcess.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::TempDir;

class UserDefaultsTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "Preferences" / "suite.sqlite"; }
  // Uses EXPECT because ASSERT macros compile only in functions returning void; after a failed
  // open the null pointer is still returned to the test.
  std::shared_ptr<UserDefaults> openStore() const {
    auto store = UserDefaults::open(file());
    EXPECT_NE(store, nullptr);
    return store;
  }
  // Puts the helper program's path in front, so callers pass just the command and its operands.
  ChildProcess helper(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), MIVELA_PLATFORM_HELPER);
    return ChildProcess(std::move(arguments));
  }

  TempDir dir_;
};

TEST_F(UserDefaultsTest, EveryPropertyListTypeSurvivesReopening) {
  // The digits run down to single nanoseconds, and the count is beyond what a double holds
  // exactly, so storing the date as floating-point seconds or in milliseconds would show.
  const PropertyValue::Date date{std::chrono::nanoseconds(1'700'000'000'123'456'789)};
  const PropertyValue nested(PropertyValue::Dictionary{
      {"list", PropertyValue::Array{PropertyValue(1), PropertyValue("二"), PropertyValue(3.5)}},
      {"data", PropertyValue::Data{0x00, 0xff, 0x10}},
      {"empty", PropertyValue::Dictionary{}},
      {"when", date},
  });
  {
    // This handle is dropped at the end of the block, so the reads below go through a newly opened
    // store.
    auto store = openStore();
    ASSERT_TRUE(store->set("bool", true));
    ASSERT_TRUE(store->set("int", std::int64_t{-9'000'000'000}));
    ASSERT_TRUE(store->set("real", -0.25));
    // The length is given because the text holds a NUL: six bytes for the two Chinese characters,
    // one for the NUL and four for "zero". Without it the string would end at the NUL.
    ASSERT_TRUE(store->set("text", std::string("中文\0zero", 11)));
    ASSERT_TRUE(store->set("nested", nested));
  }
  auto store = openStore();
  EXPECT_EQ(store->objectForKey("bool"), PropertyValue(true));
  EXPECT_EQ(store->objectForKey("int"), PropertyValue(std::int64_t{-9'000'000'000}));
  EXPECT_EQ(store->objectForKey("real"), PropertyValue(-0.25));
  EXPECT_EQ(store->stringForKey("text"), std::string("中文\0zero", 11));
  EXPECT_EQ(store->objectForKey("nested"), nested);
  EXPECT_EQ(store->dictionaryForKey("nested")->at("when").asDate()[0], date);
  EXPECT_EQ(store->dictionaryRepresentation().size(), 5u);

  ASSERT_TRUE(store->removeObject("int"));
  // Only the optional tells a removed key from a stored zero, since integerForKey() gives 0 for
  // both.
  EXPECT_FALSE(store->objectForKey("int"));
  EXPECT_EQ(store->integerForKey("int"), 0);
}

// Reals truncate towards zero (-2.9 gives -2) and clamp when too large (1e300 gives the int64
// maximum). Text counts as a number only as a whole, blanks around it aside: " 12 " gives 12,
// "12abc" gives 0. Words such as "YES" are true yet still read as 0, and data, arrays and
// dictionaries have no string form.
TEST_F(UserDefaultsTest, TypedReadsCoerceAsTheHeaderTableSays) {
  struct Case {
    PropertyValue stored;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {true, true, 1, 1.0, "1"},
      {false, false, 0, 0.0, "0"},
      {42, true, 42, 42.0, "42"},
      {0, false, 0, 0.0, "0"},
      {2.5, true, 2, 2.5, "2.5"},
      {-2.9, true, -2, -2.9, "-2.9"},
      {3.0, true, 3, 3.0, "3"},
      {1e300, true, std::numeric_limits<std::int64_t>::max(), 1e300, "1e+300"},
      {nan, true, 0, nan, "nan"},
      {"YES", true, 0, 0.0, "YES"},
      {"true", true, 0, 0.0, "true"},
      {"NO", false, 0, 0.0, "NO"},
      {"False", false, 0, 0.0, "False"},
      {"0", false, 0, 0.0, "0"},
      {" 12 ", true, 12, 12.0, " 12 "},
      {"+7", true, 7, 7.0, "+7"},
      {"-3.75", true, -3, -3.75, "-3.75"},
      {"1e3", true, 1000, 1000.0, "1e3"},
      {"0.0", false, 0, 0.0, "0.0"},
      {"12abc", false, 0, 0.0, "12abc"},
      {"inf", false, 0, 0.0, "inf"},
      {"", false, 0, 0.0, ""},
      {PropertyValue::Data{1}, false, 0, 0.0, std::nullopt},
      {PropertyValue::Array{PropertyValue("1")}, false, 0, 0.0, std::nullopt},
      {PropertyValue::Dictionary{}, false, 0, 0.0, std::nullopt},
  };
  auto store = openStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(store->stringForKey("k").value_or("(non-scalar)"));
    ASSERT_TRUE(store->set("k", c.stored));
    EXPECT_EQ(store->boolForKey("k"), c.asBool);
    EXPECT_EQ(store->integerForKey("k"), c.asInteger);
    // NaN never equals itself, so the comparison below would fail even for a correct read.
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(store->doubleForKey("k")));
    } else {
      EXPECT_DOUBLE_EQ(store->doubleForKey("k"), c.asDouble);
    }
    EXPECT_EQ(store->stringForKey("k"), c.asString);
  }
  EXPECT_FALSE(store->boolForKey("absent"));
  EXPECT_EQ(store->integerForKey("absent"), 0);
  EXPECT_EQ(store->stringForKey("absent"), std::nullopt);
}

// No coercion here: one number among the strings makes stringArrayForKey() return nothing, while
// arrayForKey() still gives both elements.
TEST_F(UserDefaultsTest, CollectionReadsDemandTheExactType) {
  auto store = openStore();
  ASSERT_TRUE(store->set("strings", PropertyValue::stringArray({"a", "b"})));
  ASSERT_TRUE(store->set("mixed", PropertyValue::Array{PropertyValue("a"), PropertyValue(1)}));
  ASSERT_TRUE(store->set("text", "a"));
  EXPECT_EQ(store->stringArrayForKey("strings"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(store->stringArrayForKey("mixed"), std::nullopt);
  EXPECT_EQ(store->arrayForKey("mixed")->size(), 2u);
  EXPECT_EQ(store->arrayForKey("text"), std::nullopt);
  EXPECT_EQ(store->dictionaryForKey("strings"), std::nullopt);
  EXPECT_EQ(store->dataForKey("text"), std::nullopt);
  EXPECT_EQ(store->dateForKey("text"), std::nullopt);
}

TEST_F(UserDefaultsTest, DamagedValueReadsAsAbsentAndAForeignFileIsRefusedUntouched) {
  auto store = openStore();
  ASSERT_TRUE(store->set("good", 1));
  {
    // Goes round set() with a connection of its own, so that the open store meets bytes it did not
    // encode.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO defaults VALUES ('bad', x'6101'), ('deep', x'61ffffffffffffffff')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(store->objectForKey("bad"), std::nullopt);
  EXPECT_EQ(store->objectForKey("deep"), std::nullopt);
  EXPECT_EQ(store->integerForKey("good"), 1);
  // The table now has three rows, but the two unreadable ones are left out of the count.
  EXPECT_EQ(store->dictionaryRepresentation().size(), 1u);

  // The braces below close the stream, so the text is on disk before open() looks at it. Reading
  // it back afterwards shows that the refusal did not overwrite the file.
  const fs::path foreign = dir_ / "notes.sqlite";
  { std::ofstream(foreign) << "not a database, but someone's notes"; }
  EXPECT_EQ(UserDefaults::open(foreign), nullptr);
  std::ifstream in(foreign);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a database, but someone's notes");
}

TEST_F(UserDefaultsTest, UpdateIsAtomicAcrossThreadsAndRemovesOnNothing) {
  auto first = openStore();
  auto second = openStore();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Odd threads use one store and even threads the other, so the read and write must be one step
    // between handles too, not just within one. Any lost increment leaves the sum short of 4 × 50
    // = 200.
    threads.emplace_back([store = (t % 2 ? first : second)] {
      for (int i = 0; i < 50; ++i) {
        store->update("counter", [](std::optional<PropertyValue> current) {
          return std::optional<PropertyValue>((current ? *current->asInteger() : 0) + 1);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first->integerForKey("counter"), 200);

  // An empty result deletes the key, and the other store sees that without a synchronize().
  EXPECT_TRUE(first->update("counter", [](auto) { return std::optional<PropertyValue>(); }));
  EXPECT_EQ(second->objectForKey("counter"), std::nullopt);
}

TEST_F(UserDefaultsTest, AnotherProcessSeesWritesAfterSynchronize) {
  auto store = openStore();
  ASSERT_TRUE(store->set("appLanguage", "zh-Hant"));
  {
    // No synchronize() comes before this, so set() alone must have made the value visible to a new
    // process.
    auto child = helper({"defaults-get", file().string(), "appLanguage"});
    EXPECT_EQ(child.readLine(), "zh-Hant");
    EXPECT_EQ(child.wait(), 0);
  }
  {
    auto child = helper({"defaults-set", file().string(), "appLanguage", "en"});
    ASSERT_EQ(child.wait(), 0);
  }
  EXPECT_TRUE(store->synchronize());
  EXPECT_EQ(store->stringForKey("appLanguage"), "en");
}

TEST_F(UserDefaultsTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  auto store = openStore();
  {
    auto fillA = helper({"defaults-fill", file().string(), "a.", "300"});
    auto fillB = helper({"defaults-fill", file().string(), "b.", "300"});
    auto countA = helper({"defaults-increment", file().string(), "count", "200"});
    auto countB = helper({"defaults-increment", file().string(), "count", "200"});
    // Written between starting the helpers and waiting for them, so this process competes with all
    // four for the file.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(store->set("c." + std::to_string(i), i));
    EXPECT_EQ(fillA.wait(), 0);
    EXPECT_EQ(fillB.wait(), 0);
    EXPECT_EQ(countA.wait(), 0);
    EXPECT_EQ(countB.wait(), 0);
  }
  store->synchronize();
  EXPECT_EQ(store->integerForKey("count"), 400);
  // 300 keys from each fill, 200 written here and the shared counter make 801.
  EXPECT_EQ(store->dictionaryRepresentation().size(), 801u);
  EXPECT_EQ(store->integerForKey("a.299"), 299);
  EXPECT_EQ(store->integerForKey("b.0"), 0);
  // b.0 holds 0, which is also what a missing key reads as, so its presence is checked separately.
  EXPECT_TRUE(store->objectForKey("b.0"));
}

TEST(UserDefaults, SuiteLivesInTheGroupContainerUnlessItIsUnavailable) {
  TempDir dir;
  ::setenv("MIVELA_GROUP_CONTAINER", (dir / "container").c_str(), 1);
  ::unsetenv("MIVELA_GROUP_CONTAINER_UNAVAILABLE");
  auto suite = UserDefaults::suite("group.com.mivela.keyboard");
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite->file(), dir / "container" / "Library" / "Preferences" / "group.com.mivela.keyboard.sqlite");
  // Joined to the preferences directory, this name would lead out of it.
  EXPECT_EQ(UserDefaults::suite("../escape"), nullptr);

  ::setenv("MIVELA_GROUP_CONTAINER_UNAVAILABLE", "1", 1);
  // The container path is still set here, so the unavailable flag must win over it.
  EXPECT_EQ(UserDefaults::suite("group.com.mivela.keyboard"), nullptr);
  ::unsetenv("MIVELA_GROUP_CONTAINER_UNAVAILABLE");
  ::unsetenv("MIVELA_GROUP_CONTAINER");

  auto memory = UserDefaults::inMemory();
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(memory->set("k", "v"));
  EXPECT_EQ(memory->stringForKey("k"), "v");
}

}  // namespace
}  // namespace mivela
