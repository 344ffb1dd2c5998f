#pragma once

#include "app/input_backend.h"

namespace nivlet {

// kInputAccessHint and its Wayland wording live with the backend choice.

// The whole process: parses the command line and prepares standard output. Plain
// "nivlet" with a display is the application (runGui); "--headless", or no display (said
// in one line), is the agent alone: the trust query, Live, the Receiver and the updater on
// a main loop that runs until a stop signal (StopSignals) or the updater's install.
// Returns the exit status: 0 after a quit or a signal, 2 for a command line it does not
// take.
int startUp(int argc, char** argv);

}  // namespace nivlet
