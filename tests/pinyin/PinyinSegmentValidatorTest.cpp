/*
 * Checks how typed letters are cut into pinyin syllables, with the readings ranked best first.
 * segment() answers a cached input without new work; otherwise, for more than one letter, it
 * extends a table of scored paths when the input continues the last one, and starts the table
 * again when it does not. The tests read that table, its scores and the counters, so results
 * depend on the order in which inputs are given. Switches and fuzzy rules come from a settings
 * store shared with a correction engine, and resetState() drops cached answers after a direct
 * switch change.
 */
#include "mivela/pinyin/PinyinSegmentValidator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "PinyinTestSupport.h"
#include "SyllableFrequencyTable.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"

namespace mivela {
namespace {

using ::testing::Contains;
using ::testing::Not;
using Path = PinyinSegmentValidator::Path;

// Joins the segments' text, not the typed letters: "zhog" corrected to "zhong" reads "zhong" here.
std::string readingOf(const std::vector<PinyinSegment>& segments) {
  std::string text;
  for (const auto& segment : segments) text += (text.empty() ? "" : " ") + segment.text;
  return text;
}

std::vector<std::string> readings(const std::vector<PinyinSegmentationResult>& results) {
  std::vector<std::string> texts;
  for (const auto& result : results) texts.push_back(readingOf(result.segments));
  return texts;
}

// Natural log of the count plus one. A text missing from the table is scored as if its count were
// 1, giving ln 2, about 0.69.
double frequencyScore(const std::string& text) {
  const auto& table = syllableFrequencyTable();
  const auto it = table.find(text);
  return std::log(it == table.end() ? 2.0 : static_cast<double>(it->second) + 1.0);
}

// The score a one-letter segment adds under the given penalty.
double singleLetterScore(const std::string& c, double penalty) {
  // The letter takes the better of its own frequency score and the score stored for it as an
  // initial; a letter without such an entry counts as 0 there.
  const auto& byInitial = syllableLogScores();
  const double initial = byInitial.contains(c) ? byInitial.at(c) : 0.0;
  // The 24.0 comes off once per segment, full syllables included, so each extra cut makes a path
  // dearer.
  return std::max(frequencyScore(c), initial) - penalty - 24.0;
}

// Positions count typed characters, separators included, and the end is exclusive: in "nihao" the
// segments are 0 to 2 and 2 to 5. The number counts segments from 1.
PinyinSegment seg(std::string text, bool valid, std::int64_t start, std::int64_t end, std::int64_t number,
                  PinyinSegmentSource source = PinyinSegmentSource::standard) {
  return PinyinSegment{std::move(text), valid, start, end, number, source};
}

class PinyinSegmentValidatorTest : public ::testing::Test {
 protected:
  // An absent switch reads as on, so both have to be written as off before a segmenter loads them.
  void SetUp() override {
    // Switches off unless a test turns them on.
    settings_->setBool("isAutoCorrectEnabled", false);
    settings_->setBool("isKeyboardCorrectEnabled", false);
  }

  // Order matters: creating the engine on a new store seeds the fuzzy keys as off, so they are set
  // after it and picked up by a reload, and the segmenter is built last. The engine gets no
  // notification centre, so a posted change reaches the segmenter alone. Calls within one test
  // share settings_, so fuzzy keys set by an earlier call stay on.
  std::shared_ptr<PinyinSegmentValidator> makeSegmenter(std::initializer_list<const char*> fuzzyKeys = {},
                                                        NotificationCenter* notifications = nullptr) {
    engine_ = PinyinCorrectionEngine::create(test::shippedValidator(), settings_, nullptr);
    for (const char* key : fuzzyKeys) settings_->setBool(key, true);
    engine_->reloadSettings();
    auto segmenter = PinyinSegmentValidator::create(test::shippedValidator(), engine_, settings_, notifications);
    segmenter->reloadSettings();
    return segmenter;
  }

  // The score the last DP computation gave the path reading `reading` at position `position`.
  static std::optional<double> scoreOf(const PinyinSegmentValidator& segmenter, std::size_t position,
                                       const std::string& reading) {
    // The two tables run in parallel: scores[position][k] belongs to table[position][k]. The
    // position is the number of input characters consumed. An empty result means the position lies
    // past the table or the reading is not among the paths kept there.
    const auto table = segmenter.dpTable();
    const auto scores = segmenter.dpScores();
    if (position >= table.size()) return std::nullopt;
    for (std::size_t k = 0; k < table[position].size(); ++k) {
      if (readingOf(table[position][k]) == reading) return scores[position][k];
    }
    return std::nullopt;
  }

