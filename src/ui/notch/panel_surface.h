#pragma once

#include <optional>
#include <vector>

#include "base/geometry.h"

class QWindow;

namespace nivlet {

// What the panel's window needs from the window system beyond Qt: to stay above other
// windows on every workspace without ever taking focus, and to take clicks only inside an
// area while it draws everywhere. Main thread.
class PanelSurface {
  public:
    virtual ~PanelSurface() = default;
    // Once, before the window is first shown; the native window may be made here.
    virtual void prepare(QWindow& window) = 0;
    // Clicks reach |window| only inside |area| (the window's points, y down); none lets
    // every click fall through to whatever lies below.
    virtual void acceptInput(QWindow& window, std::optional<Rect> area) = 0;
    // What the window draws, as rectangles (the window's points, y down), called as it
    // changes. Where nothing composites the desktop, transparent pixels show black: the
    // surface then cuts the window to this area. Where a compositor runs it may ignore it.
    virtual void drawnArea(QWindow& window, const std::vector<Rect>& area) {
        (void)window;
        (void)area;
    }
};

}  // namespace nivlet
