#pragma once

struct wl_display;

namespace nivlet {

// A round trip that gives up after |timeout| seconds (a compositor that hangs must not
// hang us): true once the compositor has answered everything sent before it.
bool roundTrip(wl_display* display, double timeout);

}  // namespace nivlet
