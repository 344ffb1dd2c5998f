#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

// What the tray home asks the window system beyond Qt: a cheap sign that an XEmbed tray
// came or went, where an embedded icon's window really is (the toolkit does not follow it
// into the tray's window), and what the tray looks like behind it. Main thread.
class TrayDesktop {
  public:
    virtual ~TrayDesktop() = default;
    // Who owns the XEmbed tray selection now; 0 when nobody does.
    virtual unsigned long trayOwner() = 0;
    // Where |window|'s top-left corner is on the desktop, wherever its parents are.
    virtual std::optional<Point> windowOnDesktop(unsigned long window) = 0;
    // Whether a compositing manager runs, so a popup may have soft edges and a shadow.
    virtual bool composited() { return false; }
    // The colour (0xRRGGBB) the XEmbed tray asks its icons to draw with, if it says.
    virtual std::optional<std::uint32_t> trayForeground() { return std::nullopt; }
    // The tray's own pixels (0xRRGGBB) just around the icon |window|; none where they
    // cannot be read.
    virtual std::vector<std::uint32_t> pixelsAround(unsigned long) { return {}; }
};

}  // namespace nivlet
