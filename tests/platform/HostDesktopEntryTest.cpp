/*
 * Checks how a program is registered as the desktop's handler for a URL scheme, through a desktop
 * entry and a line in the mimeapps list. Two tests compare the written text, including the
 * escaping of the Exec line; the last lets the real xdg-open follow the registration to a script
 * that records its arguments. All files that `install` writes go to places inside a temporary
 * folder, so the user's own settings stay untouched.
 */
#include "mivela/platform/HostDesktopEntry.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, so a missing file shows up as a failed
// comparison.
std::string readDesktopFile(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HostDesktopEntry, DeclaresTheSchemeAndBecomesItsHandlerKeepingOtherDefaults) {
  test::TempDir dir;
  const HostDesktopEntry::Places places{.applicationsFolder = dir / "data/applications",
                                        .mimeAppsList = dir / "config/mimeapps.list"};
  // Only the list's folder is made here; the applications folder is left for `install` to create.
  fs::create_directories(places.mimeAppsList.parent_path());
  std::ofstream(places.mimeAppsList) << "[Default Applications]\n"
                                        "text/html=firefox.desktop\n"
                                        "x-scheme-handler/mivelakeyboard=old.desktop\n"
                                        "[Added Associations]\n"
                                        "image/png=viewer.desktop;\n";

  // The space in the path forces quotes in the Exec line but not in the Icon line. The icon path
  // comes from the program's: `Contents/MacOS/` gives way to `Contents/Resources/`.
  ASSERT_TRUE(HostDesktopEntry::install("/opt/My Apps/mivelakeyboard.app/Contents/MacOS/mivelakeyboard", places));
  const std::string entry = readDesktopFile(places.applicationsFolder / "mivelakeyboard.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/mivelakeyboard.app/Contents/MacOS/mivelakeyboard\" %u\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mivelakeyboard;\n"), std::string::npos);
  EXPECT_NE(entry.find("Icon=/opt/My Apps/mivelakeyboard.app/Contents/Resources/mivelakeyboard.svg\n"),
            std::string::npos);
  // Compares the whole file: the old handler is replaced in place, and the other default and the
  // other section keep their text and order.
  EXPECT_EQ(readDesktopFile(places.mimeAppsList), "[Default Applications]\n"
                                       "text/html=firefox.desktop\n"
                                       "x-scheme-handler/mivelakeyboard=mivelakeyboard.desktop\n"
                                       "[Added Associations]\n"
                                       "image/png=viewer.desktop;\n");
  // Again, and into a missing list: one line each time.
  ASSERT_TRUE(HostDesktopEntry::install("/x", places));
  EXPECT_EQ(readDesktopFile(places.mimeAppsList).find("old.desktop"), std::string::npos);
  // Without a list, `install` writes one with just the section heading and its own line.
  fs::remove(places.mimeAppsList);
  ASSERT_TRUE(HostDesktopEntry::install("/x", places));
  EXPECT_EQ(readDesktopFile(places.mimeAppsList), "[Default Applications]\nx-scheme-handler/mivelakeyboard=mivelakeyboard.desktop\n");
}

// Two layers of escaping meet in the last case. Inside quotes a backslash goes before a quote, a
// dollar sign and a backslash; then the desktop file's string rules double each backslash. So a
// quote or dollar sign ends up behind two backslashes, and one backslash becomes four. A percent
// sign is doubled because `%u` and its like are field codes, but it needs no quotes by itself.
TEST(HostDesktopEntry, QuotesTheProgramPathOnlyWhereTheExecLineRequiresIt) {
  const struct {
    const char* path;
    // Runs from "Exec=" to the line's end, so a match leaves no room for extra text after `%u`.
    const char* exec;
  } cases[] = {
      {"/usr/lib/mivela/mivelakeyboard.app/Contents/MacOS/mivelakeyboard",
       "Exec=/usr/lib/mivela/mivelakeyboard.app/Contents/MacOS/mivelakeyboard %u\n"},
      {"/opt/a-b_c.d+e,f=g@h:i/mivelakeyboard", "Exec=/opt/a-b_c.d+e,f=g@h:i/mivelakeyboard %u\n"},
      {"/opt/100%/mivelakeyboard", "Exec=/opt/100%%/mivelakeyboard %u\n"},
      {"/opt/My Apps/mivelakeyboard", "Exec=\"/opt/My Apps/mivelakeyboard\" %u\n"},
      {"/opt/it's/mivelakeyboard", "Exec=\"/opt/it's/mivelakeyboard\" %u\n"},
      {"/a/b\"c$d%e\\f", "Exec=\"/a/b\\\\\"c\\\\$d%%e\\\\\\\\f\" %u\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string entry = HostDesktopEntry::entryText(c.path);
    EXPECT_NE(entry.find(c.exec), std::string::npos) << entry;
  }
}

// The desktop's own opener from xdg-utils, in its generic mode (no desktop
// session in its environment), finds the handler that install() registered
// and starts the program of its Exec line with the address.
TEST(HostDesktopEntry, TheDesktopsOwnOpenerStartsTheRegisteredHostWithTheAddress) {
  const std::string opener = "/usr/bin/xdg-open";
  ASSERT_EQ(::access(opener.c_str(), X_OK), 0) << opener << " comes with xdg-utils (scripts/setup)";
  test::TempDir dir;
  const fs::path host = dir / "host.app/Contents/MacOS/mivelakeyboard";
  fs::create_directories(host.parent_path());
  fs::create_directories(dir / "home");
  // Stays empty and serves as XDG_DATA_DIRS, so that desktop entries installed on the system
  // cannot answer for the scheme.
  fs::create_directories(dir / "no-data-dirs");
  // Records its arguments, one a line.
  std::ofstream(host) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "received").string() << "'\n";
  // The script must be executable to be started. The stream above is a temporary and is closed by
  // now; Linux refuses to run a file that is still open for writing.
  fs::permissions(host, fs::perms::owner_all);
  ASSERT_TRUE(HostDesktopEntry::install(host, {.applicationsFolder = dir / "data/applications",
                                               .mimeAppsList = dir / "config/mimeapps.list"}));

  // This is the child's entire environment: nothing is inherited, so the session running the tests
  // cannot change which handler is found.
  std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                          "HOME=" + (dir / "home").string(),
                                          "XDG_DATA_HOME=" + (dir / "data").string(),
                                          "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                          "XDG_DATA_DIRS=" + (dir / "no-data-dirs").string(),
                                          "DISPLAY=:99"};
  // Holds pointers into the strings of `environment`, which must not change until the process has
  // been started.
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string address = "mivelakeyboard://settings";
  std::string program = opener;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, opener.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  // The recorded file is read right after this, so the test relies on the opener running the host
  // to its end before it exits.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Exactly one line means that the host got the address as its single argument, with `%u`
  // replaced.
  EXPECT_EQ(readDesktopFile(dir / "received"), "mivelakeyboard://settings\n");
}

}  // namespace
}  // namespace mivela
