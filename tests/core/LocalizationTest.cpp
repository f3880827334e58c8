/*
 * Checks how a text is chosen from JSON tables by the stored language, the system's preferred
 * languages and two bundles, down to returning the key itself. The fixture builds small bundles in
 * a temporary directory and sends each lookup through lookUp(), which sets the stored language
 * first. Separate tests read the shipped tables and built bundles through paths fixed at build
 * time, and run a probe program from a bundle that gets replaced. Those depend on the build's
 * output being present.
 */
#include "mivela/core/Localization.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// lookup right after it reads the complete table. An existing table is overwritten.
void writeTable(const fs::path& folder, const nlohmann::json& table) {
  fs::create_directories(folder);
  std::ofstream(folder / "Localizable.json") << table.dump();
}

// A main bundle with the three languages and a code bundle with one more.
class LocalizationTest : public ::testing::Test {
 protected:
  // The texts for "Close" differ from table to table, so a result tells which one answered. "OK"
  // is left out of the table without a language, which lets a case reach the last fallback, the
  // key.
  LocalizationTest() {
    const fs::path resources = dir_ / "main.app" / "Contents" / "Resources";
    writeTable(resources / "en.lproj", {{"OK", "OK"}, {"Close", "Close"}});
    writeTable(resources / "zh-Hans.lproj", {{"OK", "好"}, {"Close", "关闭"}});
    writeTable(resources / "zh-Hant.lproj", {{"OK", "好"}, {"Close", "關閉"}});
    writeTable(resources, {{"Close", "close (no language)"}});
    writeTable(dir_ / "code.app" / "Contents" / "Resources" / "fr.lproj", {{"Close", "Fermer"}});
  }

  // The setting is written or removed on each call, so no language carries over from an earlier
  // lookup in the same test.
  std::string lookUp(std::string_view key, std::optional<std::string> appLanguage, std::vector<std::string> preferred) {
    if (appLanguage) {
      EXPECT_TRUE(defaults_->set("appLanguage", *appLanguage));
    } else {
      defaults_->removeObject("appLanguage");
    }
    return localizedString(key, LocalizationSources{.defaults = defaults_.get(),
                                                    .preferredLanguages = std::move(preferred),
                                                    .mainBundle = &main_,
                                                    .codeBundle = &code_});
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  Bundle main_{dir_ / "main.app"};
  Bundle code_{dir_ / "code.app"};
};

TEST_F(LocalizationTest, TableOfLanguageChoicesAndFallbacks) {
  struct Case {
    std::optional<std::string> appLanguage;
    std::vector<std::string> preferred;
    const char* key;
    const char* expected;
  };
  // The stored language is used only if it is a plain name. With "../zh-Hant" and the system
  // language zh-HK the result is 關閉 through zh-HK, and "en/../zh-Hans" without a system language
  // ends at Simplified. A plain but unknown name such as "de" behaves differently: it goes to the
  // main bundle's own table and not to the system language.
  const std::vector<Case> cases = {
      {"en", {"zh-TW"}, "Close", "Close"},                   // the setting wins
      {"zh-Hant", {}, "Close", "關閉"},
      {std::nullopt, {"zh-HK"}, "Close", "關閉"},            // Hong Kong reads Traditional
      {std::nullopt, {"zh-TW", "en"}, "Close", "關閉"},
      {std::nullopt, {"zh-Hant-MO"}, "Close", "關閉"},
      {std::nullopt, {"zh-CN"}, "Close", "关闭"},
      {std::nullopt, {"ja-JP"}, "Close", "关闭"},            // any other system: Simplified
      {std::nullopt, {"en-US", "zh-TW"}, "Close", "关闭"},   // only the first language counts
      {std::nullopt, {}, "Close", "关闭"},
      {"fr", {}, "Close", "Fermer"},                         // only the code bundle has it
      {"de", {}, "Close", "close (no language)"},            // nobody has it: main bundle's own table
      {"../zh-Hant", {"zh-HK"}, "Close", "關閉"},            // not a plain name: as if unset
      {"en/../zh-Hans", {}, "Close", "关闭"},
      {"", {"zh-TW"}, "Close", "關閉"},
      {"en", {}, "No_Such_Key", "No_Such_Key"},              // unknown key: the key itself
      {"de", {}, "OK", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.appLanguage.value_or("(unset)") + " / " + (c.preferred.empty() ? "" : c.preferred.front()));
    EXPECT_EQ(lookUp(c.key, c.appLanguage, c.preferred), c.expected);
  }
}

TEST_F(LocalizationTest, AChangedLanguageOrTableTakesEffectWithTheNextCall) {
  EXPECT_EQ(lookUp("Close", "en", {}), "Close");
  EXPECT_EQ(lookUp("Close", "zh-Hans", {}), "关闭");
  const fs::path table = dir_ / "main.app" / "Contents" / "Resources" / "zh-Hans.lproj";
  writeTable(table, {{"Close", "关上"}});
  // Two writes in quick succession can get the same time stamp on a coarse file clock. Moving this
  // one five seconds ahead makes the rewritten table clearly newer than the one already read.
  fs::last_write_time(table / "Localizable.json", fs::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(lookUp("Close", "zh-Hans", {}), "关上");
}

// The result also shows where the search stops: "Close" is the key, whereas moving on to the main
// bundle's table without a language would have given "close (no language)".
TEST_F(LocalizationTest, BrokenTableFallsBackToTheKey) {
  std::ofstream(dir_ / "main.app" / "Contents" / "Resources" / "en.lproj" / "Localizable.json") << "{ not json";
  EXPECT_EQ(lookUp("Close", "en", {}), "Close");
  EXPECT_EQ(lookUp("OK", "en", {}), "OK");
}

// The shipped tables: same keys in every language, and present in both bundles.
TEST(LocalizationTables, EveryLanguageHasEveryKeyAndBothBundlesCarryThem) {
  const fs::path source = fs::path(MIVELA_SOURCE_DIR) / "core" / "resources";
  // Parsing with exceptions turned off yields a discarded value for a missing or malformed file.
  // That value is not an object, so the assertions below report it instead of an exception ending
  // the test.
  const auto read = [](const fs::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in, nullptr, false);
  };
  const auto english = read(source / "en.lproj" / "Localizable.json");
  ASSERT_TRUE(english.is_object());
  for (const char* language : {"zh-Hans", "zh-Hant"}) {
    const auto table = read(source / (std::string(language) + ".lproj") / "Localizable.json");
    ASSERT_TRUE(table.is_object()) << language;
    for (const auto& [key, text] : english.items()) {
      EXPECT_TRUE(table.contains(key)) << language << " lacks " << key;
      EXPECT_TRUE(text.is_string());
    }
    // The loop proves that no English key is missing from the translation. Equal sizes then rule
    // out extra keys, so together they show that the key sets are the same.
    EXPECT_EQ(table.size(), english.size()) << language;
  }
  const fs::path host = MIVELA_BUILD_BUNDLE;
  for (const fs::path& resources :
       {host / "Contents" / "Resources", host / "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/Resources"}) {
    for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
      EXPECT_TRUE(fs::is_regular_file(resources / (std::string(language) + ".lproj") / "Localizable.json"))
          << resources << " " << language;
    }
  }
  const Bundle hostBundle(host);
  // The temporary defaults live until the end of the full expression, which is long enough for the
  // raw pointer taken from them here.
  EXPECT_EQ(localizedString("Close", LocalizationSources{.defaults = UserDefaults::inMemory().get(),
                                                         .preferredLanguages = std::vector<std::string>{"zh-HK"},
                                                         .mainBundle = &hostBundle}),
            "關閉");
}

