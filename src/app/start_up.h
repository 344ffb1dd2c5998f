#pragma once

namespace nivlet {

// The Linux wording of the start-up hint shown when this process cannot post input.
inline constexpr char kInputAccessHint[] =
    "Grant input access to Nivlet (run it in an X session with XTest, or give your user "
    "write access to /dev/uinput), then reopen it.";

// The whole process: parses the command line, prepares standard output, asks the trust
// query, creates Live and the Receiver and runs the main loop until a stop signal
// (StopSignals).
// Returns the exit status: 0 after a signal, 2 for a command line it does not take.
//
// There is no user interface yet, so plain "nivlet" runs headless as well.
int startUp(int argc, char** argv);

}  // namespace nivlet
