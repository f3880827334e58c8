/*
 * Checks the repository's base: opening and replacing the database, the output mode, the cached
 * time, the boost from user word counts, and the mapping of database rows to candidates. The
 * opening tests change the path that the harness's callback returns and watch readiness, health
 * and the connection object. The time and boost tests move or read the manual clock, so ages are
 * exact. The mapping tests mostly pass rows built in memory, which lets them leave out columns or
 * give them the wrong type.
 */
#include "mivela/lexicon/PinyinRepository.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "PinyinRepositoryHarness.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kDay = 86400;

// Builds a row without a query. A column not listed is absent, which the mappings must tell apart
// from one that is present but of the wrong type.
DatabaseRow rowOf(std::initializer_list<std::pair<std::string, DatabaseValue>> columns) {
  DatabaseRow row;
  for (const auto& [name, value] : columns) row.set(name, value);
  return row;
}

class PinyinRepositoryTest : public ::testing::Test {
 protected:
  test::PinyinRepositoryHarness harness_;
};

TEST_F(PinyinRepositoryTest, OpenDatabaseFollowsTheResolvedPath) {
  harness_.fixture.addChinese({.word = "中", .pinyin = "zhong"});
  test::LexiconFixture other(harness_.dir / "other.db");
  auto repository = harness_.makeRepository();

  EXPECT_TRUE(repository->openDatabase(false));
  EXPECT_TRUE(repository->isReady());
  EXPECT_TRUE(repository->isHealthy());
  // Kept to see whether later calls reuse or replace the connection object.
  const auto first = repository->database();

  // No path: false, and readiness stays as it was.
  harness_.path = std::nullopt;
  EXPECT_FALSE(repository->openDatabase(false));
  EXPECT_TRUE(repository->isReady());
  harness_.path = "";
  // An empty path counts as no path, so the existing connection object stays in place.
  EXPECT_FALSE(repository->openDatabase(false));
  EXPECT_EQ(repository->database(), first);

  harness_.path = other.path();
  // A different path gives a new connection object, and the old one is closed, so anyone still
  // holding it finds it disconnected.
  EXPECT_TRUE(repository->openDatabase(false));
  EXPECT_NE(repository->database(), first);
  EXPECT_EQ(repository->database()->dbPath(), other.path());
  EXPECT_FALSE(first->isConnected());
  // Ready means that the database opened, healthy that it also has content. An empty lexicon is
  // ready but not healthy.
  EXPECT_FALSE(repository->isHealthy());  // no Chinese rows there

  harness_.path = (harness_.dir / "missing/dir/a.db").string();
  std::filesystem::create_directories(*harness_.path);  // a folder cannot be opened
  // Here a path was given but opening it failed, and this does clear readiness, unlike the calls
  // without a path above.
  EXPECT_FALSE(repository->openDatabase(false));
  EXPECT_FALSE(repository->isReady());
  // Lookups without a usable database return nothing instead of failing.
  EXPECT_TRUE(repository->lookupExact("zhong").empty());
}

// The path stays the same while the file behind it is exchanged, so comparing paths is not enough:
// the copied flag has to force a new connection.
TEST_F(PinyinRepositoryTest, FreshSeedCopyAtTheSamePathIsReadAfterReopening) {
  harness_.fixture.addChinese({.word = "旧", .pinyin = "jiu"});
  const auto seedPath = harness_.dir / "seed.db";
  {
    // The block closes the seed database before its file is copied.
    test::LexiconFixture seed(seedPath);
    seed.addChinese({.word = "新", .pinyin = "xin"});
  }
  auto repository = harness_.makeRepository();
  ASSERT_TRUE(repository->openDatabase(false));
  ASSERT_EQ(repository->lookupExact("jiu").size(), 1u);
  // The fixture's own connection must let go of the file before the callback below removes it.
  harness_.fixture.database().close();

  PinyinRepositoryOptions options{
      .databasePath =
          [&](bool forceCopy) {
            if (!forceCopy) return ResolvedDatabasePath{.path = harness_.path, .copied = false};
            // SQLite keeps pending changes in the -wal file and its index in -shm. Left beside the
            // new copy, they would belong to a different database.
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(*harness_.path + suffix);
            std::filesystem::copy_file(seedPath, *harness_.path);
            return ResolvedDatabasePath{.path = harness_.path, .copied = true};
          },
      .storedChineseOutputMode = nullptr,
      .preferredLanguages = nullptr,
      .clock = harness_.clock,
      .connectInBackground = false,
      .mainQueue = nullptr,
  };
  PinyinRepository replaced(options);
  // No openDatabase call comes first, so the repository connects without one. This also leaves it
  // with a connection to the old file, which the next step must replace.
  ASSERT_EQ(replaced.lookupExact("jiu").size(), 1u);
  ASSERT_TRUE(replaced.openDatabase(true));
  // A connection kept from before would still find the old word, because an open file can outlive
  // its removal from the folder.
  EXPECT_TRUE(replaced.lookupExact("jiu").empty());
  EXPECT_EQ(replaced.lookupExact("xin").size(), 1u);
}

