/*
 * Checks the desktop entry that makes the host program the handler of its own link scheme. The
 * first test runs install against temporary places and reads back the two files involved, the
 * entry and the list of default applications. The second builds only the entry text, to check how
 * the program path is escaped.
 */
#include "mivela/install/HostDesktopEntry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text; no exception is thrown.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HostDesktopEntry, DeclaresTheSchemeAndBecomesItsHandlerKeepingOtherDefaults) {
  test::TempDir dir;
  const HostDesktopEntry::Places places{.applicationsFolder = dir / "data/applications",
                                        .mimeAppsList = dir / "config/mimeapps.list"};
  fs::create_directories(places.mimeAppsList.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // install reads the list.
  std::ofstream(places.mimeAppsList) << "[Default Applications]\n"
                                        "text/html=firefox.desktop\n"
                                        "x-scheme-handler/mivelakeyboard=old.desktop\n"
                                        "[Added Associations]\n"
                                        "image/png=viewer.desktop;\n";

  ASSERT_TRUE(HostDesktopEntry::install("/opt/My Apps/mivelakeyboard.app/Contents/MacOS/mivelakeyboard", places));
  const std::string entry = read(places.applicationsFolder / "mivelakeyboard.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/mivelakeyboard.app/Contents/MacOS/mivelakeyboard\" %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mivelakeyboard;\n"), std::string::npos);
  // The icon path is derived from the program path: up from Contents/MacOS to Contents, then down
  // into Resources.
  EXPECT_NE(entry.find("Icon=/opt/My Apps/mivelakeyboard.app/Contents/Resources/mivelakeyboard.svg\n"),
            std::string::npos);
  EXPECT_EQ(read(places.mimeAppsList), "[Default Applications]\n"
                                       "text/html=firefox.desktop\n"
                                       "x-scheme-handler/mivelakeyboard=mivelakeyboard.desktop\n"
                                       "[Added Associations]\n"
                                       "image/png=viewer.desktop;\n");
  // Again, and into a missing list: one line each time.
  ASSERT_TRUE(HostDesktopEntry::install("/x", places));
  EXPECT_EQ(read(places.mimeAppsList).find("old.desktop"), std::string::npos);
  fs::remove(places.mimeAppsList);
  ASSERT_TRUE(HostDesktopEntry::install("/x", places));
  EXPECT_EQ(read(places.mimeAppsList), "[Default Applications]\nx-scheme-handler/mivelakeyboard=mivelakeyboard.desktop\n");
}

TEST(HostDesktopEntry, QuotesTheProgramPathForTheExecLine) {
  const std::string entry = HostDesktopEntry::entryText("/a/b\"c$d%e\\f");
  EXPECT_NE(entry.find("Exec=\"/a/b\\\\\"c\\\\$d%%e\\\\\\\\f\" %u\n"), std::string::npos) << entry;
}

}  // namespace
}  // namespace mivela
