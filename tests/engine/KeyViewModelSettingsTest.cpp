// The settings snapshot of the composition model and the forced-English switch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;
using test::chinese;
using ::testing::ElementsAre;

// Checks how stored defaults reach the composition model and the services around it. A test stores
// values, builds the model, and then reads the model's cached values directly or the query-side
// switches by way of the query queue. Later changes are taken up by a direct applySettings call or
// by a posted notification, which has its effect once settle has run the main queue. Forced
// English is checked too, since it changes the same lookup switches and must outlast a new
// snapshot. Values meant for the first snapshot have to be stored before build.
class KeyViewModelSettingsTest : public ::testing::Test {
 protected:
  KeyViewModelSettingsTest() : h(false) {}

  void build() {
    h.build();
    h.model->setInputMode(InputMode::chinese);
    h.settle();
  }

  // Reads a query-queue field on the queue.
  template <typename F>
  auto onQueue(F read) {
    // The reader must return by value a type that can be default-constructed, because the result
    // is created empty here and assigned inside the block.
    decltype(read()) value{};
    // sync returns only after the block has run, so value and read can be captured by reference,
    // and a snapshot queued earlier is already in place.
    h.model->queryQueue().sync([&] { value = read(); });
    return value;
  }

  void set(std::string_view key, const PropertyValue& value) { h.defaults->set(key, value); }

  test::KeyViewModelHarness h;
};

TEST_F(KeyViewModelSettingsTest, EmptyDefaultsGiveTheSettingsModelsDefaults) {
  build();
  const auto& q = *h.queries;
  // The empty block waits for the work still on the query queue, so the plain reads of the
  // switches below see the finished snapshot.
  h.model->queryQueue().sync([] {});
  EXPECT_TRUE(q.switches.isEmojiEnabled);
  EXPECT_TRUE(q.switches.isSymbolsEnabled);
  EXPECT_TRUE(q.switches.isAutoSplitEnabled);
  EXPECT_TRUE(q.switches.isEnglishLookupEnabled);
  EXPECT_TRUE(q.switches.isEnglishFuzzyLookupEnabled);
  EXPECT_TRUE(q.switches.isEnglishPrefixLookupEnabled);
  EXPECT_TRUE(q.switches.isChineseLookupEnabled);
  EXPECT_FALSE(q.switches.isDoublePinyinEnabled);
  EXPECT_FALSE(q.switches.isAIQuickPinyinEnabled);
  EXPECT_FALSE(q.switches.isSecondaryEnglishLookupEnabled);
  EXPECT_FALSE(q.switches.isAutoSuggestionEnabled) << "the settings model's default";
  EXPECT_EQ(q.switches.translationTargetLanguage, "auto") << "the settings model's default";
  EXPECT_THAT(q.schemes(), ElementsAre(DoublePinyinScheme::flypy));
  EXPECT_TRUE(h.presentation->isChineseLookupEnabled);

  // The test stored nothing under these four keys, so finding values here means that the missing
  // ones were written back to the defaults.
  EXPECT_EQ(h.defaults->objectForKey(Keys::isCangjieEnabled), PropertyValue(false));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isSuchengEnabled), PropertyValue(false));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isRareEnabled), PropertyValue(false));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isEnglishAutoSplitEnabled), PropertyValue(true));

  EXPECT_EQ(h.model->cachedFontSize(), CandidateFontSize::small) << "the settings model's default";
  EXPECT_EQ(h.model->cachedSpacing(), CandidateSpacing::normal);
  EXPECT_EQ(h.model->barOrientation(), CandidateBarOrientation::horizontal);
  EXPECT_EQ(h.model->activeLayer(), ActiveLayer::chinese);
  EXPECT_EQ(h.model->cachedDoublePinyinScheme(), DoublePinyinScheme::flypy);
  EXPECT_FALSE(h.model->cachedIsDoublePinyinEnabled());
  EXPECT_TRUE(h.model->isEnglishSpaceInsertionEnabled());
  EXPECT_TRUE(h.behavior->isSelectionFrequencyEnabled());
  EXPECT_TRUE(h.behavior->isSelectionRecordEnabled());
  EXPECT_EQ(h.translation->chineseOutputMode(), 0);
  EXPECT_EQ(h.translation->languageLoads, 1);
  EXPECT_FALSE(h.englishFlags->isSecondaryEnglishLookupEnabled());
}

