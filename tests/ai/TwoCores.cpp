// The runner's thread rule (cores - 2, from 2 to 8) would start up to eight
// spinning threads in every test process; on a shared machine running many
// tests at once they starve each other. The model tests run on two cores of
// the process's own set, which gives two threads.

#include <gtest/gtest.h>
#include <sched.h>

namespace {

class TwoCores : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu_set_t current;
    if (sched_getaffinity(0, sizeof current, &current) != 0 || CPU_COUNT(&current) <= 2) return;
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
};

[[maybe_unused]] ::testing::Environment* const twoCores = ::testing::AddGlobalTestEnvironment(new TwoCores);

}  // namespace
