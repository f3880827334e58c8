/*
 * Checks how the user's languages are worked out from the locale environment variables, from
 * converting a single name to the order of the whole list. The list test changes the variables of
 * the process itself and unsets them at the end.
 */
#include "mivela/platform/PreferredLanguages.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mivela {
namespace {

// Whatever follows a dot or an at sign is dropped and the underscore becomes a hyphen. C and POSIX
// name no language and give an empty tag, even with an encoding attached.
TEST(PreferredLanguages, LocaleNamesBecomeLanguageTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"zh_TW.UTF-8", "zh-TW"}, {"zh_HK", "zh-HK"}, {"sr_RS@latin", "sr-RS"},
      {"en_US.UTF-8@euro", "en-US"}, {"ja", "ja"}, {"C", ""}, {"POSIX", ""}, {"C.UTF-8", ""}, {"", ""},
  };
  for (const auto& [name, tag] : cases) EXPECT_EQ(languageTagFromLocaleName(name), tag) << name;
}

TEST(PreferredLanguages, LanguageListComesFirstWhenALocaleIsSet) {
  ::setenv("LANG", "zh_HK.UTF-8", 1);
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::setenv("LANGUAGE", "zh_TW:en", 1);
  EXPECT_EQ(preferredLanguages(), (std::vector<std::string>{"zh-TW", "en", "zh-HK"}));
  ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
  ::unsetenv("LANGUAGE");
  // LC_ALL overrides LANG, which is still zh_HK from above.
  EXPECT_EQ(preferredLanguages(), std::vector<std::string>{"ja-JP"});
  // glibc ignores LANGUAGE under the C locale, and so do we.
  ::setenv("LC_ALL", "C", 1);
  ::setenv("LANGUAGE", "zh_TW", 1);
  EXPECT_EQ(preferredLanguages(), std::vector<std::string>{});
  ::unsetenv("LC_ALL");
  ::unsetenv("LANGUAGE");
  ::unsetenv("LANG");
}

}  // namespace
}  // namespace mivela
