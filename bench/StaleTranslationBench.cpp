// The time until the newest text's local-model translation arrives after ten
// batches were replaced by newer keystrokes, against the same text asked
// alone; tiny random model, loaded before the timing starts.

#include <benchmark/benchmark.h>

#include "ai/TinyGguf.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using namespace mivela;

struct Setup {
  test::TempDir dir;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir / "defaults.sqlite");
  MainQueue queue;
  std::shared_ptr<LocalLLMManager> local;
  std::shared_ptr<TranslationServiceViewModel> model;

  Setup() {
    queue.bindToCurrentThread();
    test::writeTinyGguf(dir / "tiny.gguf", {.quoteBias = 200.0f});
    defaults->set(LocalLLMManager::kSelectedModelKey, PropertyValue(std::string("tiny.gguf")));
    defaults->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true));
    local = LocalLLMManager::create(
        {.sharedDefaults = defaults,
         .modelDirectory = dir.path(),
         .mainQueue = &queue,
         .contextSize = 512,
         .probe = test::modelProbe()});
    model = TranslationServiceViewModel::create(
        {.mainQueue = &queue,
         .engine = std::make_shared<LocalModelTranslationEngine>(defaults, local),
         .postEngineFailed = [](std::string) {}});
    translate(0);  // loads the model
  }

  // `superseded` batches, each replaced by the next, then the newest; waits
  // for the newest.
  void translate(int superseded) {
    bool done = false;
    for (int i = 0; i < superseded; ++i) {
      model->requestBatch({"text " + std::to_string(i)}, "en", "zh-Hans", [](TranslationPairs) {});
      queue.pump();
    }
    model->requestBatch({"the newest text"}, "en", "zh-Hans", [&](TranslationPairs) { done = true; });
    queue.pumpUntil([&] { return done; }, 60s);
  }
};

void BM_NewestTranslation(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) setup.translate(static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) == 0 ? "alone" : "after 10 superseded batches");
}
BENCHMARK(BM_NewestTranslation)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
