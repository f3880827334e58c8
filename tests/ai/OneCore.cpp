// The model's threads wait for each other by spinning. On a machine shared by
// many test processes a spinning thread often waits for one the scheduler has
// put aside, and a tiny model's reply then takes a hundred times as long.
// Each test process that runs the model keeps to one core of its set (chosen
// by its process id, so that parallel tests spread), which gives the runner
// one thread and nothing to wait for.

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

namespace {

class OneCore : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu_set_t current;
    if (sched_getaffinity(0, sizeof current, &current) != 0 || CPU_COUNT(&current) <= 1) return;
    int pick = static_cast<int>(::getpid()) % CPU_COUNT(&current);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &current) || pick-- > 0) continue;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      sched_setaffinity(0, sizeof one, &one);
      return;
    }
  }
};

[[maybe_unused]] ::testing::Environment* const oneCore = ::testing::AddGlobalTestEnvironment(new OneCore);

}  // namespace