TEST_F(PinyinRepositoryTest, ConstructionConnectsInTheBackground) {
  // Declared before the repository, which holds only a pointer to it, so the queue is destroyed
  // last.
  MainQueue mainQueue(harness_.clock);
  mainQueue.bindToCurrentThread();
  auto repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
      .databasePath = [&](bool) { return ResolvedDatabasePath{.path = harness_.path, .copied = false}; },
      .storedChineseOutputMode = nullptr,
      .preferredLanguages = nullptr,
      .clock = harness_.clock,
      .connectInBackground = true,
      .mainQueue = &mainQueue,
  });
  // Pumps the queue while waiting, so that work posted to this thread can run. A plain sleep would
  // leave it waiting.
  EXPECT_TRUE(mainQueue.pumpUntil([&] { return repository->isReady(); }));
  EXPECT_TRUE(repository->database()->isConnected());

  // With default options there are no callbacks and no clock. The connection object still exists
  // but has an empty path, and lookups find nothing.
  PinyinRepository noPath(PinyinRepositoryOptions{});
  EXPECT_TRUE(noPath.database()->dbPath().empty());
  EXPECT_TRUE(noPath.lookupExact("a").empty());
  EXPECT_FALSE(noPath.isReady());
}

TEST_F(PinyinRepositoryTest, OutputModeFromSettingAndLanguages) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::vector<std::string> languages;
    ChineseOutputMode expected;
  };
  // A stored value beats the languages: 1 means traditional, while 0 and the unknown 2 mean
  // simplified even for zh-HK. Without a stored value only the first language counts, so zh-TW in
  // second place has no effect, and zh-Hant decides by script whatever the region.
  const Case cases[] = {
      {std::nullopt, {"zh-HK"}, ChineseOutputMode::traditional},
      {std::nullopt, {"zh-TW", "en"}, ChineseOutputMode::traditional},
      {std::nullopt, {"zh-Hant-CN"}, ChineseOutputMode::traditional},
      {std::nullopt, {"en", "zh-TW"}, ChineseOutputMode::simplified},
      {std::nullopt, {"zh-Hans"}, ChineseOutputMode::simplified},
      {std::nullopt, {}, ChineseOutputMode::simplified},
      {0, {"zh-HK"}, ChineseOutputMode::simplified},
      {1, {"en"}, ChineseOutputMode::traditional},
      {2, {"zh-HK"}, ChineseOutputMode::simplified},
  };
  // One repository serves every case, so the mode must be worked out anew on each call and not
  // kept from the first.
  auto repository = harness_.makeRepository();
  for (const auto& c : cases) {
    harness_.storedMode = c.stored;
    harness_.languages = c.languages;
    EXPECT_EQ(repository->chineseOutputMode(), c.expected)
        << (c.stored ? std::to_string(*c.stored) : "none") << " " << c.languages.size();
  }
}

TEST_F(PinyinRepositoryTest, CurrentTimestampRefreshesAtMostOnceAMinute) {
  auto repository = harness_.makeRepository();
  const std::int64_t start = harness_.now();
  EXPECT_EQ(repository->currentTimestamp(), start);
  harness_.clock->advance(60s);
  // Exactly 60 seconds is still within the minute, so the old value is returned although the clock
  // has moved.
  EXPECT_EQ(repository->currentTimestamp(), start);
  harness_.clock->advance(1s + 1ms);
  // In all 61.001 seconds have passed since the first reading, and the result is in whole seconds.
  EXPECT_EQ(repository->currentTimestamp(), start + 61);
}

