#pragma once
// PortAudio's start with the sound libraries' probe messages kept out of the
// program's output: ALSA and JACK print a line for every card, plug-in and
// server they look for (dozens on a machine without sound). They are counted
// and summarised in one log line, once per process. Any thread.

namespace mivela {

// Pa_Initialize with the probe messages silenced; the caller pairs a
// success with Pa_Terminate. Returns PortAudio's error code.
int initializePortAudio();

}  // namespace mivela
