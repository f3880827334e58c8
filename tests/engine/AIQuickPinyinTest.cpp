/*
 * Checks how a request runs against a fake manager, which records requests and lets the test
 * answer them later, and then the static rules that place an answer in the list on show. Order
 * matters in the first test: the second start replaces the handle before any answer arrives, so
 * the first callback must stay silent. The second test needs no manager and walks a table of
 * inputs.
 */
#include "mivela/engine/AIQuickPinyin.h"

#include <gtest/gtest.h>

#include "FakeAIQuickPinyinManager.h"

namespace mivela {
namespace {

Candidate shown(std::string text) { return Candidate{.text = std::move(text), .pinyin = "ni hao"}; }

TEST(AIQuickPinyinTest, StartsWithTheStoredConfigurationAndScriptAndCanBeCancelled) {
  auto manager = std::make_shared<test::FakeAIQuickPinyinManager>();
  bool traditional = false;
  const AIQuickPinyin ai(AIQuickPinyinOptions{
      .manager = manager,
      .loadConfig = [] { return AICustomConfig{.endpoint = "https://example.test", .model = "m"}; },
      .isTraditional = [&] { return traditional; },
  });
  std::vector<std::optional<std::string>> answers;
  Cancellable task = ai.start("ni hao", [&](std::optional<std::string> text) { answers.push_back(std::move(text)); });
  // Flipped between the two starts to show that the script is read at each start and not once at
  // construction: request 0 holds false, request 1 true.
  traditional = true;
  // A new request replaces the handle, which cancels the running one.
  task = ai.start("ni hao ma", [&](std::optional<std::string> text) { answers.push_back(std::move(text)); });

  ASSERT_EQ(manager->requests.size(), 2u);
  EXPECT_EQ(manager->requests[0].pinyin, "ni hao");
  EXPECT_FALSE(manager->requests[0].traditional);
  EXPECT_TRUE(manager->requests[1].traditional);
  EXPECT_EQ(manager->requests[1].config.model, "m");
  EXPECT_TRUE(*manager->requests[0].cancelled);
  // Request 0 is answered although it is already cancelled. Its callback appends to the same
  // vector, so a leak would show as two entries instead of one.
  manager->answer(0, "你好");
  manager->answer(1, "你好吗");
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"你好吗"}));

  task.cancel();  // as a reset does
  EXPECT_TRUE(*manager->requests[1].cancelled);
}

TEST(AIQuickPinyinTest, AnswerGoesSecondUnlessLateEmptyOrAlreadyShown) {
  const std::vector<Candidate> list = {shown("你好"), shown("拟好")};
  const struct {
    const char* name;
    std::optional<std::string> result;
    const char* inputAtRequest;
    const char* currentInput;
    std::vector<Candidate> displayed;
    // The expected insertion position: 1 puts the answer behind the first candidate, 0 is the only
    // place in an empty list, and nullopt means the answer is dropped.
    std::optional<std::size_t> index;
  } cases[] = {
      {"new text", "你号", "nihao", "nihao", list, 1},
      {"empty list", "你号", "nihao", "nihao", {}, 0},
      {"late: a key was typed since", "你号", "nihao", "nihaom", list, std::nullopt},
      {"equal to a candidate on show", "拟好", "nihao", "nihao", list, std::nullopt},
      {"empty answer", "", "nihao", "nihao", list, std::nullopt},
      {"no answer", std::nullopt, "nihao", "nihao", list, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AIQuickPinyin::insertionIndex(c.result, c.inputAtRequest, c.currentInput, c.displayed), c.index);
  }
  EXPECT_EQ(AIQuickPinyin::candidate("你号", "ni hao"),
            (Candidate{.id = std::nullopt, .text = "你号", .pinyin = "ni hao", .frequency = 0, .updatedAt = 0,
                       .matchedLength = 0, .isEnglish = false}));
}

}  // namespace
}  // namespace mivela
