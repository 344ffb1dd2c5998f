#pragma once

#include "app/agent/gui_display.h"
#include "app/agent/launch_arguments.h"

namespace nivlet {

// The application with its user interface, for a process that has a display:
//   - the one instance of this user: a later launch asks the running one to open the
//     setup guide and ends with status 0;
//   - the Qt application (no window at launch, the last window closing quits nothing);
//   - start-up as headless (the trust hint, Live on Qt's screens, the Receiver), then the
//     wiring of every controller, then the Qt loop;
//   - the loop ends through its quit (the tray's Quit, Ctrl+Q, the updater's install, a
//     logout, or SIGINT, SIGTERM, SIGHUP, SIGQUIT); everything the remotes hold is let go
//     and the cursor is shown before the status 0.
// |display| is where start-up found the interface can show.
int runGui(const LaunchOptions& options, const GuiChoice& display, int argc, char** argv);

}  // namespace nivlet