  std::shared_ptr<test::MemorySettings> settings_ = std::make_shared<test::MemorySettings>();
  std::shared_ptr<PinyinCorrectionEngine> engine_;
};

TEST_F(PinyinSegmentValidatorTest, FrequentLongSyllableBeatsTwoShortOnesAndASeparatorForcesTheSplit) {
  auto segmenter = makeSegmenter();
  const auto results = segmenter->segment("xian");
  const auto texts = readings(results);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), "xian");
  const auto split = std::find(texts.begin(), texts.end(), "xi an");
  ASSERT_NE(split, texts.end());

  const auto xian = scoreOf(*segmenter, 4, "xian");
  const auto xiAn = scoreOf(*segmenter, 4, "xi an");
  ASSERT_TRUE(xian && xiAn);
  EXPECT_NEAR(*xian, -5.3618, 1e-4);
  // Two syllables at 24.0 each, 48.0 in all. Even both frequency scores together leave this path
  // below "xian".
  EXPECT_NEAR(*xiAn, frequencyScore("xi") + frequencyScore("an") - 48.0, 1e-9);
  EXPECT_GT(*xian, *xiAn);
  EXPECT_EQ(results.front().exactPinyin.pinyin, "xian");
  EXPECT_EQ(results.front().exactPinyin.syllableLengths, (std::vector<std::int64_t>{4}));

  const auto separated = segmenter->segment("xi|an");
  ASSERT_FALSE(separated.empty());
  EXPECT_EQ(readingOf(separated.front().segments), "xi an");
  EXPECT_THAT(readings(separated), Not(Contains("xian")));
  // The separator holds index 2, so "an" starts at 3.
  EXPECT_EQ(separated.front().segments[1].startIndex, 3);
  EXPECT_EQ(PinyinSegmentValidator::formatDisplayPinyin("xi|an", separated.front().segments), "xi'an");
}

