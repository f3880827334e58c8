// The registry of input sources and bundles: registration from a bundle's
// information dictionary, the enabled and selected flags, unreadable files,
// and changes from many writers at once.

#include "mivela/platform/InputSourceRegistry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Status = InputSourceRegistry::Status;

// GoogleTest builds a new fixture for each test, so the tests share neither files nor flags. The
// bundles, the registry file and the component folder made through it all sit under one temporary
// directory.
class InputSourceRegistryTest : public ::testing::Test {
 protected:
  // The text goes into Info.json unchecked, which lets a test pass broken JSON on purpose. Calling
  // it again with the same name truncates and rewrites that file. The temporary stream closes at
  // the end of its statement, so the content is on disk before the path is returned.
  fs::path makeBundle(const std::string& name, const std::string& info) {
    const fs::path bundle = dir_ / (name + ".app");
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents" / "Info.json") << info;
    return bundle;
  }
  // Both arguments are spliced into the JSON unescaped: the name must contain no quote or
  // backslash, and the sources must be the text of a JSON array. The name "wubi" gives the
  // identifier org.example.wubi and the bundle name wubi.
  fs::path imeBundle(const std::string& name, const std::string& sources) {
    return makeBundle(name, R"({"CFBundleIdentifier": "org.example.)" + name + R"(", "CFBundleName": ")" + name +
                                R"(", "InputSources": )" + sources + "}");
  }
  // With false the registry lists just the enabled sources. A list that cannot be read becomes the
  // marker "<unreadable>", so a comparison with an empty vector fails instead of passing by
  // mistake.
  std::vector<std::string> ids(bool all) {
    const auto sources = registry_.inputSourceList(all);
    std::vector<std::string> result;
    if (!sources) return {"<unreadable>"};
    for (const auto& source : *sources) result.push_back(source.inputSourceID);
    return result;
  }
  // Returns the raw bytes, so a test can tell that a refused call left the file untouched. A file
  // that cannot be opened gives an empty string.
  std::string fileText() {
    std::ostringstream text;
    text << std::ifstream(registry_.file()).rdbuf();
    return text.str();
  }

  fs::path components() const { return dir_ / "data" / "ibus" / "component"; }
  // The file is looked up by bundle identifier, not by the bundle's folder name.
  std::string componentText(const std::string& name) {
    std::ostringstream text;
    text << std::ifstream(IBusComponentFile::fileFor(components(), name)).rdbuf();
    return text.str();
  }

  // Must stay declared before the registry, whose initializer builds its paths from this
  // directory.
  test::TempDir dir_;
  InputSourceRegistry registry_{dir_ / "config" / "mivela" / "input-sources.json", components()};
};

TEST_F(InputSourceRegistryTest, RegisteredSourcesStartDisabledAndOnlyAnEnabledOneCanBeSelected) {
  // An absent file counts as readable: the result holds an empty vector, whereas a damaged file
  // gives nullopt.
  EXPECT_EQ(registry_.inputSourceList(true), std::vector<InputSource>{}) << "no file: empty registry";
  const auto bundle = imeBundle("pinyin", R"([{"InputSourceID": "org.example.pinyin.Hans", "Name": "拼音"},
                                               {"InputSourceID": "org.example.pinyin.Hant"}])");
  ASSERT_EQ(registry_.registerInputSource(bundle), Status::ok);
  // In order: source identifier, bundle identifier, bundle path, name, enabled, selected.
  EXPECT_EQ(registry_.inputSourceList(true).value().front(),
            (InputSource{"org.example.pinyin.Hans", "org.example.pinyin", bundle, "拼音", false, false}));
  EXPECT_EQ(registry_.inputSourceList(true).value().back().name, "pinyin") << "falls back to the bundle's name";
  EXPECT_EQ(ids(false), std::vector<std::string>{});

  // Hans is registered but still disabled, so the refusal is notEnabled; an identifier the
  // registry does not hold gives notFound.
  EXPECT_EQ(registry_.selectInputSource("org.example.pinyin.Hans"), Status::notEnabled);
  EXPECT_EQ(registry_.selectInputSource("org.example.nothing"), Status::notFound);
  EXPECT_EQ(registry_.enableInputSource("org.example.nothing"), Status::notFound);
  ASSERT_EQ(registry_.enableInputSource("org.example.pinyin.Hans"), Status::ok);
  ASSERT_EQ(registry_.selectInputSource("org.example.pinyin.Hans"), Status::ok);
  EXPECT_EQ(ids(false), std::vector<std::string>{"org.example.pinyin.Hans"});
  EXPECT_EQ(registry_.selectedInputSource()->inputSourceID, "org.example.pinyin.Hans");

  // Selecting another source deselects the first; disabling it deselects it.
  ASSERT_EQ(registry_.registerInputSource(imeBundle("wubi", R"([{"InputSourceID": "org.example.wubi"}])")),
            Status::ok);
  ASSERT_EQ(registry_.enableInputSource("org.example.wubi"), Status::ok);
  ASSERT_EQ(registry_.selectInputSource("org.example.wubi"), Status::ok);
  // The front entry is still pinyin's Hans, since wubi was registered later. It loses its
  // selection without being disabled.
  EXPECT_FALSE(registry_.inputSourceList(true).value().front().isSelected);
  // Hans is still enabled here, yet the selection does not fall back to it: disabling the selected
  // source leaves none selected.
  ASSERT_EQ(registry_.disableInputSource("org.example.wubi"), Status::ok);
  EXPECT_EQ(registry_.selectedInputSource(), std::nullopt);
}

