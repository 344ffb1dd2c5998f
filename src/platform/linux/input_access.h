#pragma once

#include "input/session_kind.h"

namespace nivlet {

// From XDG_SESSION_TYPE, else WAYLAND_DISPLAY, else DISPLAY.
SessionKind sessionKind();

// Whether input we post reaches the windows of the session: on X11 through XTest or a
// uinput device; on Wayland only a uinput device does (XTest reaches Xwayland clients
// alone); without a desktop a uinput device still reaches the console.
bool inputReachesSession(SessionKind session, bool xTest, bool uinputWritable);

}  // namespace nivlet