TEST_F(PinyinSegmentValidatorTest, DisplayPinyinInsertsBlanksAfterSyllablesOnly) {
  // The segments are written by hand, so the formatter is tested apart from the segmenter. A blank
  // follows a valid segment only: "nihk" gives "ni hk" because "h" is marked invalid. An empty
  // segment list still gets lower case and the apostrophe, as in "xi'an".
  struct Case {
    const char* input;
    std::vector<PinyinSegment> segments;
    const char* display;
  };
  const std::vector<Case> cases{
      {"nihao", {seg("ni", true, 0, 2, 1), seg("hao", true, 2, 5, 2)}, "ni hao"},
      {"nihk", {seg("ni", true, 0, 2, 1), seg("h", false, 2, 3, 2), seg("k", false, 3, 4, 3)}, "ni hk"},
      {"Xi|An", {}, "xi'an"},
      {"", {seg("a", true, 0, 1, 1)}, ""},
      // Corrections and fuzzy texts are not shown; the typed letters are.
      {"zhog", {seg("zhong", true, 0, 4, 1, PinyinSegmentSource::corrected)}, "zhog"},
      {"zongguo", {seg("zhong", true, 0, 4, 1, PinyinSegmentSource::fuzzy), seg("guo", true, 4, 7, 2)}, "zong guo"},
      // No blank before a separator, none doubled after it.
      {"xi|an|", {seg("xi", true, 0, 2, 1), seg("an", true, 3, 5, 2)}, "xi'an'"},
      // Letters no segment covers are kept; ranges past the input are ignored.
      // A letter between segments stays before the blank.
      {"wohao", {seg("wo", true, 0, 2, 1), seg("hao", true, 3, 9, 2)}, "woh ao"},
      {"ab", {seg("a", true, 0, 1, 1)}, "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(PinyinSegmentValidator::formatDisplayPinyin(c.input, c.segments), c.display);
  }
}

// A lone letter builds no table states and gives one result. "a" is a syllable and an abbreviation
// at once and keeps both paths, unlike longer full readings, which carry no abbreviation path.
TEST_F(PinyinSegmentValidatorTest, SingleLetterKeepsItsAbbreviationPath) {
  auto segmenter = makeSegmenter();
  const auto a = segmenter->segment("a");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_TRUE(a[0].isFullySegmented);
  EXPECT_EQ(a[0].segments, (std::vector<PinyinSegment>{seg("a", true, 0, 1, 1)}));
  EXPECT_TRUE(a[0].exactPinyin.isValid);
  EXPECT_EQ(a[0].exactPinyin.pinyin, "a");
  EXPECT_TRUE(a[0].pureAbbr.isValid);
  EXPECT_EQ(a[0].pureAbbr.abbr, "a");
  EXPECT_EQ(a[0].pureAbbr.pathType, PinyinPathType::pureAbbr);
  EXPECT_FALSE(a[0].prefixPinyinWithAbbr.isValid);

  // "b" is no syllable, so its exact path is empty and the abbreviation path carries the letter.
  const auto b = segmenter->segment("b");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FALSE(b[0].isFullySegmented);
  EXPECT_EQ(b[0].exactPinyin, PinyinPath::empty());
  EXPECT_EQ(b[0].pureAbbr.displayText, "b");
  EXPECT_EQ(b[0].pureAbbr.syllableLengths, (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(b[0].pureAbbr.isValid);
}

TEST_F(PinyinSegmentValidatorTest, SingleLetterPenaltyDependsOnWhatFollowsWhenComputed) {
  struct Case {
    std::vector<const char*> typed;  // inputs in order; the DP state is read after the last
    std::size_t position;
    const char* reading;
    double expected;
  };
  // A letter costs 8.0 when a syllable can start right after it and 2.0 otherwise. The last two
  // cases read the same path: typed as "zb" first, it is charged 2.0 twice; computed with "a"
  // already there, 8.0 twice, so the scores lie 12.0 apart.
  const std::vector<Case> cases{
      // The next letter "a" is a syllable: the lone "b" probably starts it.
      {{"ba"}, 1, "b", singleLetterScore("b", 8.0)},
      {{"bk"}, 1, "b", singleLetterScore("b", 2.0)},
      // Two letters ahead form a syllable ("ai").
      {{"bai"}, 1, "b", singleLetterScore("b", 8.0)},
      // The last letter always carries the light penalty.
      {{"bk"}, 2, "b k", singleLetterScore("b", 2.0) + singleLetterScore("k", 2.0)},
      // States computed while "b" was the last letter are reused unchanged
      // once "a" is typed; computed afresh, both letters precede a syllable.
      {{"zb", "zba"}, 2, "z b", singleLetterScore("z", 2.0) + singleLetterScore("b", 2.0)},
      {{"zba"}, 2, "z b", singleLetterScore("z", 8.0) + singleLetterScore("b", 8.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.typed.size()) + " inputs to " + c.typed.back() + ": " + c.reading);
    // A new segmenter per case, since states left by an earlier case could be reused and keep
    // their old penalty.
    auto segmenter = makeSegmenter();
    for (const char* input : c.typed) segmenter->segment(input);
    const auto score = scoreOf(*segmenter, c.position, c.reading);
    ASSERT_TRUE(score);
    EXPECT_NEAR(*score, c.expected, 1e-9);
  }
}

TEST_F(PinyinSegmentValidatorTest, TypingComputesEachStateOnceAndADeletionStartsAgain) {
  auto segmenter = makeSegmenter();
  // Each number is the running total. "n" alone builds no states, "ni" then builds two, and each
  // further letter adds one.
  const std::vector<std::pair<std::string, std::int64_t>> typing{
      {"n", 0}, {"ni", 2}, {"nih", 3}, {"niha", 4}, {"nihao", 5}};
  for (const auto& [input, states] : typing) {
    SCOPED_TRACE(input);
    segmenter->segment(input);
    EXPECT_EQ(segmenter->stats().statesComputed, states);
  }
  EXPECT_EQ(segmenter->stats().dpRestarts, 1);
  EXPECT_EQ(segmenter->lastInputForDP(), "nihao");
  // Five letters and position 0, the empty start.
  EXPECT_EQ(segmenter->dpTable().size(), 6u);
  EXPECT_EQ(readingOf(segmenter->segment("nihao").front().segments), "ni hao");

  // Deleting back to a seen input answers from the cache and leaves the table.
  segmenter->segment("niha");
  EXPECT_EQ(segmenter->stats().statesComputed, 5);
  EXPECT_EQ(segmenter->stats().cacheHits, 2);
  EXPECT_EQ(segmenter->lastInputForDP(), "nihao");

  // Deleting to an unseen input recomputes every state from position 0.
  segmenter->segment("zhongguoren");
  const auto before = segmenter->stats();
  // One letter shorter, so it does not extend the last input: the restart computes a state for
  // each of its ten letters.
  const auto shortened = segmenter->segment("zhongguore");
  EXPECT_EQ(segmenter->stats().statesComputed - before.statesComputed, 10);
  EXPECT_EQ(segmenter->stats().dpRestarts - before.dpRestarts, 1);
  // The same answer as a fresh segmenter gives.
  EXPECT_EQ(shortened, makeSegmenter()->segment("zhongguore"));
}

TEST_F(PinyinSegmentValidatorTest, TableRebuiltAfterAnotherInputGrowsAsAFreshOne) {
  // One segmenter is typed into, then given an input that does not extend
  // the last one; from there on it matches a fresh segmenter key by key,
  // across a separator and with every correction on.
  settings_->setBool("isAutoCorrectEnabled", true);
  settings_->setBool("isKeyboardCorrectEnabled", true);
  auto typed = makeSegmenter({"fuzzy_zh_z"});
  // Ends on "wo|menq", which "wo|mei" does not continue, so the first comparison below makes this
  // segmenter start its table again while the fresh one starts empty.
  for (const auto* input : {"w", "wo", "wo|", "wo|m", "wo|me", "wo|men", "wo|menq"}) typed->segment(input);
  auto fresh = makeSegmenter({"fuzzy_zh_z"});
  for (const auto* input : {"wo|mei", "wo|meiy", "wo|meiyo", "wo|meiyou", "wo|meiyouzh", "wo|meiyouzhg"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(typed->segment(input), fresh->segment(input));
    EXPECT_EQ(typed->dpTable(), fresh->dpTable());
    EXPECT_EQ(typed->dpScores(), fresh->dpScores());
  }
  // One start for the first inputs and one for "wo|mei"; each later input extends the one before
  // it, even by two letters at once.
  EXPECT_EQ(typed->stats().dpRestarts, 2);
}

TEST_F(PinyinSegmentValidatorTest, CacheHoldsFiftyAnswersAndTheFiftyFirstEvictsOne) {
  auto segmenter = makeSegmenter();
  std::vector<std::string> inputs;
  // Gives 52 distinct two-letter inputs, enough to fill the cache's 50 places and overflow it
  // twice. A repeat would be a hit and evict nothing.
  for (char a = 'a'; a <= 'z'; ++a) {
    for (const char b : std::string("ao")) inputs.push_back(std::string(1, a) + b);
  }
  for (std::size_t i = 0; i < 50; ++i) segmenter->segment(inputs[i]);
  EXPECT_EQ(segmenter->stats().cacheSize, 50);
  EXPECT_EQ(segmenter->stats().cacheEvictions, 0);

  segmenter->segment(inputs[50]);
  EXPECT_EQ(segmenter->stats().cacheSize, 50);
  EXPECT_EQ(segmenter->stats().cacheEvictions, 1);
  segmenter->segment(inputs[51]);
  EXPECT_EQ(segmenter->stats().cacheSize, 50);
  EXPECT_EQ(segmenter->stats().cacheEvictions, 2);
}

TEST_F(PinyinSegmentValidatorTest, FullySegmentedReadingsComeFirstWithoutAbbreviationPaths) {
  auto segmenter = makeSegmenter();
  for (const char* input : {"nihk", "zhongguoh", "wxhao", "shangxhai"}) {
    SCOPED_TRACE(input);
    const auto results = segmenter->segment(input);
    ASSERT_FALSE(results.empty());
    EXPECT_LE(results.size(), 10u);
    // Set by the first partial result; a full one met later then breaks the required order.
    bool seenPartial = false;
    for (const auto& result : results) {
      if (!result.isFullySegmented) {
        seenPartial = true;
        EXPECT_TRUE(result.pureAbbr.isValid);
        continue;
      }
      EXPECT_FALSE(seenPartial) << "a full reading after a partial one";
      EXPECT_TRUE(result.exactPinyin.isValid);
      EXPECT_EQ(result.pureAbbr, PinyinPath::empty());
      EXPECT_EQ(result.prefixPinyinWithAbbr, PinyinPath::empty());
    }
  }
  const auto nihk = segmenter->segment("nihk");
  EXPECT_EQ(PinyinSegmentValidator::formatDisplayPinyin("nihk", nihk.front().segments), "ni hk");
}

TEST_F(PinyinSegmentValidatorTest, SeparatorsAloneAndEmptyInputGiveOneEmptyReading) {
  auto segmenter = makeSegmenter();
  for (const char* input : {"||", ""}) {
    SCOPED_TRACE(input);
    const auto results = segmenter->segment(input);
    // There is still one result, so front() can be read for these inputs too. Its exact path is
    // valid with blank text, while its abbreviation path is not valid.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].segments.empty());
    EXPECT_TRUE(results[0].exactPinyin.isValid);
    EXPECT_EQ(results[0].exactPinyin.pinyin, "");
    EXPECT_FALSE(results[0].pureAbbr.isValid);
  }
}

TEST_F(PinyinSegmentValidatorTest, EditCorrectionsNeedNoSwitchAndShowTheTypedLetters) {
  auto segmenter = makeSegmenter();
  const auto results = segmenter->segment("zhog");
  // Both switches are off here, yet a single segment must cover all four typed letters with the
  // five-letter text "zhong".
  const auto corrected = std::find_if(results.begin(), results.end(), [](const auto& r) {
    return r.segments.size() == 1 && r.segments[0].text == "zhong";
  });
  ASSERT_NE(corrected, results.end());
  EXPECT_EQ(corrected->segments[0].source, PinyinSegmentSource::corrected);
  EXPECT_EQ(corrected->segments[0].endIndex, 4);
  EXPECT_TRUE(corrected->exactPinyin.isCorrected);
  EXPECT_EQ(PinyinSegmentValidator::formatDisplayPinyin("zhog", corrected->segments), "zhog");
}

TEST_F(PinyinSegmentValidatorTest, KeyboardCorrectionsFollowTheirSwitch) {
  auto segmenter = makeSegmenter();
  // "hsp" has no vowel letter to fix by edits; "gap" -> "gao" needs a neighbour key.
  const auto hasGao = [](const std::vector<PinyinSegmentationResult>& results) {
    return std::any_of(results.begin(), results.end(), [](const auto& r) {
      return std::any_of(r.segments.begin(), r.segments.end(), [](const auto& s) {
        return s.text == "gao" && s.source == PinyinSegmentSource::corrected;
      });
    });
  };
  EXPECT_FALSE(hasGao(segmenter->segment("gap")));
  segmenter->setKeyboardCorrectEnabled(true);
  // The cached answer stays until the state is reset.
  EXPECT_FALSE(hasGao(segmenter->segment("gap")));
  segmenter->resetState();
  EXPECT_TRUE(hasGao(segmenter->segment("gap")));
}

// Letters that read as valid syllables as typed keep that reading first,
// however well a corrected reading scores ("yian" as a mistyped "yuan"), also
// when corrections crowd the beam of a long input.
TEST_F(PinyinSegmentValidatorTest, ReadingOfTypedSyllablesOutranksCorrectedReadings) {
  auto segmenter = makeSegmenter();
  segmenter->setKeyboardCorrectEnabled(true);
  segmenter->setAutoCorrectEnabled(true);
  for (const auto& [input, typed] : std::vector<std::pair<std::string, std::string>>{
           {"yianzhuang", "yi an zhuang"},
           {"xianyianzhuangtianqi", "xian yi an zhuang tian qi"},
           {"yianzhuangyianzhuangyianzhuang", "yi an zhuang yi an zhuang yi an zhuang"},
       }) {
    SCOPED_TRACE(input);
    segmenter->resetState();
    const auto results = segmenter->segment(input);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(readingOf(results.front().segments), typed);
    EXPECT_FALSE(results.front().exactPinyin.isCorrected);
  }
  segmenter->resetState();
  // The corrected reading loses first place but stays in the list.
  EXPECT_THAT(readings(segmenter->segment("yianzhuang")), Contains("yuan zhuang"));
}

TEST_F(PinyinSegmentValidatorTest, DoubledLetterCorrectionIsDroppedWhenTheLetterStartsTheNextSyllable) {
  auto segmenter = makeSegmenter();
  // A plain "xian" ends at 4. An end of 5 means the correction took in the second "n" as well,
  // reading "xiann" as "xian".
  const auto correctedXian = [](const std::vector<PinyinSegmentationResult>& results) {
    return std::any_of(results.begin(), results.end(), [](const auto& r) {
      return std::any_of(r.segments.begin(), r.segments.end(), [](const auto& s) {
        return s.text == "xian" && s.source == PinyinSegmentSource::corrected && s.endIndex == 5;
      });
    });
  };
  // "xianna": the second "n" begins "na".
  EXPECT_FALSE(correctedXian(segmenter->segment("xianna")));
  EXPECT_THAT(readings(segmenter->segment("xianna")), Contains("xian na"));
  // "xiannb": nothing starts with "nb", so the correction stays a reading.
  EXPECT_TRUE(correctedXian(segmenter->segment("xiannb")));
}

TEST_F(PinyinSegmentValidatorTest, FuzzyRulesAddReadingsOnlyWhenEnabled) {
  // Built and queried first, because both segmenters share settings_ and the rule turned on for
  // the second would stay on for this one.
  auto plain = makeSegmenter();
  EXPECT_THAT(readings(plain->segment("zongguo")), Not(Contains("zhong guo")));

  auto fuzzy = makeSegmenter({"fuzzy_zh_z"});
  const auto results = fuzzy->segment("zongguo");
  const auto texts = readings(results);
  EXPECT_EQ(texts.front(), "zong guo");
  ASSERT_THAT(texts, Contains("zhong guo"));
  const auto& variant = results[std::find(texts.begin(), texts.end(), "zhong guo") - texts.begin()];
  EXPECT_EQ(variant.segments[0].source, PinyinSegmentSource::fuzzy);
  EXPECT_EQ(variant.segments[0].endIndex, 4);
  // A fuzzy match does not count as a correction.
  EXPECT_FALSE(variant.exactPinyin.isCorrected);
  EXPECT_EQ(PinyinSegmentValidator::formatDisplayPinyin("zongguo", variant.segments), "zong guo");
  // No reading is listed twice.
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
}

TEST_F(PinyinSegmentValidatorTest, SettingsChangeReloadsTheSwitchesAndClearsTheState) {
  MainQueue main;
  NotificationCenter center(&main);
  auto segmenter = makeSegmenter({}, &center);
  EXPECT_FALSE(segmenter->isAutoCorrectEnabled());
  segmenter->segment("nihao");
  ASSERT_EQ(segmenter->stats().cacheSize, 1);

  settings_->setBool("isAutoCorrectEnabled", true);
  settings_->remove("isKeyboardCorrectEnabled");
  center.post("keyboardSettingsDidChange");
  main.pump();
  EXPECT_TRUE(segmenter->isAutoCorrectEnabled());
  // An absent switch reads as on, as the settings model has it.
  EXPECT_TRUE(segmenter->isKeyboardCorrectEnabled());
  EXPECT_EQ(segmenter->stats().cacheSize, 0);
  // A cleared table keeps its entry for position 0, from which the next input is built.
  EXPECT_EQ(segmenter->dpTable().size(), 1u);
  EXPECT_EQ(segmenter->lastInputForDP(), "");

  // The observer holds the segmenter weakly.
  std::weak_ptr<PinyinSegmentValidator> weak = segmenter;
  segmenter.reset();
  EXPECT_TRUE(weak.expired());
  center.post("keyboardSettingsDidChange");
  main.pump();
}

TEST_F(PinyinSegmentValidatorTest, QueriesOnTheQueryQueueWhileTheMainThreadReloads) {
  auto segmenter = makeSegmenter({"fuzzy_zh_z"});
  SerialQueue query("com.mivela.keyboard.query");
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  // The task captures locals by reference. The loop below waits for done, which the task sets
  // last, so the locals outlive each use.
  query.async([&] {
    const std::string text = "zhongguorenmin";
    for (int round = 0; round < 30; ++round) {
      // Tries the 14 prefixes in turn, so the table is extended key by key while reloads may clear
      // it in between.
      for (std::size_t length = 1; length <= text.size(); ++length) {
        const auto results = segmenter->segment(text.substr(0, length));
        if (results.empty() || results.size() > 10) ++wrong;
      }
      // The best reading must hold in each round: the reloads keep reading the same stored values,
      // so the answer has no reason to change.
      if (readingOf(segmenter->segment(text).front().segments) != "zhong guo ren min") ++wrong;
    }
    done = true;
  });
  // Settings changes arrive on this thread meanwhile; none of them waits for a query.
  while (!done) {
    segmenter->reloadSettings();
    segmenter->setAutoCorrectEnabled(false);
    std::this_thread::yield();
  }
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mivela