TEST_F(PinyinRepositoryTest, UnigramBoostDecaysWithAgeAndIsClamped) {
  const std::int64_t now = harness_.now();
  struct Case {
    std::string word;
    double count;
    std::int64_t updatedAt;
    std::int64_t boost;
  };
  // One fresh use is worth 300000, halved for every 60 days of age. Two uses 60 days old give 2 ×
  // 0.5 × 300000 = 300000, and one use 120 days old gives 0.25 × 300000 = 75000. A time in the
  // future counts as age zero and earns no extra. The huge counts stop at the 64-bit limits, and
  // for the smallest possible time a plain 64-bit subtraction from now would overflow.
  const Case cases[] = {
      {"刚才", 1, now, 300000},
      {"两月", 2, now - 60 * kDay, 300000},
      {"四月", 1, now - 120 * kDay, 75000},
      {"将来", 1, now + 10 * kDay, 300000},
      {"巨大", 1e300, now, std::numeric_limits<std::int64_t>::max()},
      {"负数", -1e300, now, std::numeric_limits<std::int64_t>::min()},
      {"远古", 1, std::numeric_limits<std::int64_t>::min(), 0},
  };
  // The rows have to be in place before the first boost call, because the table is read into the
  // cache only once.
  for (const auto& c : cases) harness_.fixture.addUnigram(c.word, c.count, c.updatedAt);
  auto repository = harness_.makeRepository();
  EXPECT_EQ(repository->userUnigramBoost("无"), 0);
  for (const auto& c : cases) EXPECT_EQ(repository->userUnigramBoost(c.word), c.boost) << c.word;

  // Frequency plus boost saturates instead of overflowing.
  const auto candidates = repository->candidates(
      {rowOf({{"text", "巨大"}, {"frequency", std::numeric_limits<std::int64_t>::max() - 5}}),
       rowOf({{"text", "负数"}, {"frequency", -10}})});
  // The boosts of these words already sit at the limits, so adding max - 5 or -10 would overflow
  // in plain 64-bit arithmetic.
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].frequency, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(candidates[1].frequency, std::numeric_limits<std::int64_t>::min());
}

TEST_F(PinyinRepositoryTest, UnigramCacheLoadsOnceButNotAfterAFailedLoad) {
  // Without the table the load fails. The boost is then 0, and the failure must not be remembered
  // as an empty but loaded cache.
  harness_.fixture.exec("DROP TABLE user_unigram");
  auto repository = harness_.makeRepository();
  EXPECT_EQ(repository->userUnigramBoost("你好"), 0);
  repository->updateCachedUnigram("你好", 1, harness_.now());  // no cache yet: ignored
  EXPECT_EQ(repository->userUnigramBoost("你好"), 0);

  // The table appears (as after a migration): the next call loads it.
  harness_.fixture.exec(std::string(LexiconSchema::kUserUnigramTable));
  harness_.fixture.addUnigram("你好", 1, harness_.now());
  EXPECT_EQ(repository->userUnigramBoost("你好"), 300000);

  // Loaded once: later table rows are not read, cache updates are.
  harness_.fixture.addUnigram("再见", 1, harness_.now());
  // The new row is in the table, yet the cache does not know it. Code that writes counts must
  // therefore also call updateCachedUnigram.
  EXPECT_EQ(repository->userUnigramBoost("再见"), 0);
  repository->updateCachedUnigram("再见", 0.5, harness_.now());
  // Half a count of age zero: 0.5 × 300000.
  EXPECT_EQ(repository->userUnigramBoost("再见"), 150000);
}