// A program run from its own bundle, with no bundle named for it, keeps
// finding its texts after its bundle was replaced under it.
TEST(Localization, AProgramKeepsItsTextsWhenAnUpdateReplacesItsBundle) {
  test::TempDir dir;
  const fs::path bundle = dir / "Probe.app";
  fs::create_directories(bundle / "Contents" / "MacOS");
  // The probe is copied into the bundle because it has to find its texts from the place it runs
  // from.
  fs::copy_file(MIVELA_BUNDLE_TEXT_PROBE, bundle / "Contents" / "MacOS" / "probe");
  std::ofstream(bundle / "Contents" / "Info.json") << R"({"CFBundleIdentifier": "com.mivela.probe"})";
  writeTable(bundle / "Contents" / "Resources" / "zh-Hans.lproj", {{"Update_Done", "更新完成"}});

  // The variable that could name a main bundle is removed from the environment, since a value
  // inherited from the test run would bypass the search being tested. The quotes protect spaces in
  // the paths.
  const std::string command = "env -u MIVELA_MAIN_BUNDLE '" + (bundle / "Contents" / "MacOS" / "probe").string() +
                              "' Update_Done '" + bundle.string() + "' '" + (dir / "Previous.app").string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The output has been read to its end before this call. A result of 0 means that the probe
  // exited normally with status 0.
  EXPECT_EQ(::pclose(pipe), 0);
  // The text is expected twice, so a lookup that failed after the replacement would show up as a
  // different second line.
  EXPECT_EQ(output, "更新完成\n更新完成\n");
  EXPECT_FALSE(fs::exists(dir / "Previous.app"));
}

// Missing defaults count as an error by the caller and raise an exception, unlike a missing table
// or key, which quietly falls back.
TEST(Localization, ALookupWithoutItsDefaultsIsRefused) {
  EXPECT_THROW(localizedString("Close", LocalizationSources{}), std::invalid_argument);
}

}  // namespace
}  // namespace mivela
