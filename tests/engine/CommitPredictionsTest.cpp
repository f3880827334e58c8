/*
 * Checks the three steps that turn a committed word into follow-up suggestions, each called
 * directly with plain values and fake services. Capture takes the settings, the word and the text
 * before the cursor and gives a request, compute runs that request through the services, and
 * isCurrent decides whether the result may still be shown. The request carries a generation number
 * from the first step to the last, where it is compared with the current one.
 */
#include "CommitPredictions.h"

#include <gtest/gtest.h>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using Texts = std::vector<std::string>;

// Built with a fixed frequency, so the candidates the fakes return equal the expected ones when
// whole candidates are compared.
Candidate follower(std::string text) { return Candidate{.text = std::move(text), .frequency = 5}; }

TEST(CommitPredictionsTest, CaptureReadsTheSwitchAndPicksTheContext) {
  auto defaults = UserDefaults::inMemory();
  // This capture has to come before the switch is set below, while the store is still empty. The
  // other fields are filled in even though suggestions are off.
  auto request = CommitPredictions::capture(*defaults, "你好", "我说你好", 7, InputMode::chinesePreview);
  EXPECT_EQ(request, (CommitPredictions::Request{.isSuggestionEnabled = false,
                                                  .word = "你好",
                                                  .generation = 7,
                                                  .context = "我说你好",
                                                  .mode = InputMode::chinesePreview}))
      << "an absent switch is off";

  defaults->set(KeyboardSettingsKeys::isAutoSuggestionEnabled, PropertyValue(true));
  const struct {
    const char* word;
    const char* inputContext;
    // An empty input context falls back to the word itself for 你好, but the two words with Latin
    // letters end with an empty context, hello even though 你好 was passed in.
    const char* context;
  } cases[] = {
      {"你好", "说你好", "说你好"},
      {"你好", "", "你好"},
      {"我们今天", "们今天", "们今天"},
      {"hello", "你好", ""},
      {"好的ok", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    request = CommitPredictions::capture(*defaults, c.word, c.inputContext, 1, InputMode::chinese);
    EXPECT_TRUE(request.isSuggestionEnabled);
    EXPECT_EQ(request.context, c.context);
  }
}

TEST(CommitPredictionsTest, ComputeTakesTheChineseOrTheEnglishPath) {
  // Both fakes log here, so the list shows which path each word took and in what order.
  Texts calls;
  const CommitPredictions::Services services{
      .predictNextWords =
          [&](const std::string& word, const std::string& context, InputMode) {
            calls.push_back("predict " + word + " after " + context);
            return CandidateList({follower("吗")}, {{"en"}});
          },
      .englishAssociations =
          [&](const std::string& word, std::int64_t limit) {
            calls.push_back("associate " + word + " " + std::to_string(limit));
            return std::vector<Candidate>{follower("world")};
          },
      .present =
          [&](const std::vector<Candidate>& candidates, const std::optional<TranslationLists>& translations,
              InputMode mode) {
            EXPECT_EQ(translations, (TranslationLists{{"en"}}));
            EXPECT_EQ(mode, InputMode::chinesePreview);
            auto shown = candidates;
            // The extra candidate marks a list that went through this step; the English result
            // below lacks it.
            shown.push_back(follower("merged"));
            return shown;
          },
  };
  const auto request = [](std::string word, bool enabled = true) {
    return CommitPredictions::Request{.isSuggestionEnabled = enabled,
                                      .word = std::move(word),
                                      .generation = 0,
                                      .context = "ctx",
                                      .mode = InputMode::chinesePreview};
  };

  EXPECT_EQ(CommitPredictions::compute(request("你好"), services), (std::vector{follower("吗"), follower("merged")}));
  EXPECT_EQ(CommitPredictions::compute(request("hello"), services), std::vector{follower("world")})
      << "English associations are shown as they come";
  // Only hello takes the English path: digits with punctuation, and Chinese mixed with letters, go
  // to prediction.
  EXPECT_TRUE(CommitPredictions::compute(request("2024!"), services).has_value());
  EXPECT_TRUE(CommitPredictions::compute(request("好ok"), services).has_value());
  EXPECT_EQ(calls, (Texts{"predict 你好 after ctx", "associate hello 20", "predict 2024! after ctx",
                          "predict 好ok after ctx"}));

  // Emptied so that the last check proves neither request reached a lookup.
  calls.clear();
  EXPECT_FALSE(CommitPredictions::compute(request("你好", false), services).has_value()) << "suggestions off";
  EXPECT_FALSE(CommitPredictions::compute(request(""), services).has_value()) << "nothing committed";
  EXPECT_TRUE(calls.empty());
}

TEST(CommitPredictionsTest, OnlyARequestWithNothingTypedOrQueriedSinceIsShown) {
  // Each failing case below changes one value from the passing one, so either is enough to drop
  // the result.
  const CommitPredictions::Request request{.isSuggestionEnabled = true, .word = "你好", .generation = 4};
  EXPECT_TRUE(CommitPredictions::isCurrent(request, "", 4));
  EXPECT_FALSE(CommitPredictions::isCurrent(request, "n", 4)) << "a letter typed before delivery";
  EXPECT_FALSE(CommitPredictions::isCurrent(request, "", 5)) << "a query or a reset since";
}

}  // namespace
}  // namespace mivela
