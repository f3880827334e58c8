#include "mivela/ai/TranslationServiceViewModel.h"

#include <gtest/gtest.h>

#include "ai/HeldTranslationEngine.h"
#include "ai/TinyGguf.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;


class TranslationServiceViewModelTest : public ::testing::Test {
 protected:
  TranslationServiceViewModelTest() { main_.bindToCurrentThread(); }

  std::shared_ptr<TranslationServiceViewModel> make(std::shared_ptr<SystemTranslationEngine> engine) {
    return TranslationServiceViewModel::create(
        {.mainQueue = &main_, .engine = std::move(engine), .postEngineFailed = [this](std::string reason) {
           posted_.push_back(reason);
         }});
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  std::vector<std::string> posted_;
};

TEST_F(TranslationServiceViewModelTest, ASupersededBatchIsDroppedAndTheNewerOneCompletes) {
  auto engine = std::make_shared<test::HeldTranslationEngine>();
  auto model = make(engine);
  std::vector<std::string> completed;
  model->requestBatch({"一"}, "zh-Hans", "en", [&](TranslationPairs) { completed.push_back("first"); });
  model->requestBatch({"二"}, "zh-Hans", "en", [&](TranslationPairs pairs) { completed.push_back(pairs[0].second); });
  main_.pump();
  ASSERT_EQ(engine->calls.size(), 2u);
  EXPECT_EQ(model->currentToken(), 2);
  EXPECT_EQ(model->currentBatchTexts(), std::vector<std::string>{"二"});

  engine->calls[0].completion({.pairs = TranslationPairs{{"一", "one"}}, .error = {}});
  engine->calls[0].completion({.pairs = std::nullopt, .error = "late failure"});
  engine->calls[1].completion({.pairs = TranslationPairs{{"二", "two"}}, .error = {}});
  EXPECT_EQ(completed, std::vector<std::string>{"two"});
  EXPECT_TRUE(posted_.empty()) << "a superseded run fails silently";

  model->requestBatch({"三"}, "zh-Hans", "ja", [&](TranslationPairs) { completed.push_back("third"); });
  main_.pump();
  EXPECT_EQ(model->configuration(), std::make_pair(std::string("zh-Hans"), std::string("ja")));
  engine->calls[2].completion({.pairs = std::nullopt, .error = "broken"});
  EXPECT_EQ(posted_, std::vector<std::string>{"system_download"});
  EXPECT_EQ(completed.size(), 1u);
}

TEST_F(TranslationServiceViewModelTest, WithoutALocalModelEveryBatchPostsSystemDownload) {
  auto local = LocalLLMManager::create({.sharedDefaults = defaults_, .modelDirectory = dir_.path(), .mainQueue = &main_});
  auto model = make(std::make_shared<LocalModelTranslationEngine>(defaults_, local));
  bool completed = false;
  model->requestBatch({"你好"}, "zh-Hans", "en", [&](TranslationPairs) { completed = true; });
  main_.pump();
  EXPECT_EQ(posted_, std::vector<std::string>{"system_download"});
  // Chosen but not switched on: still unavailable.
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  model->requestBatch({"你好"}, "zh-Hans", "en", [&](TranslationPairs) { completed = true; });
  main_.pump();
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_FALSE(completed);
}

TEST_F(TranslationServiceViewModelTest, WithATinyLocalModelTheBatchRunsThroughIt) {
  test::writeTinyGguf(dir_ / "tiny.gguf", {.quoteBias = 200.0f});
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
  auto local = LocalLLMManager::create(
      {.sharedDefaults = defaults_, .modelDirectory = dir_.path(), .mainQueue = &main_, .contextSize = 512});
  auto model = make(std::make_shared<LocalModelTranslationEngine>(defaults_, local));
  std::optional<TranslationPairs> result;
  model->requestBatch({"你好", "hello"}, "zh-Hans", "en", [&](TranslationPairs pairs) { result = std::move(pairs); });
  ASSERT_TRUE(main_.pumpUntil([&] { return result.has_value(); }, 30s));
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].first, "你好");
  EXPECT_EQ((*result)[1].first, "hello");
  EXPECT_TRUE(posted_.empty());
}

}  // namespace
}  // namespace mivela
