// Common words typed against the lexicon that the build generated: the query
// service, the real syllable segmenter and the shipped syllable list.

#include <gtest/gtest.h>

#include <filesystem>

#include "QueryServiceTestSupport.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Bundle.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

// Takes one input at a time from letters to ranked candidates, using the real parts of the built
// app. The database copy feeds a repository, the syllable list feeds a segmenter, and the service
// ties both together: segment() yields the readings that queryCandidates() then looks up. Only the
// first candidate is pinned, so the rest of the list may change with the lexicon.
const std::filesystem::path kResources = std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" /
                                         "Input Methods" / "MivelaKeyboardMacOs.app" / "Contents" / "Resources";

TEST(ShippedLexiconQueryTest, CommonWordsComeFirst) {
  const auto database = kResources / "keyboard.db";
  ASSERT_TRUE(std::filesystem::exists(database)) << "the build has not generated " << database;

  // The repository switches the file to write-ahead logging, so it reads a
  // copy and the bundle's file stays as shipped.
  test::TempDir dir;
  // The directory is declared before the repository, so it is destroyed after the repository that
  // has opened a file in it.
  const auto copy = dir / "keyboard.db";
  std::filesystem::copy_file(database, copy);
  PinyinRepository repository(PinyinRepositoryOptions{
      .databasePath = [copy](bool) { return ResolvedDatabasePath{.path = copy.string(), .copied = false}; },
      .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
      .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
      .connectInBackground = false,
  });
  // Two parents up from Contents/Resources is the .app directory itself, which is what Bundle is
  // given.
  const auto syllables = std::make_shared<const PinyinValidator>(
      std::vector<Bundle>{Bundle(kResources.parent_path().parent_path())});
  ASSERT_TRUE(syllables->isLoaded());
  // Work handed to runInBackground is discarded, so the results checked below come from the direct
  // calls alone.
  const auto service = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
      .repository = &repository,
      .segmenter = PinyinSegmentValidator::create(syllables, nullptr, nullptr, nullptr),
      .syllables = syllables,
      .runInBackground = [](std::function<void()>) {},
  });

  const struct {
    const char* input;
    const char* first;
  } cases[] = {{"nihao", "你好"}, {"zhongguo", "中国"}, {"women", "我们"}, {"wo|men", "我们"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    service->resetSession();
    const auto readings = service->segment(c.input);
    const auto result = service->queryCandidates(c.input, readings, InputMode::chinesePreview, std::nullopt, std::nullopt);
    ASSERT_FALSE(result.candidates.empty());
    EXPECT_EQ(result.candidates.front().text, c.first);
    // Translations run parallel to the candidates, one entry for each, even where there is nothing
    // to show.
    EXPECT_EQ(result.translations->size(), result.candidates.size());
  }
}

}  // namespace
}  // namespace mivela
