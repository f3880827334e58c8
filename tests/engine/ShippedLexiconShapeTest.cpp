// Common shape codes typed against the lexicon that the build generated:
// Wubi 86 codes through the repository and the Wubi mode of the composition
// model, Cangjie codes through the shape lexicon.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeyViewModelTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "ShapeLexicon.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// Looks up shape codes in the generated lexicon at three levels: directly in the repository,
// through the shape lexicon stage, and by typing into a composition model. The fixture opens a
// fresh copy of the database for each test, and the tests hand its repository on by raw pointer.
// The fixture's repository therefore has to outlive the stage and the model, which are locals of
// the test bodies.
const std::filesystem::path kDatabase = std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" /
                                        "Input Methods" / "MivelaKeyboardMacOs.app" / "Contents" / "Resources" /
                                        "keyboard.db";

class ShippedLexiconShapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build always generates the lexicon: a missing one is a failure.
    ASSERT_TRUE(std::filesystem::exists(kDatabase)) << "the build has not generated " << kDatabase;
    // The repository switches the file to write-ahead logging and the tests
    // raise frequencies, so they work on a copy.
    std::filesystem::copy_file(kDatabase, copy_);
    // The path is captured by value, so the callback does not depend on the fixture's own string.
    repository_ = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = copy_.string()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
  }

  // Declaration order matters here: copy_ is built from dir_, and repository_ comes last so that
  // it is destroyed before the directory holding its file.
  test::TempDir dir_;
  std::filesystem::path copy_ = dir_ / "keyboard.db";
  std::unique_ptr<PinyinRepository> repository_;
};

// Codes of one, two and four letters are covered, and two codes may lead to the same character:
// both "g" and "ggll" give 一.
TEST_F(ShippedLexiconShapeTest, CommonWubiCodesGiveTheirCharacters) {
  const struct {
    const char* code;
    const char* first;
  } cases[] = {{"wqvb", "你好"}, {"wqiy", "你"}, {"khlg", "中国"}, {"trnt", "我"}, {"lgyi", "国"},
               {"g", "一"},      {"k", "中"},     {"r", "的"},      {"ggll", "一"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto found = repository_->lookupWubi(c.code, 60);
    // Stops the test before front() is called on an empty result.
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().text, c.first);
  }
}

TEST_F(ShippedLexiconShapeTest, CommonCangjieCodesGiveTheirCharacters) {
  ShapeLexiconStage stage(repository_.get(), UserDefaults::inMemory());
  const struct {
    const char* code;
    const char* first;
  } cases[] = {{"a", "日"}, {"hqi", "我"}, {"oiar", "仓"}, {"lwp", "曳"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto found = stage.lookupCangjie(c.code);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].text, c.first);
    // The pinyin field of a Cangjie result carries the typed code with a suffix, so "hqi" comes
    // back as "hqi|quick".
    EXPECT_EQ(found[0].pinyin, std::string(c.code) + "|quick");
  }
}

TEST_F(ShippedLexiconShapeTest, TypingTwoWubiWordsCommitsBoth) {
  test::KeyViewModelHarness h(false);
  // The settings are written before the model is created, so it starts out in Wubi mode.
  h.defaults->set(KeyboardSettingsKeys::isWubiEnabled, PropertyValue(true));
  h.defaults->set(KeyboardSettingsKeys::isEnglishLookupEnabled, PropertyValue(false));
  // A model whose shape codes come from the shipped lexicon; bind() follows because it has to act
  // on this model.
  h.model = KeyViewModel::create(KeyViewModelServices{
      .defaults = h.defaults,
      .mainQueue = &h.mainQueue,
      .queryService = h.queries,
      .translationService = h.translation,
      .userBehaviorService = h.behavior,
      .shapeCodes = ShapeCodeServices{.repository = repository_.get()},
  });
  h.bind();
  h.type("wqvbwqiy");
  h.settle();
  // Of the eight letters, the first four ("wqvb") have already become the segment 你好, while the
  // last four ("wqiy") are still open and offer 你.
  EXPECT_EQ(test::textsOf(h.model->shapeSegments()), std::vector<std::string>{"你好"});
  ASSERT_FALSE(h.shown().empty());
  EXPECT_EQ(h.shown().front(), "你");
  h.model->selectCandidate(0, std::nullopt);
  h.settle();
  // Choosing the open candidate sends the waiting segment along with it, as one output string and
  // not two.
  EXPECT_EQ(h.log.output, std::vector<std::string>{"你好你"});
}

}  // namespace
}  // namespace mivela
