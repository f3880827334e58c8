#include "mivela/ai/TranslationServiceViewModel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "ai/HeldTranslationEngine.h"
#include "ai/TinyGguf.h"
#include "mivela/ai/LocalModelTranslationEngine.h"
#include "mivela/ai/LocalTranslationModel.h"
#include "mivela/ai/TranslationServiceView.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Pairs = std::vector<TranslationResult>;

using HeldEngine = test::HeldTranslationEngine;

// The local route over a real llama.cpp runner on a thread of its own.
class RunnerModel final : public LocalTranslationModel {
 public:
  RunnerModel(std::string path, MainQueue& queue) : path_(std::move(path)), queue_(queue) {}
  ~RunnerModel() override {
    for (auto& thread : threads_) thread.join();
  }
  bool isAvailable() const override { return true; }
  void generate(std::vector<ChatMessage> messages, std::string grammar, int maxTokens,
                Completion completion) override {
    ++generations;
    threads_.emplace_back([this, messages = std::move(messages), grammar = std::move(grammar), maxTokens,
                           completion = std::move(completion)] {
      std::optional<std::string> reply;
      std::string error;
      try {
        LlamaRunner runner(path_, 512, false);
        reply = runner.generate(messages, maxTokens, grammar, [] { return false; }, nullptr, 7u);
      } catch (const LlamaRunner::RunError& e) {
        error = e.message();
      }
      queue_.post([completion, reply, error] { completion(reply, error); });
    });
  }
  int generations = 0;

 private:
  std::string path_;
  MainQueue& queue_;
  std::vector<std::thread> threads_;
};

class TranslationServiceViewModelTest : public ::testing::Test {
 protected:
  TranslationServiceViewModelTest() {
    queue.bindToCurrentThread();
    token = center.addObserver("TranslationEngineFailed", [this](const Notification& note) {
      if (const auto* reason = note.info<std::string>("reason")) reasons.push_back(*reason);
    });
  }

  void settle() { queue.pumpUntil([] { return false; }, 30ms); }

  MainQueue queue;
  NotificationCenter center{&queue};
  NotificationCenter::ObserverToken token;
  std::vector<std::string> reasons;
  std::shared_ptr<TranslationServiceViewModel> model = TranslationServiceViewModel::create(queue, center);
};

TEST_F(TranslationServiceViewModelTest, ASupersededBatchIsDroppedAndOnlyTheNewestCompletes) {
  auto engine = std::make_shared<HeldEngine>();
  TranslationServiceView view(model, engine);
  std::vector<std::string> completed;
  model->requestBatch({"早上好"}, "zh-Hans", "en", [&](Pairs) { completed.push_back("first"); });
  model->requestBatch({"晚安", "再见"}, "zh-Hans", "en", [&](Pairs p) {
    completed.push_back("second");
    EXPECT_EQ(p, (Pairs{{"晚安", "good night"}, {"再见", "bye"}}));
  });
  settle();
  ASSERT_EQ(engine->calls.size(), 2u);
  // The same languages again: the configuration was invalidated, not replaced.
  EXPECT_EQ(model->configuration.get(), (TranslationSessionConfiguration{"zh-Hans", "en", 1}));
  const auto& second = engine->calls[1];
  ASSERT_EQ(second.requests.size(), 2u);
  EXPECT_EQ(second.requests[1].sourceText, "再见");
  EXPECT_EQ(second.requests[1].clientIdentifier, "再见");

  engine->calls[0].completion(std::vector<SystemTranslationResponse>{{"早上好", "good morning"}});
  model->completeBatch({{"早上好", "good morning"}}, model->currentToken() - 1);
  EXPECT_TRUE(completed.empty());
  engine->calls[1].completion(std::vector<SystemTranslationResponse>{{"晚安", "good night"}, {"再见", "bye"}});
  engine->calls[1].completion(std::vector<SystemTranslationResponse>{{"晚安", "again"}});
  EXPECT_EQ(completed, std::vector<std::string>{"second"});

  model->requestBatch({"你好"}, "zh-Hans", "ja", [](Pairs) {});
  settle();
  EXPECT_EQ(model->configuration.get(), (TranslationSessionConfiguration{"zh-Hans", "ja", 0}));
  ASSERT_EQ(engine->calls.size(), 3u);
  EXPECT_EQ(engine->calls[2].target, "ja");
  // A failure posts once per run and never completes; a cancellation is silent.
  engine->calls[2].completion(SystemTranslationFailure{"offline"});
  engine->calls[2].completion(SystemTranslationFailure{"stopped", true});
  settle();
  EXPECT_EQ(reasons, std::vector<std::string>{"system_download"});
}

TEST_F(TranslationServiceViewModelTest, WithoutALocalModelEveryBatchPostsSystemDownload) {
  TranslationServiceView view(model, std::make_shared<LocalModelTranslationEngine>(nullptr, queue));
  bool completed = false;
  model->requestBatch({"你好"}, "zh-Hans", "en", [&](Pairs) { completed = true; });
  settle();
  model->requestBatch({"你好"}, "zh-Hans", "en", [&](Pairs) { completed = true; });
  settle();
  EXPECT_FALSE(completed);
  EXPECT_EQ(reasons, (std::vector<std::string>{"system_download", "system_download"}));
}

TEST_F(TranslationServiceViewModelTest, WithALocalModelTheBatchRunsThroughIt) {
  // Two cores are plenty for a tiny model on a shared machine.
  cpu_set_t current;
  if (sched_getaffinity(0, sizeof current, &current) == 0 && CPU_COUNT(&current) > 2) {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (CPU_ISSET(cpu, &current)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  test::TempDir dir;
  test::writeTinyGguf(dir / "quotes.gguf", {.quoteBias = 200.0f});
  auto local = std::make_shared<RunnerModel>((dir / "quotes.gguf").string(), queue);
  TranslationServiceView view(model, std::make_shared<LocalModelTranslationEngine>(local, queue, 32));
  std::optional<Pairs> pairs;
  model->requestBatch({"你好", "谢谢"}, "zh-Hans", "en", [&](Pairs p) { pairs = std::move(p); });
  ASSERT_TRUE(queue.pumpUntil([&] { return pairs.has_value(); }, 60s));
  EXPECT_EQ(local->generations, 2);
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].originalText, "你好");
  EXPECT_EQ((*pairs)[1].originalText, "谢谢");
  EXPECT_TRUE(reasons.empty());
}

TEST(LocalModelTranslationEngine, ReadsTheTranslatedKeyOfAFlatObject) {
  EXPECT_EQ(LocalModelTranslationEngine::translatedText(R"({"translated":" hello \n"})"), "hello");
  EXPECT_EQ(LocalModelTranslationEngine::translatedText(R"({"translated":""})"), std::nullopt);
  EXPECT_EQ(LocalModelTranslationEngine::translatedText(R"({"translated":"a","n":1})"), std::nullopt);
  EXPECT_EQ(LocalModelTranslationEngine::translatedText(R"({"other":"a"})"), std::nullopt);
  EXPECT_EQ(LocalModelTranslationEngine::translatedText("hello"), std::nullopt);
}

}  // namespace
}  // namespace mivela
