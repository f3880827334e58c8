// Memory of a 50 MB reply that the HTTP client refuses at its 4 MiB bound:
// the peak resident size the request adds, and the time until the refusal.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>

#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// A high-water mark that never falls, in KiB on Linux.
long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_FiftyMegabyteReplyRefusedAtTheBound(benchmark::State& state) {
  // 50u << 20 is 52,428,800 bytes, which the server would send as 800 chunks of 65,536 bytes.
  constexpr std::size_t kReply = 50u << 20;
  const std::string chunk(64u << 10, 'x');
  mivela::test::LoopbackServer server;
  server.server().Get("/huge", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= kReply) {
        sink.done();
        return true;
      }
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.start();
  mivela::MainQueue queue;
  // The result is awaited by pumping this queue below, so the queue belongs to this thread.
  queue.bindToCurrentThread();
  mivela::HttpClient client(queue);
  // Taken once the server and client exist, so their setup is left out. The server shares the
  // process, so its sending buffers count in the difference.
  const long before = peakKiB();
  std::size_t held = 0;
  for (auto _ : state) {
    std::optional<mivela::HttpResult> result;
    client.send({.url = server.url("/huge")}, [&](mivela::HttpResult r) { result = std::move(r); });
    queue.pumpUntil([&] { return result.has_value(); }, 30s);
    // No answer within 30 seconds and a reply accepted in full both end the run as an error.
    if (!result || result->ok()) {
      state.SkipWithError("the reply was not refused");
      break;
    }
    held = result->error->receivedBytes;
  }
  state.counters["peak_added_MiB"] = static_cast<double>(peakKiB() - before) / 1024.0;
  state.counters["body_held_MiB"] = static_cast<double>(held) / (1u << 20);
  server.stop();
}
BENCHMARK(BM_FiftyMegabyteReplyRefusedAtTheBound)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
