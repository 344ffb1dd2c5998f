#pragma once

#include "app/input_backend.h"

namespace nivlet {

// kInputAccessHint and its Wayland wording live with the backend choice.

// The whole process: parses the command line, prepares standard output, asks the trust
// query, creates Live and the Receiver and runs the main loop until a stop signal
// (StopSignals).
// Returns the exit status: 0 after a signal, 2 for a command line it does not take.
//
// There is no user interface yet, so plain "nivlet" runs headless as well.
int startUp(int argc, char** argv);

}  // namespace nivlet
