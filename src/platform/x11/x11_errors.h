#pragma once

#include <X11/Xlib.h>

namespace nivlet {

// Xlib's default error handler ends the process. Requests on our own connections may
// fail for reasons outside our control (a key map changed under us): those errors are
// ignored; errors on other connections still go to the handler that was there before.
void tolerateErrors(Display* display);
// Call after a last XSync, just before XCloseDisplay.
void forgetErrors(Display* display);

}  // namespace nivlet