TEST_F(InputSourceRegistryTest, RegisteringAgainKeepsTheFlagsAndFollowsTheBundle) {
  const auto first = imeBundle("pinyin", R"([{"InputSourceID": "org.example.pinyin.Hans"},
                                              {"InputSourceID": "org.example.pinyin.Hant"}])");
  ASSERT_EQ(registry_.registerInputSource(first), Status::ok);
  ASSERT_EQ(registry_.enableInputSource("org.example.pinyin.Hans"), Status::ok);
  ASSERT_EQ(registry_.selectInputSource("org.example.pinyin.Hans"), Status::ok);

  // The same bundle identifier at a new place, with one source fewer.
  fs::create_directories(dir_ / "moved");
  const auto moved = dir_ / "moved" / "pinyin.app";
  // After the move nothing is left at the old path, so the flags can survive only through the
  // identifiers, not through the location.
  fs::rename(first, moved);
  std::ofstream(moved / "Contents" / "Info.json")
      << R"({"CFBundleIdentifier": "org.example.pinyin", "InputSources": [{"InputSourceID": "org.example.pinyin.Hans"}]})";
  // The detour through ".." names the same folder in a form that is not normal, which the stored
  // path must not repeat.
  ASSERT_EQ(registry_.registerInputSource(dir_ / "moved" / ".." / "moved" / "pinyin.app"), Status::ok);
  const auto sources = registry_.inputSourceList(true).value();
  // Hant is gone because registering replaces the bundle's set of sources instead of adding to it.
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(sources[0].isEnabled);
  EXPECT_TRUE(sources[0].isSelected);
  EXPECT_EQ(sources[0].bundlePath, moved) << "absolute and normal";
}

TEST_F(InputSourceRegistryTest, ABundleWithoutAListProvidesItselfAndABadBundleChangesNothing) {
  // Without an InputSources key the bundle identifier doubles as the identifier of its single
  // source.
  ASSERT_EQ(registry_.registerInputSource(makeBundle("plain", R"({"CFBundleIdentifier": "org.example.plain"})")),
            Status::ok);
  EXPECT_EQ(ids(true), std::vector<std::string>{"org.example.plain"});
  const std::string before = fileText();

  // In turn: text that does not parse, no bundle identifier, an empty list, a source without an
  // identifier, and a list of the wrong type. An empty list is refused although a missing one is
  // accepted.
  for (const auto& info : {std::string("not json"), std::string(R"({"CFBundleName": "x"})"),
                           std::string(R"({"CFBundleIdentifier": "a", "InputSources": []})"),
                           std::string(R"({"CFBundleIdentifier": "a", "InputSources": [{"Name": "x"}]})"),
                           std::string(R"({"CFBundleIdentifier": "a", "InputSources": "a.b"})")}) {
    EXPECT_EQ(registry_.registerInputSource(makeBundle("bad", info)), Status::invalidBundle) << info;
  }
  EXPECT_EQ(registry_.registerInputSource(dir_ / "missing.app"), Status::invalidBundle);
  EXPECT_EQ(registry_.registerBundle(dir_ / "missing.app", true), Status::invalidBundle);
  EXPECT_EQ(fileText(), before);
}

