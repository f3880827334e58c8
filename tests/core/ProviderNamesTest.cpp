// The provider enumerations' names: every case has its own, and a name turns
// back into its case only when it matches exactly.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mivela/core/AIProvider.h"
#include "mivela/core/SpeechProvider.h"
#include "mivela/core/TTSProvider.h"
#include "mivela/core/TranslationProvider.h"

namespace mivela {
namespace {

// Checks one provider enumeration through its list of all cases and its parsing function. Each
// case must sit at the index equal to its numeric value, have a name that no earlier case used,
// and parse back from exactly that name. The one test below runs these checks over the four
// provider enumerations.
template <typename Provider, std::size_t N, typename FromRaw>
void expectNamesRoundTrip(const std::array<Provider, N>& all, FromRaw fromRaw) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(std::string(rawValue(all[i])));
    EXPECT_EQ(static_cast<std::size_t>(all[i]), i) << "declaration order";
    EXPECT_TRUE(names.insert(rawValue(all[i])).second) << "name used twice";
    EXPECT_EQ(fromRaw(rawValue(all[i])), all[i]);
    // One trailing blank is enough for a refusal, so the parser may neither trim nor match by
    // prefix.
    EXPECT_EQ(fromRaw(std::string(rawValue(all[i])) + " "), std::nullopt);
  }
  // Also pins Custom as the last entry of each list.
  EXPECT_EQ(rawValue(all.back()), "Custom");
  EXPECT_EQ(fromRaw("custom"), std::nullopt) << "case counts";
  EXPECT_EQ(fromRaw(""), std::nullopt);
}

TEST(ProviderNamesTest, EveryProviderNameRoundTripsExactly) {
  expectNamesRoundTrip(kAllAIProviders, aiProviderFromRawValue);
  expectNamesRoundTrip(kAllSpeechProviders, speechProviderFromRawValue);
  expectNamesRoundTrip(kAllTTSProviders, ttsProviderFromRawValue);
  expectNamesRoundTrip(kAllTranslationProviders, translationProviderFromRawValue);
  // Checked while compiling, so both functions must stay usable in constant expressions.
  static_assert(rawValue(TTSProvider::gemini) == "Google Gemini");
  static_assert(translationProviderFromRawValue("Baidu") == TranslationProvider::baidu);
}

}  // namespace
}  // namespace mivela
