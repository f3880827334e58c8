// The Cangjie, Sucheng and Wubi modes of the composition model over a
// fixture lexicon: fixed words and the pending code, the radical display,
// English words beside the codes, the commits with their frequency raise,
// and stale results dropped.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "LexiconEnglishStage.h"
#include "ShapeLexicon.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;
using Texts = std::vector<std::string>;

// Drives the composition model through its shape-code modes over a small database. The constructor
// fills the tables, build stores the switches and creates a model on the harness's queues, and the
// tests then type codes, settle and check what was marked, shown or put out. The repository and
// the English segmenter belong to the fixture, and the model's services reach them through plain
// pointers. Tests about timing hold the query queue, so that keys, resets or switches arrive
// before a lookup runs.
class KeyViewModelShapeTest : public ::testing::Test {
 protected:
  KeyViewModelShapeTest() {
    // The frequencies settle the expected order. For "a", 日 with 1000 comes before 曰 with 500, and
    // 明 comes last despite its 800, because its code "ab" is longer.
    quick("日", "a", 1000);
    quick("曰", "a", 500);
    quick("明", "ab", 800);
    // The ids of 恩 and 节 are kept because tests read their frequencies again after choosing them.
    en_ = quick("恩", "wkp", 100);
    fixture_.addWubi("你好", "wqvb", 100);
    fixture_.addWubi("您好", "wqvb", 50);
    fixture_.addWubi("你", "wqiy", 200);
    fixture_.addWubi("仰泳", "wqiy", 10);
    fixture_.addWubi("工", "a", 20);
    fixture_.addWubi("式", "aa", 15);
    jie_ = fixture_.addWubi("节", "ab", 10);
    // The segmenter and the model's services are given separate flag objects, so capitals are
    // turned off in both.
    englishFlags_->setAutoCapitalizationEnabled(false);
    h_.englishFlags->setAutoCapitalizationEnabled(false);
  }

  // The code fills both the cangjie and the sucheng column, and the word both scripts, so the same
  // rows serve either mode.
  std::int64_t quick(const std::string& word, const std::string& code, std::int64_t frequency) {
    return *fixture_.database().insert(
        "INSERT INTO quickcangjie (word_simp, word_trad, cangjie, sucheng, frequency) VALUES (?, ?, ?, ?, ?)",
        {word, word, code, code, frequency});
  }
  // A table name cannot be bound as an SQL parameter, so it is joined into the text, while the id
  // is bound.
  std::int64_t frequency(const std::string& table, std::int64_t id) {
    return *fixture_.database().query("SELECT frequency FROM " + table + " WHERE id = ?", {id}).at(0).integer(
        "frequency");
  }

  // Builds the model once the test has stored its switches.
  KeyViewModel& build(std::initializer_list<std::pair<std::string_view, bool>> switches) {
    for (const auto& [key, on] : switches) h_.defaults->set(key, PropertyValue(on));
    // This replaces any earlier model, so a test may call build again. Switches stored by an
    // earlier call stay on until the test turns them off.
    h_.model = KeyViewModel::create(KeyViewModelServices{
        .defaults = h_.defaults,
        .mainQueue = &h_.mainQueue,
        .center = &h_.center,
        .queryService = h_.queries,
        .translationService = h_.translation,
        .presentationService = h_.presentation,
        .userBehaviorService = h_.behavior,
        .englishFlags = h_.englishFlags,
        .shapeCodes =
            ShapeCodeServices{
                .shapeLexicon = std::make_shared<ShapeLexiconStage>(&repository_, h_.defaults),
                .repository = &repository_,
                .english = std::make_shared<LexiconEnglishStage>(LexiconEnglishStageOptions{
                    .repository = &repository_, .segmenter = &segmenter_, .defaults = h_.defaults}),
                .englishSegmenter = &segmenter_,
            },
    });
    h_.bind();
    h_.settle();
    return *h_.model;
  }

  // Gives an empty string also when nothing was marked yet, so tests for dropped results compare
  // the number of entries instead.
  std::string marked() const { return h_.log.marked.empty() ? std::string() : h_.log.marked.back().text; }
  Texts segments() const { return test::textsOf(h_.model->shapeSegments()); }

  // Holds the query queue until the returned promise is fulfilled.
  std::promise<void> holdQueryQueue() {
    std::promise<void> gate;
    // The shared future keeps the lambda copyable, which a plain std::future would not. The caller
    // must keep the promise, since destroying it ends the wait too, and must fulfil it before
    // waiting for the queue.
    h_.model->queryQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    return gate;
  }