// Each stored value differs from what the empty defaults give, so a setting that never arrived
// would fail here with its default. The types vary on purpose of the check: the text "NO" must
// read as false and the integer 1 as true.
TEST_F(KeyViewModelSettingsTest, StoredValuesReachTheirComponents) {
  set(Keys::isEmojiEnabled, PropertyValue("NO"));  // read as the defaults read a Boolean
  set(Keys::isDoublePinyinEnabled, PropertyValue(true));
  set(Keys::doublePinyinScheme, PropertyValue("abc"));
  set(Keys::isSecondaryEnglishLookupEnabled, PropertyValue(1));
  set(Keys::translationTargetLanguage, PropertyValue("ja"));
  set(Keys::isSelectionRecordEnabled, PropertyValue(false));
  set(Keys::isEnglishSpaceInsertionEnabled, PropertyValue(false));
  set(Keys::chineseOutputMode, PropertyValue(1));
  set(Keys::isCangjieEnabled, PropertyValue(true));
  build();
  EXPECT_FALSE(onQueue([&] { return h.queries->switches.isEmojiEnabled; }));
  EXPECT_TRUE(onQueue([&] { return h.queries->switches.isDoublePinyinEnabled; }));
  EXPECT_EQ(onQueue([&] { return h.queries->switches.translationTargetLanguage; }), "ja");
  EXPECT_THAT(h.queries->schemes(), ElementsAre(DoublePinyinScheme::abc));
  EXPECT_EQ(h.model->cachedDoublePinyinScheme(), DoublePinyinScheme::abc);
  EXPECT_TRUE(h.model->cachedIsDoublePinyinEnabled());
  EXPECT_TRUE(h.englishFlags->isSecondaryEnglishLookupEnabled());
  EXPECT_FALSE(h.behavior->isSelectionRecordEnabled());
  EXPECT_FALSE(h.model->isEnglishSpaceInsertionEnabled());
  EXPECT_EQ(h.translation->chineseOutputMode(), 1);
  EXPECT_EQ(h.defaults->objectForKey(Keys::isCangjieEnabled), PropertyValue(true)) << "a stored switch stays";
}

