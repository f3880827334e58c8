// Stands in for the host program after an update: waits for the old process
// the way the host does (in fewer rounds when MIVELA_PROBE_ROUNDS says so),
// then writes its arguments, one a line, to MIVELA_PROBE_OUTPUT.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "mivela/install/AppUpdateService.h"

int main(int argc, char** argv) {
  using mivela::AppUpdateService;
  const char* output = std::getenv("MIVELA_PROBE_OUTPUT");
  if (output == nullptr) return 2;
  if (const auto processId = AppUpdateService::relaunchedAfter(argc, argv)) {
    const char* rounds = std::getenv("MIVELA_PROBE_ROUNDS");
    AppUpdateService::waitForProcessToEnd(*processId, rounds ? std::atoi(rounds) : AppUpdateService::kRelaunchWaitRounds,
                                          std::chrono::milliseconds(50));
  }
  const std::string partial = std::string(output) + ".partial";
  {
    std::ofstream out(partial);
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
  }
  std::filesystem::rename(partial, output);
  return 0;
}
