#pragma once
// A PinyinRepository on a fixture database in a temporary folder, with a
// manual clock and settings the test controls.

#include <ctime>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Clock.h"
#include "support/CandidatePrint.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela::test {

// Local noon of 2027-01-15, so that "n days ago" is n times 24 hours back on
// any time zone.
inline Clock::WallTime localNoon() {
  std::tm noon{};
  noon.tm_year = 2027 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&noon));
}

// The local day ("yyyy-MM-dd") `n` days before `from` (-1 is the day after).
inline std::string localDayBefore(Clock::WallTime from, int n) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(from - std::chrono::hours(24 * n));
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &local);
  return buffer;
}

class PinyinRepositoryHarness {
 public:
  PinyinRepositoryHarness() : fixture(dir / "Database/keyboard.db"), path(fixture.path()) {}

  std::unique_ptr<PinyinRepository> makeRepository() {
    return std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [this](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [this] { return storedMode; },
        .preferredLanguages = [this] { return languages; },
        .clock = clock,
        .connectInBackground = false,
        .mainQueue = nullptr,
    });
  }

  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
  }

  TempDir dir;
  LexiconFixture fixture;
  std::optional<std::string> path;
  std::optional<std::int64_t> storedMode;
  std::vector<std::string> languages{"en-US"};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

}  // namespace mivela::test