// The fallback need not be the default of a missing key: font size 7 or -1 gives size16, while an
// empty store gives small. Spacing 5 and orientation 2 do land on their defaults. The font,
// spacing and orientation rows also hold a value in range, such as 3 for size14, so a constant
// result would not pass.
TEST_F(KeyViewModelSettingsTest, OutOfRangeValuesFallBack) {
  struct Case {
    std::string_view key;
    PropertyValue stored;
    // A predicate rather than an expected value lets one table compare four different enum types.
    std::function<bool(const KeyViewModel&)> holds;
    std::string expectation;
  };
  const std::vector<Case> cases = {
      {Keys::candidateFontSize, PropertyValue(7),
       [](const KeyViewModel& m) { return m.cachedFontSize() == CandidateFontSize::size16; }, "font 7 is size16"},
      {Keys::candidateFontSize, PropertyValue(-1),
       [](const KeyViewModel& m) { return m.cachedFontSize() == CandidateFontSize::size16; }, "font -1 is size16"},
      {Keys::candidateFontSize, PropertyValue(3),
       [](const KeyViewModel& m) { return m.cachedFontSize() == CandidateFontSize::size14; }, "font 3 is size14"},
      {Keys::candidateSpacing, PropertyValue(5),
       [](const KeyViewModel& m) { return m.cachedSpacing() == CandidateSpacing::normal; }, "spacing 5 is normal"},
      {Keys::candidateSpacing, PropertyValue(0),
       [](const KeyViewModel& m) { return m.cachedSpacing() == CandidateSpacing::tight; }, "spacing 0 is tight"},
      {Keys::candidateBarOrientation, PropertyValue(2),
       [](const KeyViewModel& m) { return m.barOrientation() == CandidateBarOrientation::horizontal; },
       "orientation 2 is horizontal"},
      {Keys::candidateBarOrientation, PropertyValue(1),
       [](const KeyViewModel& m) { return m.barOrientation() == CandidateBarOrientation::vertical; },
       "orientation 1 is vertical"},
      {Keys::dualCandidateOutputMode, PropertyValue(2),
       [](const KeyViewModel& m) { return m.activeLayer() == ActiveLayer::english; }, "output mode 2 is English"},
      {Keys::dualCandidateOutputMode, PropertyValue(1),
       [](const KeyViewModel& m) { return m.activeLayer() == ActiveLayer::chinese; }, "output mode 1 is Chinese"},
  };
  build();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expectation);
    set(c.key, c.stored);
    // The cached values are read right after this call without settling, so they must be updated
    // before applySettings returns.
    h.model->applySettings();
    EXPECT_TRUE(c.holds(*h.model));
  }
}

// The two bad values end differently. An unknown scheme name keeps the scheme in use and passes
// nothing on to the query service, while the text "1" counts as no stored integer, so the output
// mode goes from 1 back to 0.
TEST_F(KeyViewModelSettingsTest, UnknownSchemeAndTextOutputModeChangeNothing) {
  set(Keys::doublePinyinScheme, PropertyValue("sogou"));
  set(Keys::chineseOutputMode, PropertyValue(1));
  // Building with sogou first makes the kept scheme distinguishable from a fall back to the
  // default, flypy.
  build();
  set(Keys::doublePinyinScheme, PropertyValue("qwerty"));
  set(Keys::chineseOutputMode, PropertyValue("1"));
  h.model->applySettings();
  h.settle();
  EXPECT_EQ(h.model->cachedDoublePinyinScheme(), DoublePinyinScheme::sogou);
  EXPECT_THAT(h.queries->schemes(), ElementsAre(DoublePinyinScheme::sogou)) << "no second switch";
  EXPECT_EQ(h.translation->chineseOutputMode(), 0) << "only a stored integer counts";
}

TEST_F(KeyViewModelSettingsTest, CorrectionSwitchesReachTheSegmenter) {
  auto segmenter = PinyinSegmentValidator::create(h.syllables, nullptr, nullptr, nullptr);
  set(Keys::isKeyboardCorrectEnabled, PropertyValue(false));
  // The model is created here to give it the test's own segmenter. Nothing is settled before the
  // checks, so both switches must arrive during create. Only keyboard correction is stored as
  // false, which shows that the two are passed on separately.
  h.model = KeyViewModel::create(KeyViewModelServices{
      .defaults = h.defaults, .mainQueue = &h.mainQueue, .queryService = h.queries, .segmentValidator = segmenter});
  EXPECT_TRUE(segmenter->isAutoCorrectEnabled());
  EXPECT_FALSE(segmenter->isKeyboardCorrectEnabled());
}

TEST_F(KeyViewModelSettingsTest, SnapshotQueuesBehindTheQueryAlreadyScheduled) {
  build();
  // The held query for "a" keeps the snapshot waiting behind it, and the query for "b" waits
  // behind the snapshot. The first call therefore still sees emoji on and the second sees it off.
  h.queries->hold();
  h.type("a");
  set(Keys::isEmojiEnabled, PropertyValue(false));
  h.model->applySettings();
  h.type("b");
  h.queries->release();
  h.settle();
  const auto calls = h.queries->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].isEmojiEnabled);
  EXPECT_FALSE(calls[1].isEmojiEnabled);
}

