// Merging query results with the candidates of the composition so far.

#include "CachingCandidatePresentationService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KeyViewModelTestSupport.h"

namespace mivela {
namespace {

using test::chinese;
using test::english;
using test::textsOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The translation service is shared with the service under test, so a test can look into its cache
// to see which translations were handed on.
class CachingCandidatePresentationServiceTest : public ::testing::Test {
 protected:
  std::shared_ptr<test::RecordingTranslationService> translation =
      std::make_shared<test::RecordingTranslationService>();
  CachingCandidatePresentationService service{translation};
};

TEST_F(CachingCandidatePresentationServiceTest, EmptyResultsFallBackToTheCachesOrTheLastList) {
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty());
  service.present({chinese("你", "ni")}, std::nullopt, InputMode::chinese);
  EXPECT_THAT(textsOf(service.present({}, std::nullopt, InputMode::chinese)), ElementsAre("你"));

  // Once the caches hold something, an empty result shows them instead of the last list, so 你
  // disappears. The English word is merged first on purpose: the Chinese one still leads.
  service.mergeEnglishTranslations({english("knee")}, std::nullopt);
  service.mergeTranslations({chinese("泥", "ni")}, std::nullopt);
  EXPECT_THAT(textsOf(service.present({}, std::nullopt, InputMode::chinese)), ElementsAre("泥", "knee"));

  // This has to drop both caches and the last list, since any of them left over would fill the
  // empty result below.
  service.clearSessionCaches();
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty());
}

TEST_F(CachingCandidatePresentationServiceTest, MergeOrderFollowsTheFirstCandidateAndTheLookup) {
  service.mergeTranslations({chinese("A", "a"), chinese("B", "b")}, std::nullopt);
  service.mergeEnglishTranslations({english("cat"), english("cap", "ca p")}, std::nullopt);
  // A Chinese first candidate puts cached Chinese words ahead of cached English ones.
  EXPECT_THAT(textsOf(service.present({chinese("B", "b"), chinese("C", "c")}, std::nullopt, InputMode::chinese)),
              ElementsAre("B", "C", "A", "cat", "cap"));
  // An English first candidate turns the cached groups round: cat and cap now precede A and B. C
  // from the previous call is gone because presenting does not add to the caches.
  EXPECT_THAT(textsOf(service.present({english("car")}, std::nullopt, InputMode::chinese)),
              ElementsAre("car", "cat", "cap", "A", "B"));

  // English only: exact English matches first, new before cached.
  service.isChineseLookupEnabled = false;
  // "Cab" matches its pinyin despite the capital, and the cached "cap" matches "ca p" despite the
  // space. "cape" does not match "c a p e x", so although it is new it waits behind the cached
  // exact matches, and the Chinese words come last.
  EXPECT_THAT(textsOf(service.present({english("Cab", "cab"), english("cape", "c a p e x")}, std::nullopt,
                                    InputMode::chinese)),
              ElementsAre("Cab", "cat", "cap", "cape", "A", "B"));
}

TEST_F(CachingCandidatePresentationServiceTest, CachesPutTheNewCandidatesInFront) {
  service.mergeTranslations({chinese("Y", "old"), chinese("Z", "z")}, std::nullopt);
  // Y is already cached with the pinyin "old". The new Y replaces it instead of standing beside
  // it, and only Z remains from the earlier merge. The translation lists run parallel to the
  // candidates, so "ex" belongs to X and Y gets none.
  service.mergeTranslations({chinese("X", "x"), chinese("Y", "new")}, TranslationLists{{"ex"}, {}});
  EXPECT_THAT(textsOf(service.sessionCachedCandidates()), ElementsAre("X", "Y", "Z"));
  EXPECT_EQ(service.sessionCachedCandidates()[1].pinyin, "new");
  EXPECT_THAT(*translation->cache().translations("X"), ElementsAre("ex"));
}

TEST_F(CachingCandidatePresentationServiceTest, ListIsCappedAtThreeHundredDistinctTexts) {
  std::vector<Candidate> many;
  // Each even number is added twice, giving 750 entries with 500 distinct texts. If repeats
  // counted towards the cap, the list would stop at w199 instead of w299.
  for (int i = 0; i < 500; ++i) {
    many.push_back(chinese("w" + std::to_string(i), "w"));
    if (i % 2 == 0) many.push_back(chinese("w" + std::to_string(i), "w"));  // repeats do not count
  }
  const auto shown = service.present(many, std::nullopt, InputMode::chinese);
  ASSERT_EQ(shown.size(), 300u);
  EXPECT_EQ(shown.back().text, "w299");
}

TEST_F(CachingCandidatePresentationServiceTest, PreviewHandsTheQueryTranslationsOn) {
  // The ordinary mode has to be tried first: after the preview call the cache would already hold
  // "you", and the check that nothing was handed on would fail.
  service.present({chinese("你", "ni")}, TranslationLists{{"you"}}, InputMode::chinese);
  EXPECT_FALSE(translation->cache().translations("你"));
  service.present({chinese("你", "ni")}, TranslationLists{{"you"}}, InputMode::chinesePreview);
  EXPECT_THAT(*translation->cache().translations("你"), ElementsAre("you"));
}

TEST_F(CachingCandidatePresentationServiceTest, NewCandidatesComeBeforeTheCachedOnesWithoutRepeats) {
  // B is both cached and in the result below. It keeps its place among the new candidates and its
  // cached copy is left out, so only A follows.
  service.mergeTranslations({chinese("A", "a"), chinese("B", "b")}, std::nullopt);
  EXPECT_THAT(textsOf(service.present({chinese("B", "b"), chinese("C", "c")}, std::nullopt, InputMode::chinese)),
              ElementsAre("B", "C", "A"));
  // The caches are read, not changed, by a merge.
  EXPECT_THAT(textsOf(service.sessionCachedCandidates()), ElementsAre("A", "B"));
}

TEST_F(CachingCandidatePresentationServiceTest, FiveHundredCandidatesAreCutToThreeHundred) {
  std::vector<Candidate> many;
  for (int i = 0; i < 500; ++i) many.push_back(chinese("c" + std::to_string(i), "c"));
  // The new candidates alone exceed the cap, so this cached one finds no room: the list ends with
  // c299.
  service.mergeTranslations({chinese("cached", "c")}, std::nullopt);
  const auto shown = service.present(many, std::nullopt, InputMode::chinese);
  ASSERT_EQ(shown.size(), CachingCandidatePresentationService::kMaxCandidates);
  EXPECT_EQ(shown.front().text, "c0");
  EXPECT_EQ(shown.back().text, "c299");
  // The remembered list is the capped one, not the 500 that came in, so a later empty result
  // repeats what was shown.
  EXPECT_EQ(service.lastValidCandidates().size(), 300u);
}

TEST_F(CachingCandidatePresentationServiceTest, AnEmptyResultKeepsTheLastList) {
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty()) << "first query of a composition";
  service.present({chinese("你", "ni"), english("knee")}, std::nullopt, InputMode::chinese);
  // Two empty results in a row return the same list, which shows that an empty result does not
  // overwrite the remembered one and that the preview mode falls back in the same way.
  EXPECT_THAT(textsOf(service.present({}, std::nullopt, InputMode::chinese)), ElementsAre("你", "knee"));
  EXPECT_THAT(textsOf(service.present({}, std::nullopt, InputMode::chinesePreview)), ElementsAre("你", "knee"));
  // A committed or reset composition forgets it.
  service.clearSessionCaches();
  EXPECT_THAT(service.present({}, std::nullopt, InputMode::chinese), IsEmpty());
}

}  // namespace
}  // namespace mivela
