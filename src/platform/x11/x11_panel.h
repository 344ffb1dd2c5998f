#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

struct _XDisplay;

namespace nivlet {

// Window-system calls the notch panel needs, on an Xlib display the caller owns (the GUI's
// own connection). Plain Xlib, so they can be tested without Qt.

// Mouse events reach |window| only inside |areas| (window pixels, y down); an empty list
// lets every click fall through to whatever lies below. Drawing is not clipped.
void setInputArea(_XDisplay* dpy, unsigned long window, const std::vector<Rect>& areas);

// Cuts |window| to |areas| (window pixels, y down) as its visible shape, or gives it back
// its whole rectangle (none). For a transparent window where no compositor runs.
void setShownArea(_XDisplay* dpy, unsigned long window,
                  const std::optional<std::vector<Rect>>& areas);

// Asks for the window on every workspace, above others, out of task bars and pagers:
// written as properties before the window is mapped, sent to the window manager after.
void keepOnEveryWorkspace(_XDisplay* dpy, unsigned long window);

// Whether the window manager is wlroots' Xwayland one (sway and its kin), which tiles a
// dock like any window: the panel must bypass it there.
bool windowManagerIsWlroots(_XDisplay* dpy);

struct PointerReading {
    Point position;  // root pixels
    bool anyButton = false;
    friend bool operator==(const PointerReading&, const PointerReading&) = default;
};

// Where |window|'s top-left corner is on the desktop (root pixels), wherever its parents are.
std::optional<Point> windowOnDesktop(_XDisplay* dpy, unsigned long window);

// One round trip: where the pointer is and whether a button is held.
std::optional<PointerReading> queryPointer(_XDisplay* dpy);

}  // namespace nivlet