  // Members are destroyed in reverse order: the harness with the model goes before the segmenter
  // and the repository it points to, and the directory goes last, after the database in it.
  test::TempDir dir_;
  test::LexiconFixture fixture_{dir_ / "keyboard.db"};
  PinyinRepository repository_{PinyinRepositoryOptions{
      .databasePath = [path = fixture_.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .connectInBackground = false,
  }};
  std::shared_ptr<EnglishSegmenterFlags> englishFlags_ = std::make_shared<EnglishSegmenterFlags>();
  EnglishSegmenter segmenter_{englishFlags_};
  test::KeyViewModelHarness h_{false};
  std::int64_t en_ = 0, jie_ = 0;
};

TEST_F(KeyViewModelShapeTest, CangjieShowsRadicalsAndFixesTheFirstCandidateWhenTheCodeStopsMatching) {
  auto& model = build({{Keys::isCangjieEnabled, true}, {Keys::isEnglishLookupEnabled, false}});
  h_.type("a");
  h_.settle();
  EXPECT_EQ(marked(), "日");
  EXPECT_EQ(h_.shown(), (Texts{"日", "曰", "明"}));

  // "aw" matches nothing: 日 is fixed and "w" starts a new code.
  h_.type("wk");
  h_.settle();
  EXPECT_EQ(segments(), Texts{"日"});
  // The fixed word 日 is followed by the radicals of the pending code "wk", 田 and 大.
  EXPECT_EQ(marked(), "日田大");
  EXPECT_EQ(h_.shown(), Texts{"恩"});

  model.selectCandidate(0, std::nullopt);
  h_.settle();
  EXPECT_EQ(h_.log.output, Texts{"日恩"});
  // The new value is the table's largest frequency, 1000, plus one, not the word's own 100 plus
  // one.
  EXPECT_EQ(frequency("quickcangjie", en_), 1001) << "the chosen word becomes the most frequent";
  EXPECT_TRUE(model.currentInput().empty());
  EXPECT_TRUE(model.shapeSegments().empty());
  EXPECT_EQ(model.lastSelectedWord(), "恩");
}

TEST_F(KeyViewModelShapeTest, SuchengShowsRadicalsTooAndWubiWinsOverBoth) {
  build({{Keys::isSuchengEnabled, true}, {Keys::isEnglishLookupEnabled, false}});
  h_.type("ab");
  h_.settle();
  EXPECT_EQ(marked(), "日月");
  EXPECT_EQ(h_.shown(), Texts{"明"});
  h_.model->reset();

  // No applySettings follows these stores, so the next key has to find the new mode in the
  // defaults. Under "ab" Wubi holds 节 and the other table 明, so the list tells which one answered.
  h_.defaults->set(Keys::isWubiEnabled, PropertyValue(true));
  h_.defaults->set(Keys::isCangjieEnabled, PropertyValue(true));
  h_.type("ab");
  h_.settle();
  EXPECT_EQ(marked(), "ab") << "Wubi shows the code as typed";
  EXPECT_EQ(h_.shown(), Texts{"节"});
}

TEST_F(KeyViewModelShapeTest, WubiFixesEachCompleteCodeAndCommitsTheWholeText) {
  auto& model = build({{Keys::isWubiEnabled, true}, {Keys::isEnglishLookupEnabled, false}});
  // A letter typed after four others fixes the most frequent word of that code. In "wqvbwqiya",
  // "wqvb" gives 你好 (100 against 50), "wqiy" gives 你 (200 against 10), and "a" stays pending.
  // Without the last letter, "wqiy" is complete but still open, so both its words are offered.
  const struct {
    const char* typed;
    Texts fixed;
    const char* marked;
    Texts shown;
  } cases[] = {
      {"wqvbwqiya", {"你好", "你"}, "你好你a", {"工", "式", "节"}},
      {"wqvbwqiy", {"你好"}, "你好wqiy", {"你", "仰泳"}},
      {"xxxxa", {}, "a", {"工", "式", "节"}},  // a code without a word fixes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    h_.type(c.typed);
    h_.settle();
    EXPECT_EQ(segments(), c.fixed);
    EXPECT_EQ(marked(), c.marked);
    EXPECT_EQ(h_.shown(), c.shown);
    model.reset();
  }

  h_.type("wqvbwqiya");
  h_.settle();
  model.selectCandidate(2, std::nullopt);
  h_.settle();
  EXPECT_EQ(h_.log.output, Texts{"你好你节"});
  EXPECT_EQ(frequency("wubi_table", jie_), 201) << "one above the table's largest frequency";
  h_.type("a");
  h_.settle();
  // At 201, 节 passes 式 with 15, as both codes have two letters, but stays behind 工, whose code is
  // just "a".
  EXPECT_EQ(h_.shown(), (Texts{"工", "节", "式"})) << "first among the codes of its length";
}

TEST_F(KeyViewModelShapeTest, EnglishWordsJoinBehindTheFirstTwoShapeCandidates) {
  fixture_.addEnglish(test::EnglishRow{.word = "a", .frequency = 100});
  const auto hello = fixture_.addEnglish(test::EnglishRow{.word = "hello", .frequency = 500});
  fixture_.addPrefixIndex("hxl", "M:" + std::to_string(hello));
  auto& model = build({{Keys::isCangjieEnabled, true}});

  h_.type("a");
  h_.settle();
  EXPECT_EQ(h_.shown(), (Texts{"日", "曰", "a", "明"}));
  model.reset();

  // No code begins with h: the English word leads, the typed letters show
  // as typed and the letters it does not spell are marked.
  h_.type("hxl");
  h_.settle();
  EXPECT_EQ(h_.shown(), Texts{"hello"});
  EXPECT_EQ(marked(), "hxl");
  // The word "hello" spells the h and the l of "hxl", which leaves one mark, on the x at position
  // 1.
  ASSERT_EQ(h_.log.marked.back().highlights.size(), 1u);
  EXPECT_EQ(h_.log.marked.back().highlights[0].location, 1);
  EXPECT_EQ(model.lastSuccessfulEnglishDisplayInput(), "hxl");
  EXPECT_TRUE(model.shapeSegments().empty());
}

TEST_F(KeyViewModelShapeTest, ChosenEnglishWordGetsASpaceOnlyOutsideWubi) {
  const auto hello = fixture_.addEnglish(test::EnglishRow{.word = "hello", .frequency = 500});
  fixture_.addPrefixIndex("hxl", "M:" + std::to_string(hello));
  const struct {
    std::string_view key;
    const char* output;
  } cases[] = {{Keys::isCangjieEnabled, "hello "}, {Keys::isWubiEnabled, "hello"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The log and the recorded words belong to the harness and outlive the model, so they are
    // emptied for each case.
    h_.log = {};
    h_.behavior->recorded.clear();
    build({{c.key, true}});
    h_.type("hxl");
    h_.settle();
    h_.model->selectCandidate(0, std::nullopt);
    h_.settle();
    EXPECT_EQ(h_.log.output, Texts{c.output});
    EXPECT_EQ(h_.behavior->recorded, Texts{"hello"});
    // Turned off so that the Wubi case does not run with Cangjie still stored as on.
    h_.defaults->set(c.key, PropertyValue(false));
  }
}

TEST_F(KeyViewModelShapeTest, StaleShapeResultsAreDropped) {
  auto& model = build({{Keys::isWubiEnabled, true}, {Keys::isEnglishLookupEnabled, false}});

  // Four keys queued behind a busy queue: only the last one is looked up.
  auto gate = holdQueryQueue();
  h_.type("wqiy");
  gate.set_value();
  h_.settle();
  ASSERT_EQ(h_.log.marked.size(), 2u) << "the raw first letter, then one result";
  EXPECT_EQ(marked(), "wqiy");

  // A reset after the query was dispatched: its result never shows.
  const auto markedBefore = h_.log.marked.size();
  auto second = holdQueryQueue();
  h_.type("a");
  model.reset();
  second.set_value();
  h_.settle();
  // Neither a further letter nor the reset marks text by itself, so one more entry would be the
  // stale result.
  EXPECT_EQ(h_.log.marked.size(), markedBefore);
  EXPECT_TRUE(model.displayedCandidates().empty());
  EXPECT_TRUE(model.shapeSegments().empty());
}

TEST_F(KeyViewModelShapeTest, CangjieSwitchedOffBeforeItsQueryRunsLeavesTheListAsItWas) {
  build({{Keys::isCangjieEnabled, true}, {Keys::isEnglishLookupEnabled, false}});
  h_.type("a");
  h_.settle();
  const auto markedBefore = h_.log.marked.size();
  auto gate = holdQueryQueue();
  h_.type("b");
  // The switch must be checked again when the query runs, not only when the key is typed.
  // Otherwise "ab" would narrow the list to 明.
  h_.defaults->set(Keys::isCangjieEnabled, PropertyValue(false));
  gate.set_value();
  h_.settle();
  EXPECT_EQ(h_.log.marked.size(), markedBefore);
  EXPECT_EQ(h_.shown(), (Texts{"日", "曰", "明"}));
}

TEST_F(KeyViewModelShapeTest, ASpaceTypedBeforeTheFirstResultChoosesFromIt) {
  auto& model = build({{Keys::isWubiEnabled, true}, {Keys::isEnglishLookupEnabled, false}});
  auto gate = holdQueryQueue();
  h_.type("wqiy");
  // No candidates are shown yet, so the space has to wait for the result of "wqiy" and then take
  // its first word.
  model.handleSpace();
  gate.set_value();
  h_.settle();
  EXPECT_EQ(h_.log.output, Texts{"你"});
}

}  // namespace
}  // namespace mivela
