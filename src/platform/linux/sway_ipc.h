#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

// What sway's bars leave of each output: the rectangles of the visible workspaces, as
// sway's IPC (i3's protocol, GET_WORKSPACES) reports them in its layout's coordinates.
// Neither X nor Wayland tells a client this on a wlroots desktop: Xwayland's root has no
// _NET_WORKAREA there, and a Wayland output has no available area.
//
// Asks the sway at |socketPath| (empty: $SWAYSOCK), waiting at most |timeoutMs| in all;
// absent when there is no sway or it does not answer in time.
std::optional<std::vector<Rect>> swayUsableAreas(const std::string& socketPath = {},
                                                 int timeoutMs = 250);

// The visible workspaces' rectangles in a GET_WORKSPACES reply; empty for what is not one.
std::vector<Rect> visibleWorkspaceRects(std::string_view json);

}  // namespace nivlet
