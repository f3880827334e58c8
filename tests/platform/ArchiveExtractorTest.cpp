// Unpacking real tar and zip archives written by the test: what lands where,
// which modes are kept, and every entry that must be refused.

#include "mivela/platform/ArchiveExtractor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/ArchiveWriter.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::ArchiveKind;
using test::ArchiveMember;
using Kind = ArchiveExtractor::Failure::Kind;

// A file that cannot be opened reads as empty text, so a missing file fails a comparison with
// expected contents.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// symlink_status does not follow links, so a link would report its own mode. The value includes
// the set-id bits, so one that survived unpacking would show up in a comparison with 0755.
unsigned modeOf(const fs::path& path) { return static_cast<unsigned>(fs::symlink_status(path).permissions()); }

// Baseline for the tests: one accepted format, a limit of 1 MiB (1 << 20 bytes) for the unpacked
// size, modes kept and no vet callback.
ArchiveExtractor::Options keepOptions(ArchiveExtractor::Format format) {
  return {.formats = {format}, .maxUnpackedBytes = 1 << 20, .permissions = ArchiveExtractor::Permissions::keep,
          .vet = nullptr};
}

TEST(ArchiveExtractor, UnpacksFilesFoldersAndLinksKeepingModesButNotSetIdBits) {
  for (const auto kind : {ArchiveKind::tar, ArchiveKind::zip}) {
    SCOPED_TRACE(kind == ArchiveKind::tar ? "tar" : "zip");
    test::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");  // the target is reached through a link
    // The mode 04755 of "run" carries the set-user-ID bit on top of 0755; that bit alone must be
    // gone after unpacking.
    writeArchive(dir / "a", kind,
                 {{.name = "App.app", .type = AE_IFDIR, .perm = 0750},
                  {.name = "App.app/run", .contents = "#!/bin/sh\n", .perm = 04755},
                  {.name = "App.app/data.txt", .contents = "text", .perm = 0640},
                  {.name = "App.app/current", .type = AE_IFLNK, .link = "data.txt", .perm = 0777}});
    const auto format = kind == ArchiveKind::tar ? ArchiveExtractor::Format::tar : ArchiveExtractor::Format::zip;
    // extract returns the failure, so an empty result means success.
    const auto failure = ArchiveExtractor::extract(dir / "a", dir / "linked", keepOptions(format));
    ASSERT_FALSE(failure) << failure->description();
    // Looks through the real folder instead of the link, which proves that the files landed in the
    // link's target.
    const fs::path app = dir / "real/App.app";
    EXPECT_EQ(read(app / "data.txt"), "text");
    EXPECT_EQ(modeOf(app / "run"), 0755u);
    EXPECT_EQ(modeOf(app / "data.txt"), 0640u);
    EXPECT_EQ(modeOf(app), 0750u);
    // The link keeps its relative target as written in the archive.
    EXPECT_EQ(fs::read_symlink(app / "current"), "data.txt");
  }
}

TEST(ArchiveExtractor, RefusesEntriesThatLeaveTheFolderOrAreNoFilesFoldersOrLinks) {
  struct Case {
    std::string name;
    ArchiveMember member;
    Kind kind;
  };
  // In "a/../../escape" the first ".." cancels "a" and the second leaves the target folder, so
  // looking at the start of the name is not enough. The large entry holds 2 << 20 bytes, twice the
  // limit set in keepOptions.
  const std::vector<Case> cases = {
      {"dot-dot", {.name = "../escape", .contents = "x"}, Kind::escapes},
      {"inner dot-dot", {.name = "a/../../escape", .contents = "x"}, Kind::escapes},
      {"absolute", {.name = "/tmp/mivela-absolute-entry", .contents = "x"}, Kind::escapes},
      {"link out", {.name = "out", .type = AE_IFLNK, .link = "../x"}, Kind::linkEscapes},
      {"absolute link", {.name = "out", .type = AE_IFLNK, .link = "/etc/passwd"}, Kind::linkEscapes},
      {"fifo", {.name = "pipe", .type = AE_IFIFO}, Kind::unsupportedType},
      {"device", {.name = "null", .type = AE_IFCHR}, Kind::unsupportedType},
      {"too large", {.name = "big", .contents = std::string(2 << 20, 'x')}, Kind::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // The target lies one level down, so "../escape" would land in "in/escape", still inside the
    // temporary folder, where the check below can find it.
    fs::create_directories(dir / "in/out");
    // A good entry comes first, so the refusal has to happen in the middle of an archive that
    // starts normally.
    writeArchive(dir / "a.tgz", ArchiveKind::tar, {{.name = "ok.txt", .contents = "fine"}, c.member});
    const auto failure = ArchiveExtractor::extract(dir / "a.tgz", dir / "in/out", keepOptions(ArchiveExtractor::Format::tar));
    // Stops the case here if nothing was refused, because the next line reads through the
    // optional.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, c.kind) << failure->description();
    EXPECT_FALSE(fs::exists(dir / "in/escape"));
    EXPECT_FALSE(fs::exists("/tmp/mivela-absolute-entry"));
    EXPECT_FALSE(fs::exists(dir / "in/out/pipe"));
    EXPECT_FALSE(fs::exists(dir / "in/out/big"));
  }
}

TEST(ArchiveExtractor, DataOnlyClearsExecuteBitsAndVetRefusesAnEntry) {
  test::TempDir dir;
  writeArchive(dir / "a.tgz", ArchiveKind::tar,
               {{.name = "tool", .contents = "x", .perm = 0777}, {.name = "secret", .contents = "y", .perm = 0600}});
  auto options = keepOptions(ArchiveExtractor::Format::tar);
  options.permissions = ArchiveExtractor::Permissions::dataOnly;
  // Dropping the execute bits from 0777 alone would leave 0666; the expected 0644 also lacks write
  // access for group and others. 0600 has nothing to lose and stays.
  ASSERT_FALSE(ArchiveExtractor::extract(dir / "a.tgz", dir.path(), options));
  EXPECT_EQ(modeOf(dir / "tool"), 0644u);
  EXPECT_EQ(modeOf(dir / "secret"), 0600u);

  // A second, empty folder keeps the files of the first run out of the way.
  test::TempDir other;
  // A returned text refuses the entry and becomes the failure's description; nothing returned lets
  // the entry pass.
  options.vet = [](const ArchiveExtractor::Entry& entry) -> std::optional<std::string> {
    if (entry.path == "secret") return "not wanted";
    return std::nullopt;
  };
  const auto failure = ArchiveExtractor::extract(dir / "a.tgz", other.path(), options);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::refused);
  EXPECT_EQ(failure->description(), "not wanted");
}

TEST(ArchiveExtractor, ReadsOnlyTheFormatsItIsGiven) {
  test::TempDir dir;
  writeArchive(dir / "a.zip", ArchiveKind::zip, {{.name = "x", .contents = "x"}});
  // The archive is a sound zip, but with tar as the only format allowed it must not open, so the
  // format is not simply detected from the contents.
  const auto failure = ArchiveExtractor::extract(dir / "a.zip", dir.path(), keepOptions(ArchiveExtractor::Format::tar));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, Kind::cannotOpen);
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // extract reads it. Here any failure will do.
  std::ofstream(dir / "junk") << "not an archive";
  EXPECT_TRUE(ArchiveExtractor::extract(dir / "junk", dir.path(), keepOptions(ArchiveExtractor::Format::zip)));
}

}  // namespace
}  // namespace mivela
