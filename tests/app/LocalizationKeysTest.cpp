// Every localisation key that the host's code and the installation service
// use has a text in each of the three string tables.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "mivela/app/SettingsTab.h"
#include "mivela/pinyin/DoublePinyinScheme.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keys passed as literals to the lookups, and every other literal of the
// keys' shape (capitalised words joined by "_"), as the pages' tables hold.
std::set<std::string> keysUsedIn(const std::vector<fs::path>& folders) {
  static const std::regex lookup(R"re((?:hostText|localizedString|localized)\(\s*"([A-Za-z0-9_]+)")re");
  static const std::regex tableKey(R"re("([A-Z][A-Za-z0-9]*(?:_[A-Za-z0-9]+)+)")re");
  std::set<std::string> keys;
  for (const auto& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || (entry.path().extension() != ".cpp" && entry.path().extension() != ".h")) continue;
      const std::string text = read(entry.path());
      for (const auto* pattern : {&lookup, &tableKey}) {
        for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it) {
          for (std::size_t group = 1; group < it->size(); ++group) {
            if ((*it)[group].matched) keys.insert((*it)[group].str());
          }
        }
      }
    }
  }
  return keys;
}

TEST(LocalizationKeys, EveryKeyUsedByTheHostExistsInAllThreeTables) {
  const fs::path source = MIVELA_SOURCE_DIR;
  std::set<std::string> keys = keysUsedIn({source / "app", source / "install"});
  for (const SettingsTab tab : kAllSettingsTabs) keys.insert(std::string(titleKey(tab)));
  for (const auto scheme : kAllDoublePinyinSchemes) keys.insert(std::string(displayNameKey(scheme)));
  ASSERT_GT(keys.size(), 20u);
  for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(language);
    const auto table = nlohmann::json::parse(read(source / "core/resources" / (std::string(language) + ".lproj") /
                                                  "Localizable.json"));
    for (const auto& key : keys) EXPECT_TRUE(table.contains(key)) << key;
  }
}

}  // namespace
}  // namespace mivela
