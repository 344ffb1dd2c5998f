#pragma once

#include <optional>

#include "base/geometry.h"

namespace nivlet {

// Where the tray's host says our StatusNotifierItem was clicked: the x and y of its
// Activate call, which the toolkit's tray icon drops. On a Wayland session they are the
// only trustworthy place (Xwayland's pointer stays where it last was over an X window).
// Main thread, once a QCoreApplication exists.
void watchHostClicks();

// The last Activate's point, taken (a later call gives nothing until the next click);
// absent where the host gave none or (0, 0), which hosts send when they do not know.
std::optional<Point> takeHostClick();

}  // namespace nivlet
