#pragma once

#include "app/agent/input_backend.h"
#include "app/agent/launch_arguments.h"
#include "base/defaults.h"
#include "platform/x11/x_guardian.h"

namespace nivlet {

enum class SayNoDisplay { no, yes };
// Where the updater's HTTPS transfers run: in this process, or each in a helper process
// that is this program again (only the headless program's main() knows the argument).
enum class Transfers { inProcess, inHelper };

// The agent alone: the trust query, Live, the Receiver and the updater on a main loop
// that runs until a stop signal (StopSignals) or the updater's install. With
// SayNoDisplay::yes it first says, in one line, that no display was found. Returns the
// exit status.
int runHeadless(const LaunchOptions& options, int argc, char** argv, SayNoDisplay sayNoDisplay,
                Transfers transfers = Transfers::inProcess);

// Status lines go out at once, and the command line is read: the options, or the exit
// status for one we do not take (its line already on standard error).
std::variant<LaunchOptions, int> prepareProcess(int argc, char** argv);

// The way in for this session (chooseInputBackend, the Command key as stored), after its
// start-up lines: the one naming the way, then the access hint while it cannot post.
InputBackend startInputBackend(const Defaults& defaults, XHeldInputWatcher* guardian);

}  // namespace nivlet
