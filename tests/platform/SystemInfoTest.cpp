// The system's name and version from os-release files written by the test.

#include "mivela/platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

using Version = SystemInfo::Version;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before it is read. Opening it truncates the file, so one folder can serve many cases in turn.
SystemInfo fromText(const test::TempDir& dir, const std::string& text) {
  const auto file = dir / "os-release";
  std::ofstream(file) << text;
  return SystemInfo(file);
}

TEST(SystemInfo, ReadsNameAndVersionFromOsRelease) {
  test::TempDir dir;
  struct Case {
    std::string text;
    std::string name;
    std::optional<Version> version;
  };
  // PRETTY_NAME wins over NAME, ID serves when neither is given, and an empty file yields "Linux".
  // Version parts are numbers, so 22.04 becomes 22, 4, 0; a fourth part is dropped, and a word
  // such as "rolling" gives no version.
  const std::vector<Case> cases = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)", Version{12, 0, 0}},
      {"NAME='Ubuntu'\nVERSION_ID=22.04\n", "Ubuntu", Version{22, 4, 0}},
      {"# comment\nID=arch\nVERSION_ID=rolling\n", "arch", std::nullopt},
      {"ID=alpine\nVERSION_ID=\"3.19.1.7\"\n", "alpine", Version{3, 19, 1}},
      {"NAME=\"Quote \\\"inside\\\"\"\n", "Quote \"inside\"", std::nullopt},
      {"", "Linux", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto info = fromText(dir, c.text);
    EXPECT_EQ(info.name(), c.name);
    EXPECT_EQ(info.version(), c.version);
  }
  // A file that does not exist leaves the version unknown and is not an error.
  EXPECT_EQ(SystemInfo(dir / "missing").version(), std::nullopt);
}

TEST(SystemInfo, ComparesAgainstARequiredVersionAndMeetsAllWithoutOne) {
  test::TempDir dir;
  // "12" is read as 12.0.0. It meets 11.9.9 because the major number decides first, and misses
  // 12.0.1 by the last part alone.
  const auto debian = fromText(dir, "VERSION_ID=\"12\"\n");
  EXPECT_TRUE(debian.isOperatingSystemAtLeast({12, 0, 0}));
  EXPECT_TRUE(debian.isOperatingSystemAtLeast({11, 9, 9}));
  EXPECT_FALSE(debian.isOperatingSystemAtLeast({12, 0, 1}));
  EXPECT_FALSE(debian.isOperatingSystemAtLeast({99, 0, 0}));
  const auto unversioned = fromText(dir, "ID=arch\n");
  // An unknown version meets every requirement, so a system without VERSION_ID is not shut out.
  EXPECT_TRUE(unversioned.isOperatingSystemAtLeast({99, 0, 0}));
}

TEST(SystemInfo, DottedVersionsReadAsNumbers) {
  using Numbers = std::vector<std::int64_t>;
  EXPECT_EQ(SystemInfo::versionNumbers("1.10.3"), (Numbers{1, 10, 3}));
  // Empty parts between, before or after dots are skipped and do not count as zero.
  EXPECT_EQ(SystemInfo::versionNumbers("1..2."), (Numbers{1, 2}));
  // A part that is not wholly a number counts as 0 and keeps its place: "1a" gives 0, not 1. A
  // single sign is accepted, so "+4" is 4 and "-2" stays negative.
  EXPECT_EQ(SystemInfo::versionNumbers(".1a.beta.+4.-2"), (Numbers{0, 0, 4, -2}));
  // Two signs make no number, and the run of nines does not fit in 64 bits; both become 0 and
  // nothing wraps around.
  EXPECT_EQ(SystemInfo::versionNumbers("+-3.99999999999999999999"), (Numbers{0, 0}));
  EXPECT_EQ(SystemInfo::versionNumbers(""), Numbers{});
  EXPECT_EQ(SystemInfo::versionFromText("2"), (Version{2, 0, 0}));
}

}  // namespace
}  // namespace mivela
