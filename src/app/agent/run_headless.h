#pragma once

#include "app/agent/launch_arguments.h"

namespace nivlet {

enum class SayNoDisplay { no, yes };

// The agent alone: the trust query, Live, the Receiver and the updater on a main loop
// that runs until a stop signal (StopSignals) or the updater's install. With
// SayNoDisplay::yes it first says, in one line, that no display was found. Returns the
// exit status.
int runHeadless(const LaunchOptions& options, int argc, char** argv, SayNoDisplay sayNoDisplay);

// Status lines go out at once, and the command line is read: the options, or the exit
// status for one we do not take (its line already on standard error).
std::variant<LaunchOptions, int> prepareProcess(int argc, char** argv);

}  // namespace nivlet
