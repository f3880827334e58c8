// The double-pinyin scheme that the query service is given comes from the
// shared settings; the service must not store it back over a newer choice
// that the settings application saved in the meantime.

#include <gtest/gtest.h>

#include "QueryServiceTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/pinyin/DoublePinyinConverter.h"

namespace mivela {
namespace {

TEST(LexiconInputQueryServiceScheme, AppliedSchemeLeavesANewerStoredChoiceAlone) {
  query_test::QueryServiceHarness harness;
  const auto file = harness.dir / "group.com.mivela.keyboard.sqlite";
  harness.defaults = UserDefaults::open(file);
  // The settings application's own handle on the shared suite.
  const auto settingsApp = UserDefaults::open(file);
  ASSERT_TRUE(harness.defaults && settingsApp);
  auto& service = harness.service();
  service.switches.isDoublePinyinEnabled = true;
  service.switches.forcedEnglishMode = false;

  // Nothing stored yet: the scheme in use is filled in.
  service.setScheme(DoublePinyinScheme::abc);
  EXPECT_EQ(settingsApp->stringForKey(KeyboardSettingsKeys::doublePinyinScheme), "abc");

  // The input method read "abc"; the user picks sogou before the query
  // queue applies what was read.
  settingsApp->set(KeyboardSettingsKeys::doublePinyinScheme, PropertyValue(std::string("sogou")));
  service.setScheme(DoublePinyinScheme::abc);
  EXPECT_EQ(settingsApp->stringForKey(KeyboardSettingsKeys::doublePinyinScheme), "sogou");
  // The service still converts with the scheme it was given, until the
  // settings broadcast brings the new one.
  EXPECT_EQ(service.convertDoublePinyin("vaui"), DoublePinyinAbc::shared().convert("vaui"));
}

}  // namespace
}  // namespace mivela