TEST_F(InputSourceRegistryTest, AnUnreadableFileIsKeptAsideByTheNextChange) {
  fs::create_directories(registry_.file().parent_path());
  // The first text ends before its array and object are closed; the others parse but have the
  // wrong top-level type, another version, or a bundle entry without its fields.
  for (const std::string damaged : {"{\"version\": 1, \"inputSources\": [{\"inputSourceID\": 3}", "[]",
                                    "{\"version\": 2}", "{\"version\": 1, \"bundles\": [{}]}"}) {
    // From the second round on this overwrites the good file that the previous round's
    // registration left behind.
    std::ofstream(registry_.file()) << damaged;
    EXPECT_EQ(registry_.inputSourceList(true), std::nullopt) << damaged;
    EXPECT_EQ(registry_.selectedInputSource(), std::nullopt);
    EXPECT_EQ(registry_.registeredBundles(), std::nullopt);

    ASSERT_EQ(registry_.registerInputSource(makeBundle("plain", R"({"CFBundleIdentifier": "org.example.plain"})")),
              Status::ok);
    // The registration starts from an empty registry, so nothing of the damaged content is carried
    // over.
    EXPECT_EQ(ids(true), std::vector<std::string>{"org.example.plain"});
  }
  // Every damaged file is kept, none overwritten by a later one.
  std::set<std::string> kept;
  // The set collects contents, not file names. The four damaged texts differ, so a copy lost to a
  // later one would leave fewer than four.
  for (const auto& entry : fs::directory_iterator(registry_.file().parent_path())) {
    if (entry.path().filename().string().starts_with("input-sources.json.bad")) {
      std::ostringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      kept.insert(text.str());
    }
  }
  EXPECT_EQ(kept.size(), 4u);
}

TEST_F(InputSourceRegistryTest, WritersInParallelLoseNoChange) {
  constexpr int kWriters = 8;
  std::vector<fs::path> bundles;
  for (int i = 0; i < kWriters; ++i) {
    bundles.push_back(imeBundle("ime" + std::to_string(i), R"([{"InputSourceID": "org.example.ime)" +
                                                               std::to_string(i) + R"("}])"));
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop changes it while threads run. The references
    // stay valid since the threads are joined before the test ends.
    writers.emplace_back([&, i] {
      // Each writer has its own registry object, as separate processes do.
      InputSourceRegistry registry(registry_.file(), components());
      // Each of the three calls changes the same file, and enabling relies on this writer's own
      // registration still being there. A writer that saved an outdated copy would drop another's
      // entry.
      EXPECT_EQ(registry.registerInputSource(bundles[i]), Status::ok);
      EXPECT_EQ(registry.registerBundle(bundles[i], false), Status::ok);
      EXPECT_EQ(registry.enableInputSource("org.example.ime" + std::to_string(i)), Status::ok);
    });
  }
  for (auto& writer : writers) writer.join();
  // Counting enabled sources catches a lost enable as well as a lost registration.
  EXPECT_EQ(registry_.inputSourceList(false).value().size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(registry_.registeredBundles().value().size(), static_cast<std::size_t>(kWriters));
  std::size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(registry_.file().parent_path())) {
    // Adds 1 for each match. The trailing dot in the prefix leaves out the registry file itself,
    // and the lock file may remain. A copy set aside as damaged would count too.
    leftovers += entry.path().filename().string().starts_with("input-sources.json.") &&
                 entry.path().extension() != ".lock";
  }
  EXPECT_EQ(leftovers, 0u) << "no temporary file stays behind";
}

TEST_F(InputSourceRegistryTest, BundlesAreRecordedByPathAndRefreshedOnlyOnUpdate) {
  const auto bundle = makeBundle("host", R"({"CFBundleIdentifier": "org.example.host"})");
  ASSERT_EQ(registry_.registerBundle(bundle, false), Status::ok);
  std::ofstream(bundle / "Contents" / "Info.json") << R"({"CFBundleIdentifier": "org.example.renamed"})";
  // With false, a path already recorded keeps its stored identifier although the file now says
  // org.example.renamed; passing true reads the bundle again.
  ASSERT_EQ(registry_.registerBundle(bundle, false), Status::ok);
  EXPECT_EQ(registry_.registeredBundles(), (std::vector<RegisteredBundle>{{bundle, "org.example.host"}}));
  ASSERT_EQ(registry_.registerBundle(bundle, true), Status::ok);
  EXPECT_EQ(registry_.registeredBundles(), (std::vector<RegisteredBundle>{{bundle, "org.example.renamed"}}));
}

