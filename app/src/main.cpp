// Entry of the host settings application. The desktop starts it with a
// settings address ("mivelakeyboard://settings?tab=..."), which a running
// host takes over; the composition root does the rest.

#include "process/HostProcess.h"

int main(int argc, char** argv) { return mivela::HostProcess::serve(argc, argv); }
