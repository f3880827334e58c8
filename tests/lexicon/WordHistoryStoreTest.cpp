/*
 * Drives WordHistoryStore against a real fixture database and a fixed clock, and checks the lists,
 * paging and figures that it publishes. A table of cases covers most of this: each case seeds a
 * fresh world, reloads the store, may act on it, and then compares one line of text that holds the
 * whole published state. That line depends on relative day names, so the expected values hold on
 * whatever date the tests run. Separate fixture tests look into the database itself, to see how a
 * favourite is stored, and compare the store's day strings with the clock.
 */
#include "mivela/lexicon/WordHistoryStore.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "PinyinRepositoryHarness.h"

namespace mivela {
namespace {

using test::EnglishRow;
using test::LearningRow;

// A store on a fixture database whose clock stands at local noon, so that
// "n days ago" is n times 24 hours back on any time zone.
class HistoryWorld {
 public:
  // The time is fixed before the store is built, and the store gets the same clock object that
  // day() counts from through now_.
  HistoryWorld() {
    now_ = test::localNoon();
    harness_.clock->setNow(now_);
    repository_ = harness_.makeRepository();
    store_ = std::make_unique<WordHistoryStore>(repository_, harness_.clock);
  }

  // The local day `n` days before today ("d-1" is tomorrow).
  std::string day(int n) const { return test::localDayBefore(now_, n); }
  // The reverse of day(), found by trying offsets -3 to 39: the date two days back becomes "d2",
  // tomorrow "d-1". Any other text comes back unchanged, so an unexpected date stays readable in a
  // failed comparison.
  std::string dayName(const std::string& date) const {
    for (int n = -3; n < 40; ++n) {
      if (day(n) == date) return "d" + std::to_string(n);
    }
    return date;
  }

  // An English word used on day `n` (its last_used_date).
  std::int64_t addWord(const std::string& english, int n, std::int64_t count = 1, std::int64_t updatedAt = 0,
                       std::optional<std::int64_t> cnId = std::nullopt) {
    // An existing English row is reused, so adding the same word on two days gives two learning
    // rows under one English id.
    const std::int64_t en = englishId(english);
    harness_.fixture.addLearning(
        LearningRow{.cnId = cnId, .enId = en, .count = count, .lastUsedDate = day(n), .updatedAt = updatedAt});
    return en;
  }
  std::int64_t englishId(const std::string& english) {
    if (const auto id = repository_->englishId(english)) return *id;
    return harness_.fixture.addEnglish(EnglishRow{.word = english, .meaning = "m"});
  }

  // The store's published state in one line: sections with their words
  // ("*" marks a favourite), hasMore, today's figures and the date options.
  std::string summary() const {
    std::string out;
    for (const auto& section : *store_->sections) {
      out += dayName(section.date) + "[";
      for (std::size_t i = 0; i < section.words.size(); ++i) {
        out += (i ? "," : "") + section.words[i].englishWord + (section.words[i].favorite ? "*" : "");
      }
      out += "] ";
    }
    // hasMore prints as 0 or 1. Each section and each option ends with a space, so an expected
    // line with options ends in one, while a line without them ends at "options=".
    out += "more=" + std::to_string(*store_->hasMore) + " today=" + std::to_string(*store_->todayCount) + "/" +
           std::to_string(*store_->todayNewCount) + " streak=" + std::to_string(*store_->streak) + " options=";
    for (const auto& option : *store_->dateOptions) {
      out += dayName(option.date) + ":" + std::to_string(option.count) + " ";
    }
    return out;
  }

