/*
 * Reports access as authorized when PortAudio starts and has a default input device, else as
 * restricted; request() answers from that check before it returns.
 */
#include "mivela/speech/MicrophoneAccess.h"

#include <portaudio.h>

#include "PortAudioSetup.h"

namespace mivela {

MicrophoneAccess::Status MicrophoneAccess::status() const {
  if (initializePortAudio() != paNoError) return Status::restricted;
  const bool hasInput = Pa_GetDefaultInputDevice() != paNoDevice;
  Pa_Terminate();
  return hasInput ? Status::authorized : Status::restricted;
}

void MicrophoneAccess::request(std::function<void(bool granted)> answer) const {
  if (answer) answer(status() == Status::authorized);
}

}  // namespace mivela
