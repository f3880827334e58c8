#include "PortAudioSetup.h"

#include <dlfcn.h>
#include <portaudio.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "mivela/platform/Log.h"

namespace mivela {
namespace {

std::atomic<int> probeMessages{0};

// The handler types of libasound and libjack, which PortAudio loads; they
// are looked up at run time so that a build without their headers works.
extern "C" void countAlsaMessage(const char*, int, const char*, int, const char*, ...) { ++probeMessages; }
extern "C" void countJackMessage(const char*) { ++probeMessages; }

using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaHandler = int (*)(AlsaHandler);
using JackHandler = void (*)(const char*);
using SetJackHandler = void (*)(JackHandler);

void silenceProbes() {
  // Without a JACK server running, libjack would try to start one.
  ::setenv("JACK_NO_START_SERVER", "1", 0);
  if (auto set = reinterpret_cast<SetAlsaHandler>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
    set(&countAlsaMessage);
  }
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set = reinterpret_cast<SetJackHandler>(dlsym(RTLD_DEFAULT, name))) set(&countJackMessage);
  }
}

}  // namespace

int initializePortAudio() {
  static std::once_flag silenced;
  std::call_once(silenced, silenceProbes);
  const PaError error = Pa_Initialize();
  static std::once_flag summarised;
  std::call_once(summarised, [error] {
    const int count = probeMessages.load();
    std::string line = "[Audio] PortAudio started";
    if (error != paNoError) line += std::string(" with an error: ") + Pa_GetErrorText(error);
    if (count > 0) line += "; " + std::to_string(count) + " ALSA/JACK probe messages hidden";
    Logger("Audio").info(line);
  });
  return error;
}

}  // namespace mivela
