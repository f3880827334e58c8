#pragma once
// The model behind the word-history page: the learning records as day
// sections (newest day first, seven days a page), today's figures, the active
// dates for a one-day filter, the order of the words inside a day and the
// favourite action. Every listing asks the repository again; nothing is
// cached between reloads. Main thread only.
//
// Day keys are "yyyy-MM-dd" in the local time zone, taken from the clock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/core/HistoryWord.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/Published.h"

namespace mivela {

class PinyinRepository;

class WordHistoryStore {
 public:
  // The field of HistoryWord that orders the words of a day, in the order
  // the page offers them.
  enum class SortKey { recent, favorite, rank, count };

  struct DaySection {
    std::string date;                // "yyyy-MM-dd"
    std::vector<HistoryWord> words;  // never empty, already sorted
    friend bool operator==(const DaySection&, const DaySection&) = default;
  };

  struct DateOption {
    std::string date;
    std::int64_t count = 0;  // records whose last use is that day
    friend bool operator==(const DateOption&, const DateOption&) = default;
  };

  static constexpr std::int64_t kPageSize = 7;

  // Both are required. Construction touches no database.
  WordHistoryStore(std::shared_ptr<PinyinRepository> repository, std::shared_ptr<Clock> clock);

  Published<std::vector<DaySection>> sections;
  Published<bool> hasMore{false};
  Published<std::int64_t> todayCount{0};
  Published<std::int64_t> todayNewCount{0};  // of today's words, those used fewer than twice
  Published<std::int64_t> streak{0};          // consecutive active days ending today or yesterday
  Published<std::vector<DateOption>> dateOptions;  // newest first, none after today

  const std::optional<std::string>& onlyDate() const { return onlyDate_; }
  SortKey sortKey() const { return sortKey_; }
  bool ascending() const { return ascending_; }
  // Each stores the value and reloads when it differs from the one held.
  void setOnlyDate(std::optional<std::string> date);
  void setSortKey(SortKey key);
  void setAscending(bool ascending);

  PinyinRepository& repository() { return *repository_; }

  // Starts a new listing from the newest day and refreshes every figure.
  void reload();
  // Appends the next page of days while hasMore is true.
  void loadMore();
  // Appends the day's section when it has words.
  void loadDay(const std::string& date);
  void refreshDateOptions();
  void refreshTodayStats();
  // A stable order by sortKey and ascending; equal values keep their order.
  std::vector<HistoryWord> sortWords(std::vector<HistoryWord> words) const;
  // Inverts the favourite flag in the database and, on success, of every
  // loaded word with the same English id, without reordering anything.
  void toggleFavorite(const HistoryWord& word);
  std::string todayString() const;
  std::string yesterdayString() const;

 private:
  std::shared_ptr<PinyinRepository> repository_;
  std::shared_ptr<Clock> clock_;
  std::optional<std::string> cursor_;
  std::optional<std::string> onlyDate_;
  SortKey sortKey_ = SortKey::recent;
  bool ascending_ = false;
};

}  // namespace mivela
