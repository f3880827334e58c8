/*
 * Checks how batch translation requests are superseded, completed and reported as failed, first
 * with an engine whose completions the test holds, then with the engine backed by a local model.
 * The tests pump the main queue by hand to move each request along to the engine. Pairs come back
 * through the request's own completion, while failures arrive as reasons in a list the fixture
 * keeps. Only the newest batch counts, so outcomes of older ones are dropped. Tests that need a
 * model store its name and the switch in the shared defaults before they request a batch.
 */
#include "mivela/ai/TranslationServiceViewModel.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "ai/HeldTranslationEngine.h"
#include "ai/TinyGguf.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/Log.h"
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

  // For the tests that load a model. The others create a manager without a probe, since their
  // directory holds no model file.
  std::shared_ptr<LocalLLMManager> localModel() {
    return LocalLLMManager::create(
        {.sharedDefaults = defaults_,
         .modelDirectory = dir_.path(),
         .mainQueue = &main_,
         .contextSize = 512,
         .probe = test::modelProbe()});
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
  // Both batches are requested before this pump, yet both reach the engine: superseding shows in
  // the token and in which completion counts, not in fewer calls.
  main_.pump();
  ASSERT_EQ(engine->calls.size(), 2u);
  EXPECT_EQ(model->currentToken(), 2);
  EXPECT_EQ(model->currentBatchTexts(), std::vector<std::string>{"二"});

  // The superseded call ends twice, once with pairs and once with an error, to cover both
  // outcomes. Neither may reach its completion or the posted reasons.
  engine->calls[0].completion({.pairs = TranslationPairs{{"一", "one"}}, .error = {}});
  engine->calls[0].completion({.pairs = std::nullopt, .error = "late failure"});
  engine->calls[1].completion({.pairs = TranslationPairs{{"二", "two"}}, .error = {}});
  EXPECT_EQ(completed, std::vector<std::string>{"two"});
  EXPECT_TRUE(posted_.empty()) << "a superseded run fails silently";

  model->requestBatch({"三"}, "zh-Hans", "ja", [&](TranslationPairs) { completed.push_back("third"); });
  main_.pump();
  EXPECT_EQ(model->configuration(), std::make_pair(std::string("zh-Hans"), std::string("ja")));
  // A failure of the current run is posted as system_download whatever the engine's own error text
  // says, and its completion is not called, so the count stays at 1.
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
  // The second failure posts again: posting happens per batch, unlike the log line, which appears
  // once per configuration.
  model->requestBatch({"你好"}, "zh-Hans", "en", [&](TranslationPairs) { completed = true; });
  main_.pump();
  EXPECT_EQ(posted_.size(), 2u);
  EXPECT_FALSE(completed);
}

TEST_F(TranslationServiceViewModelTest, WithATinyLocalModelTheBatchRunsThroughIt) {
  // The file name has to match the selected model stored below. The weights are random, so the
  // test checks only the sources, their order and their number, not the translations.
  test::writeTinyGguf(dir_ / "tiny.gguf", {.quoteBias = 200.0f});
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
  auto local = localModel();
  auto model = make(std::make_shared<LocalModelTranslationEngine>(defaults_, local));
  std::optional<TranslationPairs> result;
  model->requestBatch({"你好", "hello"}, "zh-Hans", "en", [&](TranslationPairs pairs) { result = std::move(pairs); });
  ASSERT_TRUE(main_.pumpUntil([&] { return result.has_value(); }, 30s));
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].first, "你好");
  EXPECT_EQ((*result)[1].first, "hello");
  EXPECT_TRUE(posted_.empty());
}

TEST_F(TranslationServiceViewModelTest, WithoutATranslatorTheFailureIsLoggedOncePerConfiguration) {
  LogCapture logs;
  auto local = LocalLLMManager::create({.sharedDefaults = defaults_, .modelDirectory = dir_.path(), .mainQueue = &main_});
  auto model = make(std::make_shared<LocalModelTranslationEngine>(defaults_, local));
  const auto failures = [&] {
    const auto records = logs.records();
    return std::count_if(records.begin(), records.end(),
                         [](const LogRecord& record) { return record.message.find("批量翻译失败") != std::string::npos; });
  };
  for (const std::string text : {"n", "ni", "nih", "niha", "nihao"}) {
    model->requestBatch({text}, "zh-Hans", "en", [](TranslationPairs) {});
    // Pumping after each request lets it fail while it is still the current one; a superseded run
    // would fail silently and prove nothing about the log.
    main_.pump();
  }
  EXPECT_EQ(failures(), 1);
  model->requestBatch({"hello"}, "en", "zh-Hans", [](TranslationPairs) {});
  main_.pump();
  EXPECT_EQ(failures(), 2) << "other languages: another configuration";
}

// Ten batches replaced one after the other by newer keystrokes: the one
// running stops at its next token, those waiting never start, the newest
// completes.
TEST_F(TranslationServiceViewModelTest, SupersededLocalBatchesStopAtTheirNextTokenAndWaitingOnesNeverStart) {
  test::writeTinyGguf(dir_ / "tiny.gguf", {.quoteBias = 200.0f});
  ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf"))));
  ASSERT_TRUE(defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true)));
  std::mutex mutex;
  std::map<std::string, int> pieces;
  const auto count = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    // The lookup inserts 0 for a text without pieces, so a batch that never started reads as 0.
    return pieces[text];
  };
  auto model = make(std::make_shared<LocalModelTranslationEngine>(
      defaults_, localModel(), [&](const std::string& text, const std::string&) {
        std::lock_guard lock(mutex);
        ++pieces[text];
      }));
  std::vector<int> atReplacement;
  std::optional<TranslationPairs> newest;
  for (int i = 0; i <= 10; ++i) {
    model->requestBatch({"text " + std::to_string(i)}, "en", "zh-Hans", [&, i](TranslationPairs pairs) {
      if (i == 10) newest = std::move(pairs);
    });
    main_.pump();
    // Taken just after batch i replaced batch i - 1, so index 0 holds the count of "text 0" at the
    // time "text 1" came in.
    if (i > 0) atReplacement.push_back(count("text " + std::to_string(i - 1)));
  }
  ASSERT_TRUE(main_.pumpUntil([&] { return newest.has_value(); }, 30s));
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().first, "text 10");
  EXPECT_GT(count("text 10"), 0);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // The extra one allows for a token already being generated at the replacement: a batch with 3
    // pieces at that point may end with 4 but not 5.
    EXPECT_LE(count("text " + std::to_string(i)), atReplacement[static_cast<std::size_t>(i)] + 1);
  }
  // Starts at 1 because nothing was ahead of "text 0", which may have begun running.
  for (int i = 1; i < 10; ++i) EXPECT_EQ(count("text " + std::to_string(i)), 0) << i << " was waiting and started";
}

}  // namespace
}  // namespace mivela