TEST_F(InputSourceRegistryTest, TheInputMethodBundleOfTheBuildProvidesItsSource) {
  // This is the bundle the build produces, not a made-up one, so it must exist before the test
  // runs.
  const fs::path bundle = fs::path(MIVELA_BUILD_BUNDLE) / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";
  ASSERT_EQ(registry_.registerInputSource(bundle), Status::ok);
  const auto sources = registry_.inputSourceList(true).value();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].inputSourceID, "com.mivela.inputmethod.macos.plugin.Hans");
  EXPECT_EQ(sources[0].bundleIdentifier, "com.mivela.inputmethod.macos.plugin");
}

TEST_F(InputSourceRegistryTest, RegisteringWritesTheBundlesIBusComponent) {
  // A folder with a blank and a quote, and texts that XML must escape.
  const fs::path bundle = makeBundle("it's & more", R"({"CFBundleIdentifier": "org.example.pinyin",
      "CFBundleName": "Pinyin <&>", "CFBundleExecutable": "pinyin", "CFBundleShortVersionString": "1.2",
      "InputSources": [{"InputSourceID": "org.example.pinyin.Hans", "Name": "拼音 & more"},
                       {"InputSourceID": "org.example.pinyin.Hant"}]})");
  ASSERT_EQ(registry_.registerInputSource(bundle), Status::ok);
  const std::string text = componentText("org.example.pinyin");
  EXPECT_NE(text.find("<name>org.example.pinyin</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<description>Pinyin &lt;&amp;&gt;</description>"), std::string::npos) << text;
  const std::string program = (bundle / "Contents" / "MacOS" / "pinyin").string();
  // Quoted for the shell-like split IBus applies, then escaped for XML.
  std::string quoted;
  // Closes the quote, adds an escaped apostrophe and reopens it, so it's becomes it'\''s inside
  // the quoted path. The split is at the first apostrophe, so the temporary directory's own path
  // must contain none.
  for (const char c : "'" + program.substr(0, program.find('\'')) + "'\\''" + program.substr(program.find('\'') + 1) +
                          "' '--ibus'") {
    quoted += c == '\'' ? std::string("&apos;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  }
  EXPECT_NE(text.find("<exec>" + quoted + "</exec>"), std::string::npos) << text;
  // The line break and six blanks belong to the match: they tie the long name to this very source.
  EXPECT_NE(text.find("<name>org.example.pinyin.Hans</name>\n      <longname>拼音 &amp; more</longname>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<name>org.example.pinyin.Hant</name>"), std::string::npos) << text;
  EXPECT_NE(text.find("<language>zh</language>"), std::string::npos) << text;

  // A source the bundle drops leaves the component too.
  std::ofstream(bundle / "Contents" / "Info.json") << R"({"CFBundleIdentifier": "org.example.pinyin",
      "CFBundleExecutable": "pinyin", "InputSources": [{"InputSourceID": "org.example.pinyin.Hans"}]})";
  ASSERT_EQ(registry_.registerInputSource(bundle), Status::ok);
  EXPECT_EQ(componentText("org.example.pinyin").find("org.example.pinyin.Hant"), std::string::npos);

  // A folder that cannot be written fails the registration visibly; the
  // registry keeps the sources.
  const fs::path blocked = dir_ / "blocked";
  // A plain file in the place of the parent folder makes it impossible to create the component
  // folder below it.
  std::ofstream(blocked) << "a file, not a folder";
  InputSourceRegistry elsewhere(dir_ / "other.json", blocked / "component");
  EXPECT_EQ(elsewhere.registerInputSource(bundle), Status::ioError);
  // An ioError therefore does not mean that nothing was recorded: the source is in the registry
  // even though its component could not be written.
  EXPECT_EQ(elsewhere.inputSourceList(true).value().size(), 1u);
}

TEST(InputSourceRegistryDefaults, TheDefaultFileIsInTheConfigurationFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv calls below may invalidate the pointer that getenv returned.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(InputSourceRegistry::defaultFile(), fs::path("/somewhere/config/mivela/input-sources.json"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative value must not be used as the base folder.
  EXPECT_NE(InputSourceRegistry::defaultFile(), fs::path("relative/mivela/input-sources.json"));
  // The environment belongs to the whole process, so later tests would see the change. Testing the
  // pointer keeps a variable that was unset apart from one that was set but empty.
  if (saved) {
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace mivela
