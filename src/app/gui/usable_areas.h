#pragma once

#include <optional>
#include <vector>

#include "base/geometry.h"

class QScreen;

namespace nivlet {

// What the desktop's bars leave of each of Qt's screens (points), in Qt's order: the
// toolkit's available geometry where it knows one (X11's _NET_WORKAREA); else, on sway,
// the visible workspace on that screen, which sway's IPC reports (a wlroots Xwayland and a
// Wayland output tell nothing of bars). Main thread.
std::vector<Rect> usableAreas();

// The same for one screen.
Rect usableArea(const QScreen& screen, const std::optional<std::vector<Rect>>& sway);

// Points the bars reserve at the top of the screen the live platform numbers |id|.
double reservedTopOf(int id);

}  // namespace nivlet
