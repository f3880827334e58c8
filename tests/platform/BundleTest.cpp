/*
 * Checks how Bundle finds identifiers, executables and resources in app folders. The first two
 * tests work on the programs from the build, one of them by running a copy of the input method.
 * The others write their own folder trees with an Info.json in a temporary folder. The last one
 * changes the process-wide main bundle path and has to put it back.
 */
#include "mivela/platform/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/BuildLocations.h"
#include "support/ProgramCopy.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// The path is a build-time macro, so the tests that use it need the host bundle to be built first.
fs::path builtHostBundle() { return MIVELA_BUILD_BUNDLE; }

fs::path embeddedInputMethod(const fs::path& host) {
  return host / "Contents" / "Library" / "Input Methods" / "MivelaKeyboardMacOs.app";
}

TEST(Bundle, BuiltProgramsAreLaidOutAsNestedBundles) {
  const Bundle host(builtHostBundle());
  // Without an information dictionary the lookups below mean nothing, so the test stops here and
  // prints the path.
  ASSERT_TRUE(host.hasInfoDictionary()) << host.bundlePath();
  EXPECT_EQ(host.bundleIdentifier(), "com.mivela.keyboard");
  EXPECT_TRUE(fs::is_regular_file(host.executableFolder() / "mivelakeyboard"));

  const Bundle ime(embeddedInputMethod(host.bundlePath()));
  ASSERT_TRUE(ime.hasInfoDictionary());
  EXPECT_EQ(ime.bundleIdentifier(), "com.mivela.inputmethod.macos.plugin");
  EXPECT_EQ(ime.infoString("InputMethodConnectionName"), "MivelaIM_1_Connection");
  EXPECT_TRUE(fs::is_regular_file(ime.executableFolder() / "MivelaKeyboardMacOs"));
}

TEST(Bundle, InputMethodProcessExitsCleanlyOnQuit) {
  // "--quit" ends every running copy of the executable it runs from: a
  // private copy keeps it from other tests' servers and a developer's own.
  test::TempDir dir;
  const auto executable = test::copyInputMethodProgram(
      embeddedInputMethod(builtHostBundle()) / "Contents" / "MacOS" / "MivelaKeyboardMacOs", dir.path());
  // The quotes keep a path with spaces in one piece for the shell. Output is discarded, as only
  // the exit status counts.
  const std::string command = "\"" + executable.string() + "\" --quit >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(Bundle, ResolvesResourcesOfHostAndEmbeddedBundles) {
  test::TempDir dir;
  const auto host = dir / "mivelakeyboard.app";
  const auto ime = embeddedInputMethod(host);
  for (const auto& bundle : {host, ime}) {
    fs::create_directories(bundle / "Contents" / "Resources" / "zh-Hans.lproj");
    // stem() drops ".app", so each bundle gets its folder name as identifier, such as
    // "MivelaKeyboardMacOs" for the embedded one.
    std::ofstream(bundle / "Contents" / "Info.json") << R"({"CFBundleIdentifier": ")" << bundle.stem().string()
                                                     << "\"}";
  }
  std::ofstream(host / "Contents" / "Resources" / "zh-Hans.lproj" / "Localizable.strings") << "x";
  std::ofstream(ime / "Contents" / "Resources" / "keyboard.db") << "x";

  const Bundle hostBundle(host);
  EXPECT_EQ(hostBundle.pathForResource("Localizable", "strings", "zh-Hans.lproj"),
            host / "Contents" / "Resources" / "zh-Hans.lproj" / "Localizable.strings");
  // keyboard.db exists only in the embedded bundle; a lookup in the host does not descend into it.
  EXPECT_FALSE(hostBundle.pathForResource("keyboard", "db"));

  const Bundle imeBundle(embeddedInputMethod(hostBundle.bundlePath()));
  EXPECT_EQ(imeBundle.bundleIdentifier(), "MivelaKeyboardMacOs");
  EXPECT_EQ(imeBundle.pathForResource("keyboard", "db"), ime / "Contents" / "Resources" / "keyboard.db");
  // With an empty extension the name is taken as the full file name and finds the same file.
  EXPECT_EQ(imeBundle.pathForResource("keyboard.db", ""), ime / "Contents" / "Resources" / "keyboard.db");
  EXPECT_FALSE(imeBundle.pathForResource("missing", "json"));
}

TEST(Bundle, BrokenOrMissingInformationDictionaryFindsNothing) {
  test::TempDir dir;
  fs::create_directories(dir / "Broken.app" / "Contents");
  std::ofstream(dir / "Broken.app" / "Contents" / "Info.json") << "{not json";
  const Bundle broken(dir / "Broken.app");
  EXPECT_FALSE(broken.hasInfoDictionary());
  // The two accessors differ when there is no value: bundleIdentifier gives an empty string,
  // infoString gives nothing.
  EXPECT_EQ(broken.bundleIdentifier(), "");
  const Bundle missing(dir / "Missing.app");
  EXPECT_FALSE(missing.infoString("CFBundleIdentifier"));
}

TEST(Bundle, MainBundleCanBePointedElsewhere) {
  test::TempDir dir;
  fs::create_directories(dir / "Other.app" / "Contents");
  std::ofstream(dir / "Other.app" / "Contents" / "Info.json") << R"({"CFBundleIdentifier": "other"})";
  Bundle::setMainBundlePath(dir / "Other.app");
  EXPECT_EQ(Bundle::main().bundleIdentifier(), "other");
  // Without this reset, later tests in the same process would look for the main bundle in a
  // deleted folder. The check above is an EXPECT, so the reset runs even if it fails.
  Bundle::setMainBundlePath(std::nullopt);
}

}  // namespace
}  // namespace mivela
