/*
 * Keeps the word history as sections, one per local calendar day, loaded from the repository a
 * page of dates at a time. Changing the day filter or the sort goes through reload, which empties
 * the list and starts again at the first page; later loadMore calls continue from the cursor. Day
 * keys are text taken from the clock's local time, and they drive the paging, the date options and
 * the figures for today. A favourite is written to the repository before the loaded rows change.
 */
#include "mivela/lexicon/WordHistoryStore.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

namespace {

// The local calendar day `daysBack` days before `time`, as "yyyy-MM-dd".
// Noon of the shifted day is normalised, so no daylight-saving change can
// move it into a neighbouring day.
std::string localDayKey(Clock::WallTime time, int daysBack) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  if (daysBack != 0) {
    // The day may fall to zero or below, and mktime carries it into the month before: 1 March less
    // one day is day 0, which becomes the last day of February.
    local.tm_mday -= daysBack;
    local.tm_hour = 12;
    local.tm_min = 0;
    local.tm_sec = 0;
    // With -1, mktime works out whether daylight saving holds on the shifted day instead of
    // keeping the starting day's flag.
    local.tm_isdst = -1;
    const std::time_t shifted = std::mktime(&local);
    localtime_r(&shifted, &local);
  }
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

std::int64_t sortValue(const HistoryWord& word, WordHistoryStore::SortKey key) {
  switch (key) {
    case WordHistoryStore::SortKey::recent:
      return word.updatedAt;
    case WordHistoryStore::SortKey::favorite:
      return word.favorite ? 1 : 0;
    case WordHistoryStore::SortKey::rank:
      return word.rank;
    case WordHistoryStore::SortKey::count:
      return word.count;
  }
  return 0;
}

}  // namespace

WordHistoryStore::WordHistoryStore(std::shared_ptr<PinyinRepository> repository, std::shared_ptr<Clock> clock)
    : repository_(std::move(repository)), clock_(std::move(clock)) {
  if (!repository_) throw std::invalid_argument("WordHistoryStore needs the lexicon repository");
  if (!clock_) throw std::invalid_argument("WordHistoryStore needs a clock");
}

void WordHistoryStore::setOnlyDate(std::optional<std::string> date) {
  if (date == onlyDate_) return;
  onlyDate_ = std::move(date);
  reload();
}

void WordHistoryStore::setSortKey(SortKey key) {
  if (key == sortKey_) return;
  sortKey_ = key;
  reload();
}

void WordHistoryStore::setAscending(bool ascending) {
  if (ascending == ascending_) return;
  ascending_ = ascending;
  reload();
}

void WordHistoryStore::reload() {
  sections = std::vector<DaySection>{};
  cursor_.reset();
  // loadMore returns at once while this is false, so it has to be raised before the call below.
  hasMore = true;
  refreshDateOptions();
  loadMore();
  refreshTodayStats();
}

void WordHistoryStore::loadMore() {
  if (!*hasMore) return;
  if (onlyDate_) {
    loadDay(*onlyDate_);
    hasMore = false;
    return;
  }
  const std::string today = todayString();
  const auto dates = repository_->fetchHistoryDates(cursor_, kPageSize);
  for (const auto& date : dates) {
    // Text order is calendar order in the fixed "yyyy-MM-dd" form.
    if (date <= today) loadDay(date);
  }
  if (!dates.empty()) cursor_ = dates.back();
  // Only a full page can have more behind it. If the dates end exactly on a page boundary, one
  // further call gets an empty page and clears the flag.
  hasMore = static_cast<std::int64_t>(dates.size()) == kPageSize;
}

void WordHistoryStore::loadDay(const std::string& date) {
  auto words = sortWords(repository_->fetchHistoryWords(date));
  if (words.empty()) return;
  auto next = *sections;
  next.push_back(DaySection{.date = date, .words = std::move(words)});
  sections = std::move(next);
}

void WordHistoryStore::refreshDateOptions() {
  const std::string today = todayString();
  std::vector<DateOption> options;
  for (const auto& [date, count] : repository_->fetchHistoryCountsByDate()) {
    if (date <= today) options.push_back(DateOption{.date = date, .count = count});
  }
  std::sort(options.begin(), options.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
  dateOptions = std::move(options);
}

void WordHistoryStore::refreshTodayStats() {
  const auto now = clock_->now();
  const auto words = repository_->fetchHistoryWords(localDayKey(now, 0));
  todayCount = static_cast<std::int64_t>(words.size());
  todayNewCount = std::count_if(words.begin(), words.end(), [](const HistoryWord& w) { return w.count < 2; });

  const auto active = repository_->fetchHistoryCountsByDate();
  std::int64_t days = 0;
  if (!active.empty()) {
    // A day without words so far does not break the streak; counting then starts at yesterday.
    // With words on the 8th, 9th and 10th and today the 11th, start is 1 and the loop finds three
    // days; a first word today makes it four.
    const int start = active.contains(localDayKey(now, 0)) ? 0 : 1;
    while (active.contains(localDayKey(now, start + static_cast<int>(days)))) ++days;
  }
  streak = days;
}

std::vector<HistoryWord> WordHistoryStore::sortWords(std::vector<HistoryWord> words) const {
  const SortKey key = sortKey_;
  const bool ascending = ascending_;
  // Both directions use a strict comparison, as the sort requires, so words with equal values keep
  // the repository's order whether ascending or descending.
  std::stable_sort(words.begin(), words.end(), [key, ascending](const HistoryWord& a, const HistoryWord& b) {
    return ascending ? sortValue(a, key) < sortValue(b, key) : sortValue(a, key) > sortValue(b, key);
  });
  return words;
}

void WordHistoryStore::toggleFavorite(const HistoryWord& word) {
  // The record the row shows is written; a row without a Chinese id is
  // looked up by its English id alone (the repository matches NULL there).
  const std::int64_t chineseId = word.cnId;
  if (!repository_->setLearningField(chineseId, word.enId, "favorite", std::int64_t{word.favorite ? 0 : 1})) {
    return;
  }
  auto next = *sections;
  for (auto& section : next) {
    for (auto& shown : section.words) {
      if (shown.enId == word.enId) shown.favorite = !shown.favorite;
    }
  }
  sections = std::move(next);
}

std::string WordHistoryStore::todayString() const { return localDayKey(clock_->now(), 0); }

std::string WordHistoryStore::yesterdayString() const { return localDayKey(clock_->now(), 1); }

}  // namespace mivela
