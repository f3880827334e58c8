#include "Arpabet.h"

#include <gtest/gtest.h>

namespace mivela::data {
namespace {

TEST(ArpabetTest, ConvertsPhonesAndPlacesStressBeforeTheSyllableOnset) {
  const std::pair<const char*, const char*> cases[] = {
      {"HH AH0 L OW1", "/həˈloʊ/"},
      {"K AE1 T", "/kæt/"},                          // one syllable: no mark
      {"AH0 B AW1 T", "/əˈbaʊt/"},                   // single consonant onset
      {"IH0 K S T R IY1 M", "/ɪkˈstɹim/"},           // the longest legal onset "S T R"
      {"K AA1 N T R AE2 K T", "/ˈkɑnˌtɹækt/"},     // secondary stress; "N T R" is no onset
      {"S IH1 NG ER0", "/ˈsɪŋɚ/"},                   // NG never begins a syllable
      {"B AH1 T ER0 F L AY2", "/ˈbʌtɚˌflaɪ/"},
      {"IY1 CH", "/itʃ/"},
      {"", ""},
      {"HH XX1 L", ""},  // unknown phone
      {"S T", ""},       // no vowel
  };
  for (const auto& [phones, ipa] : cases) {
    SCOPED_TRACE(phones);
    EXPECT_EQ(arpabetToIpa(phones), ipa);
  }
}

}  // namespace
}  // namespace mivela::data
