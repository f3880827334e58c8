/*
 * Runs dictionary glosses through both functions in one table, with the full cleaned list beside
 * the single words picked from it.
 */
#include "CedictGlosses.h"

#include <gtest/gtest.h>

namespace mivela::data {
namespace {

using Words = std::vector<std::string>;

// Both ";" and "/" separate glosses. "to go; to go" shows the difference in duplicates: the
// cleaned list keeps "go" twice, the single words have it once. "3D" stays a gloss but is not
// taken as a word.
TEST(CedictGlossesTest, CleansGlossesAndKeepsTheSingleWordOnes) {
  const struct {
    const char* glosses;
    Words clean;
    Words single;
  } cases[] = {
      {"hello; hi", {"hello", "hi"}, {"hello", "hi"}},
      {"to eat/to have a meal", {"eat", "have a meal"}, {"eat"}},
      {"hello (when answering the phone)", {"hello"}, {"hello"}},
      {"the Great Wall/a horse [on a farm]", {"Great Wall", "horse"}, {"horse"}},
      {"CL:個|个[ge4]/apple", {"apple"}, {"apple"}},
      {"variant of 吃[chi1]/surname Chi/see 吃飯|吃饭[chi1 fan4]", {}, {}},
      {"well-known/o'clock/3D", {"well-known", "o'clock", "3D"}, {"well-known", "o'clock"}},
      {"to go; to go", {"go", "go"}, {"go"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glosses);
    EXPECT_EQ(cleanGlosses(c.glosses), c.clean);
    EXPECT_EQ(singleWordGlosses(c.glosses), c.single);
  }
}

}  // namespace
}  // namespace mivela::data
