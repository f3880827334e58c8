// The translation cache and the coded form of a translation result.

#include "mivela/engine/TranslationCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mivela/engine/TranslationResult.h"

namespace mivela {
namespace {

using ::testing::ElementsAre;

// Covers storing, merging and reading translations by candidate text, then the JSON form of a
// single result. Lists passed to mergeTranslations() pair with candidates by position, and named()
// builds candidates that carry nothing but the text used as the key.
std::vector<Candidate> named(const std::vector<std::string>& texts) {
  std::vector<Candidate> list;
  for (const auto& text : texts) list.push_back(Candidate{.text = text});
  return list;
}

TEST(TranslationCacheTest, MergeKeepsNewTranslationsFirstWithoutRepeats) {
  TranslationCache cache;
  cache.store("好", {"good", "fine"});
  cache.mergeTranslations(named({"好", "你", "吗", "多"}),
                          TranslationLists{{"well", "good", "well"}, {"you"}, {}});  // shorter than the candidates
  // The new list loses its second "well", then the stored "fine" follows; "good" keeps its place
  // in the new list.
  EXPECT_THAT(*cache.translations("好"), ElementsAre("well", "good", "fine"));
  EXPECT_THAT(*cache.translations("你"), ElementsAre("you"));
  EXPECT_FALSE(cache.translations("吗")) << "an empty list stores nothing";
  EXPECT_FALSE(cache.translations("多"));

  // Merging with no lists at all leaves stored entries as they were.
  cache.mergeTranslations(named({"你"}), std::nullopt);
  EXPECT_THAT(*cache.translations("你"), ElementsAre("you"));
  // A candidate without translations gets an empty list, which keeps the result aligned with the
  // candidates.
  EXPECT_EQ(cache.translationsFor(named({"你", "吗"})), (TranslationLists{{"you"}, {}}));
  EXPECT_TRUE(cache.hasTranslations("你"));
  cache.store("空", {});
  EXPECT_FALSE(cache.hasTranslations("空"));
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(TranslationResultTest, CodesUnderItsTwoKeys) {
  const TranslationResult result{"你好", "hello"};
  const auto decoded = decodeTranslationResult(encodeTranslationResult(result));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, result);
  // Unknown keys are ignored.
  EXPECT_EQ(decodeTranslationResult(R"({"originalText":"a","translatedText":"b","x":1})"),
            (TranslationResult{"a", "b"}));
  // In turn: a missing key, a number where text is needed, an array, and text that is not JSON.
  for (const auto* bad : {R"({"originalText":"a"})", R"({"originalText":"a","translatedText":2})", "[]", "nope"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decodeTranslationResult(bad));
  }
}

}  // namespace
}  // namespace mivela