  // Declaration order matters: members are destroyed in reverse, so the store goes first, then
  // this repository pointer, and the harness with its fixture and clock last.
  test::PinyinRepositoryHarness harness_;
  Clock::WallTime now_;
  std::shared_ptr<PinyinRepository> repository_;
  std::unique_ptr<WordHistoryStore> store_;
};

// One row of the table. A null act leaves an empty function, which the loop tests before it calls.
struct HistoryCase {
  const char* name;
  std::function<void(HistoryWorld&)> seed;
  // Runs after the first reload; the summary is taken after it.
  std::function<void(HistoryWorld&, WordHistoryStore&)> act;
  std::string expected;
};

class WordHistoryStoreTest : public ::testing::Test, protected HistoryWorld {};

TEST(WordHistoryStoreCases, ListsPagesFiguresAndOrder) {
  // Makes a seed function that adds one word per day, both ends included: days(2, 3) adds w2 two
  // days ago and w3 three days ago. The bounds are captured by value because the seed runs long
  // after this call has returned.
  const auto days = [](int from, int to) {
    return [from, to](HistoryWorld& t) {
      for (int n = from; n <= to; ++n) t.addWord("w" + std::to_string(n), n);
    };
  };
  const auto loadMore = [](HistoryWorld&, WordHistoryStore& s) { s.loadMore(); };
  // A page holds seven days. With exactly seven stored, the first page still says more=1, and only
  // the empty second page turns it to 0. Streak and options are not bound to the page: ten days
  // give streak=10 while seven are listed.
  const std::vector<HistoryCase> cases = {
      {"empty table", [](HistoryWorld&) {}, nullptr, "more=0 today=0/0 streak=0 options="},
      {"ten days, first page", days(0, 9), nullptr,
       "d0[w0] d1[w1] d2[w2] d3[w3] d4[w4] d5[w5] d6[w6] more=1 today=1/1 streak=10 "
       "options=d0:1 d1:1 d2:1 d3:1 d4:1 d5:1 d6:1 d7:1 d8:1 d9:1 "},
      {"ten days, second page", days(0, 9), loadMore,
       "d0[w0] d1[w1] d2[w2] d3[w3] d4[w4] d5[w5] d6[w6] d7[w7] d8[w8] d9[w9] more=0 today=1/1 streak=10 "
       "options=d0:1 d1:1 d2:1 d3:1 d4:1 d5:1 d6:1 d7:1 d8:1 d9:1 "},
      {"exactly seven days", days(0, 6), nullptr,
       "d0[w0] d1[w1] d2[w2] d3[w3] d4[w4] d5[w5] d6[w6] more=1 today=1/1 streak=7 "
       "options=d0:1 d1:1 d2:1 d3:1 d4:1 d5:1 d6:1 "},
      {"exactly seven days, next page empty", days(0, 6), loadMore,
       "d0[w0] d1[w1] d2[w2] d3[w3] d4[w4] d5[w5] d6[w6] more=0 today=1/1 streak=7 "
       "options=d0:1 d1:1 d2:1 d3:1 d4:1 d5:1 d6:1 "},
      {"a day after today is skipped but passed by the cursor",
       [](HistoryWorld& t) {
         // Nine dates are stored, tomorrow's among them. After two pages the eight from d0 to d7
         // are listed, and tomorrow is in neither the sections nor the options.
         auto& c = t;
         c.addWord("future", -1);
         for (int n = 0; n <= 7; ++n) c.addWord("w" + std::to_string(n), n);
       },
       loadMore,
       "d0[w0] d1[w1] d2[w2] d3[w3] d4[w4] d5[w5] d6[w6] d7[w7] more=0 today=1/1 streak=8 "
       "options=d0:1 d1:1 d2:1 d3:1 d4:1 d5:1 d6:1 d7:1 "},
      {"a day known only by its review date",
       [](HistoryWorld& t) {
         // The second row has an empty last-used date and a review date of yesterday. It gets a
         // section, but adds nothing to the streak or the options.
         auto& c = t;
         c.addWord("now", 0);
         c.harness_.fixture.addLearning(
             LearningRow{.enId = c.englishId("other"), .lastUsedDate = "", .remindData = c.day(1)});
       },
       nullptr, "d0[now] d1[other] more=0 today=1/1 streak=1 options=d0:1 "},
      {"streak from today", days(0, 2), nullptr,
       "d0[w0] d1[w1] d2[w2] more=0 today=1/1 streak=3 options=d0:1 d1:1 d2:1 "},
      {"streak from yesterday",
       [](HistoryWorld& t) {
         // Nothing was used today, so the streak starts at yesterday: d1 and d2 count, the missing
         // d3 ends it at 2, and d4 is not reached.
         auto& c = t;
         for (int n : {1, 2, 4}) c.addWord("w" + std::to_string(n), n);
       },
       nullptr, "d1[w1] d2[w2] d4[w4] more=0 today=0/0 streak=2 options=d1:1 d2:1 d4:1 "},
      {"no streak after a gap", days(2, 3), nullptr,
       "d2[w2] d3[w3] more=0 today=0/0 streak=0 options=d2:1 d3:1 "},
      {"today's new words",
       [](HistoryWorld& t) {
         // The update times are 10, 9, 8 and 5, which puts c0 first in the default newest-first
         // order. Of the four words used today, two count as new.
         auto& c = t;
         for (std::int64_t count : {0, 1, 2, 5}) c.addWord("c" + std::to_string(count), 0, count, 10 - count);
       },
       nullptr, "d0[c0,c1,c2,c5] more=0 today=4/2 streak=1 options=d0:4 "},
      {"stable sort by count, descending and ascending",
       [](HistoryWorld& t) {
         // Newest first, today's words are newer, older, most. The two with count 3 must keep that
         // order in both directions; merely reversing the descending list would give older before
         // newer.
         auto& c = t;
         c.addWord("older", 0, 3, 100);
         c.addWord("newer", 0, 3, 200);
         c.addWord("most", 0, 5, 50);
         c.addWord("yday", 1, 1, 300);
       },
       [](HistoryWorld&, WordHistoryStore& s) {
         s.setSortKey(WordHistoryStore::SortKey::count);
         const auto descending = s.sections->front().words;
         EXPECT_EQ(descending[0].englishWord + descending[1].englishWord + descending[2].englishWord,
                   "mostnewerolder");
         s.setAscending(true);
       },
       "d0[newer,older,most] d1[yday] more=0 today=3/0 streak=2 options=d0:3 d1:1 "},
      {"a favourite shown on two days flips in both, in place",
       [](HistoryWorld& t) {
         // The word hello has two learning rows, one with a Chinese id today and one without two
         // days ago. Toggling today's entry must mark both.
         auto& c = t;
         const std::int64_t cn = c.harness_.fixture.addChinese({.word = "你好", .pinyin = "ni hao", .frequency = 5});
         c.addWord("first", 0, 1, 300);
         c.addWord("hello", 0, 1, 200, cn);
         c.addWord("last", 0, 1, 100);
         c.addWord("hello", 2, 1, 50);
       },
       [](HistoryWorld&, WordHistoryStore& s) {
         // No word is a favourite yet, so all tie and keep their newest-first order, which puts
         // hello at index 1. It stays there after the toggle although the list is sorted by
         // favourite.
         s.setSortKey(WordHistoryStore::SortKey::favorite);
         s.toggleFavorite(s.sections->front().words[1]);
       },
       "d0[first,hello*,last] d2[hello*] more=0 today=3/3 streak=1 options=d0:3 d2:1 "},
      {"one date only, then all days again", days(0, 3),
       [](HistoryWorld& t, WordHistoryStore& s) {
         s.setOnlyDate(t.day(2));
         EXPECT_EQ(s.sections->size(), 1u);
         EXPECT_EQ(s.sections->front().words.front().englishWord, "w2");
         EXPECT_FALSE(*s.hasMore);
         s.setOnlyDate(std::nullopt);
       },
       "d0[w0] d1[w1] d2[w2] d3[w3] more=0 today=1/1 streak=4 options=d0:1 d1:1 d2:1 d3:1 "},
      {"the sort key it already has loads nothing", days(0, 0),
       [](HistoryWorld& t, WordHistoryStore& s) {
         // This row is added after the reload, unknown to the store. If one of the setters below
         // loaded again, "late" would appear and today's figures would rise to 2/2.
         t.addWord("late", 0, 1, 999);
         s.setSortKey(WordHistoryStore::SortKey::recent);
         s.setAscending(false);
         s.setOnlyDate(std::nullopt);
       },
       "d0[w0] more=0 today=1/1 streak=1 options=d0:1 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryWorld world;  // a fresh database for every case
    c.seed(world);
    world.store_->reload();
    if (c.act) c.act(world, *world.store_);
    EXPECT_EQ(world.summary(), c.expected);
  }
}

TEST_F(WordHistoryStoreTest, FavouriteOfARecordWithoutAChineseIdIsStoredOnThatRecord) {
  addWord("orphan", 0, 2, 100);
  auto& db = harness_.fixture.database();
  const auto rowCount = [&] { return db.query("SELECT COUNT(*) AS n FROM learning_table").front().integer("n"); };
  const auto before = rowCount();
  store_->reload();
  ASSERT_EQ(store_->sections->size(), 1u);
  // Taken as a copy, since the list is loaded again further down.
  const HistoryWord shown = store_->sections->front().words.front();
  // The record was added without a Chinese id; the store shows that as 0.
  ASSERT_EQ(shown.cnId, 0);
  store_->toggleFavorite(shown);
  // Loading again shows that the favourite reached the database and not just the list in memory.
  store_->reload();
  EXPECT_TRUE(store_->sections->front().words.front().favorite);
  EXPECT_EQ(rowCount(), before);
  // In SQL a NULL never equals 0, so this counts only rows where the 0 itself was stored.
  EXPECT_EQ(db.query("SELECT COUNT(*) AS n FROM learning_table WHERE cn_id = 0").front().integer("n"), 0);

  // A new record for an English word alone stores NULL, not 0, as its Chinese id.
  const std::int64_t fresh = englishId("fresh");
  ASSERT_TRUE(repository_->setLearningField(0, fresh, "favorite", std::int64_t{1}));
  const auto rows = db.query("SELECT cn_id, favorite FROM learning_table WHERE en_id = ?", {fresh});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows.front().integer("cn_id").has_value());
  EXPECT_EQ(rows.front().integer("favorite"), 1);
}

// Neither string needs a reload first.
TEST_F(WordHistoryStoreTest, YesterdayIsTheCalendarDayBefore) {
  EXPECT_EQ(store_->todayString(), day(0));
  EXPECT_EQ(store_->yesterdayString(), day(1));
}

}  // namespace
}  // namespace mivela