TEST_F(KeyViewModelSettingsTest, TheSnapshotNeverWritesOverANewerChoiceOfTheSettingsProgram) {
  build();
  // The snapshot reads the four switches now; its block runs on the query
  // queue behind a query held open, after the settings program stored
  // other values.
  h.queries->hold();
  h.type("a");
  h.model->applySettings();
  set(Keys::isCangjieEnabled, PropertyValue(true));
  set(Keys::isSuchengEnabled, PropertyValue(true));
  set(Keys::isRareEnabled, PropertyValue(true));
  set(Keys::isEnglishAutoSplitEnabled, PropertyValue(false));
  h.queries->release();
  h.settle();
  // These four values are the opposite of what an empty store is filled with, so a late write of
  // the values read earlier would fail the checks.
  EXPECT_EQ(h.defaults->objectForKey(Keys::isCangjieEnabled), PropertyValue(true));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isSuchengEnabled), PropertyValue(true));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isRareEnabled), PropertyValue(true));
  EXPECT_EQ(h.defaults->objectForKey(Keys::isEnglishAutoSplitEnabled), PropertyValue(false));
}

// Size 2 reads as large and size 0 as small, so each half of the test ends on another size than it
// began with, and a missed snapshot cannot go unnoticed.
TEST_F(KeyViewModelSettingsTest, NotificationsTakeANewSnapshot) {
  build();
  set(Keys::candidateFontSize, PropertyValue(2));
  h.center.post(std::string("keyboardSettingsDidChange"));
  EXPECT_EQ(h.model->cachedFontSize(), CandidateFontSize::small) << "delivered on the main queue";
  h.settle();
  EXPECT_EQ(h.model->cachedFontSize(), CandidateFontSize::large);

  // A shape-code switch ends the composition before the snapshot.
  h.queries->results["ni"] = {chinese("你", "ni", 2)};
  h.type("ni");
  h.settle();
  set(Keys::candidateFontSize, PropertyValue(0));
  // Earlier steps may have cleared already, so the count is compared with this one: the
  // notification must clear exactly once.
  const int clears = h.log.clears;
  h.center.post(std::string("inputMethodDidChange"));
  h.settle();
  EXPECT_EQ(h.model->currentInput(), "");
  EXPECT_EQ(h.log.clears, clears + 1);
  EXPECT_EQ(h.model->cachedFontSize(), CandidateFontSize::small);
}

TEST_F(KeyViewModelSettingsTest, ForcedEnglishSwitchesLookupAndRequeries) {
  build();
  h.model->setForcedEnglish(false);
  h.settle();
  EXPECT_TRUE(h.queries->calls().empty());

  h.model->setForcedEnglish(true);
  h.settle();
  EXPECT_TRUE(h.queries->calls().empty()) << "no input, no query";
  EXPECT_TRUE(onQueue([&] { return h.queries->switches.forcedEnglishMode; }));
  EXPECT_FALSE(onQueue([&] { return h.presentation->isChineseLookupEnabled; }));

  // The store still reads Chinese lookup as on. Without regard for the forced mode, this snapshot
  // would switch it back on.
  h.model->applySettings();
  EXPECT_FALSE(onQueue([&] { return h.presentation->isChineseLookupEnabled; })) << "the snapshot keeps it forced";

  h.type("hi");
  h.settle();
  // The number of queries made while typing does not matter here. Leaving forced English must add
  // exactly one, for the whole input "hi".
  const auto before = h.queries->calls().size();
  h.model->setForcedEnglish(false);
  h.settle();
  EXPECT_EQ(h.queries->calls().size(), before + 1);
  EXPECT_EQ(h.queries->calls().back().input, "hi");
  EXPECT_TRUE(onQueue([&] { return h.presentation->isChineseLookupEnabled; }));
}

}  // namespace
}  // namespace mivela
