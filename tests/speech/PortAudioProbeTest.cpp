#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "mivela/speech/AudioOutput.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// The sound libraries' probing (ALSA cards and plug-ins, the JACK server)
// prints nothing on standard error, on a machine with or without sound.
TEST(PortAudioProbe, LooksForDevicesWithoutPrintingTheLibrariesProbeLines) {
  test::TempDir dir;
  const auto captured = dir / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  FILE* file = std::fopen(captured.c_str(), "w");
  ASSERT_NE(file, nullptr);
  ::dup2(::fileno(file), STDERR_FILENO);
  PortAudioOutput::hasOutputDevice();
  PortAudioOutput::hasOutputDevice();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::fclose(file);
  std::ifstream in(captured);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("ALSA lib"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("jack"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("JACK"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace mivela