TEST_F(PinyinRepositoryTest, CandidateMappingsSkipRowsMissingTheirKey) {
  auto repository = harness_.makeRepository();
  // The two mappings need different columns. The plain one drops the third row, which has no text;
  // the one with translations drops the second, whose id is not an integer. Each keeps three of
  // the four.
  const std::vector<DatabaseRow> rows = {
      rowOf({{"id", 1}, {"text", "一"}, {"pinyin", "yi"}, {"frequency", 5}, {"updated_at", 9},
             {"translations", "one||single"}}),
      rowOf({{"id", "not an integer"}, {"text", "二"}, {"translations", "two"}}),
      rowOf({{"id", 3}, {"frequency", 2.5}, {"translations", ""}}),
      rowOf({{"id", 4}, {"text", "四"}}),
  };

  const auto plain = repository->candidates(rows);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], (Candidate{.id = 1, .text = "一", .pinyin = "yi", .frequency = 5, .updatedAt = 9}));
  // An unusable id does not cost the row its place here: it becomes an empty optional.
  EXPECT_EQ(plain[1], (Candidate{.id = std::nullopt, .text = "二"}));
  EXPECT_EQ(plain[2].text, "四");

  auto [withIds, lists] = repository->candidatesWithTranslations(rows, true);
  ASSERT_EQ(withIds.size(), 3u);
  EXPECT_EQ(withIds[1], (Candidate{.id = 3, .text = ""}));  // missing text, real frequency: defaults
  ASSERT_TRUE(lists.has_value());
  // The lists run parallel to the candidates, so a candidate without translations still has an
  // empty list to hold its position. The empty piece between the two bars of "one||single" is
  // dropped.
  EXPECT_EQ(*lists, (TranslationLists{{"one", "single"}, {}, {}}));
  EXPECT_FALSE(repository->candidatesWithTranslations(rows, false).second.has_value());
  // No rows with translations requested gives a present but empty list, which differs from the
  // absent one when they are not requested.
  auto [none, noLists] = repository->candidatesWithTranslations({}, true);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(noLists, TranslationLists{});
}

TEST_F(PinyinRepositoryTest, EnglishRowsMergeByWordInRecentFirstOrder) {
  auto repository = harness_.makeRepository();
  const std::int64_t now = harness_.now();
  // One row carries one translation, so a word with several translations arrives as several rows
  // with the same id and text.
  const auto english = [](std::int64_t id, const char* word, std::int64_t frequency, std::int64_t updatedAt,
                          const char* translation) {
    return rowOf({{"id", id}, {"text", word}, {"pinyin", "zhong guo"}, {"frequency", frequency},
                  {"updated_at", updatedAt}, {"translation", translation}});
  };
  // The four China rows become one candidate that still has frequency 900000, though later rows
  // say 1, and gathers two translations. Words used less than five days ago come first, newest
  // before older. The rest follow by frequency, and "plain" stays before "equal" because it came
  // first. Exactly five days is no longer recent, so "boundary" is placed by its frequency of 1.
  // The row without an id is dropped.
  const auto result = repository->mergedEnglishCandidates({
      english(1, "China", 900000, now - 10 * kDay, "中国"),
      english(2, "plain", 10, 0, "平"),
      english(1, "China", 900000, now - 10 * kDay, "中華"),
      english(1, "China", 1, 0, "中国"),  // repeats a translation: nothing added
      english(1, "China", 1, 0, ""),
      english(3, "equal", 10, 0, "等"),
      english(4, "fresh", 1, now - 3600, ""),
      english(5, "fresher", 1, now - 60, "新"),
      english(6, "boundary", 1, now - PinyinRepository::kFiveDaysInSeconds, "界"),
      rowOf({{"text", "no id"}}),
  });
  std::vector<std::string> words;
  for (const auto& candidate : result.candidates) {
    words.push_back(candidate.text);
    EXPECT_TRUE(candidate.isEnglish);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"fresher", "fresh", "China", "plain", "equal", "boundary"}));
  // The translations are reordered together with the candidates: entry i belongs to candidate i,
  // and "fresh" holds its place with an empty list.
  EXPECT_EQ(result.translations,
            (TranslationLists{{"新"}, {}, {"中国", "中華"}, {"平"}, {"等"}, {"界"}}));
  EXPECT_EQ(result.candidates[2].frequency, 900000);  // English rows carry no unigram boost
}

}  // namespace
}  // namespace mivela
