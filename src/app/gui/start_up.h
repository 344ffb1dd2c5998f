#pragma once

#include "app/agent/input_backend.h"

namespace nivlet {

// kInputAccessHint and its Wayland wording live with the backend choice.

// The whole process: parses the command line and prepares standard output. Plain
// "nivlet" with a display is the application (runGui); "--headless", or no display (said
// in one line), is the agent alone (runHeadless), in the lean nivlet-headless program
// beside this one when it is there.
// Returns the exit status: 0 after a quit or a signal, 2 for a command line it does not
// take.
int startUp(int argc, char** argv);

}  // namespace nivlet
