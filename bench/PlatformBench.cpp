// Cost of a round trip through a serial queue: the price every database call pays.

#include <benchmark/benchmark.h>

#include "mivela/platform/SerialQueue.h"

namespace {

void BM_SerialQueueSyncRoundTrip(benchmark::State& state) {
  mivela::SerialQueue queue("com.mivela.keyboard.bench");
  int value = 0;
  for (auto _ : state) {
    value = queue.sync([&] { return value + 1; });
  }
  benchmark::DoNotOptimize(value);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialQueueSyncRoundTrip);

}  // namespace
