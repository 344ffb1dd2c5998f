#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct _XDisplay;

namespace nivlet {

// What an XEmbed tray looks like behind an icon, on an Xlib display the caller owns.
// Colours are 0xRRGGBB.

// The foreground colour |tray| (the owner of the tray selection) asks its icons to draw
// with: the first of its _NET_SYSTEM_TRAY_COLORS. None when it sets no such property.
std::optional<std::uint32_t> trayForegroundColour(_XDisplay* dpy, unsigned long tray);

// The screen's pixels in a band of |band| pixels just outside |icon|, within the nearest
// window that holds the icon and reaches beyond it (the tray's own background, whatever
// draws it: a plain colour, a tint, a pseudo-transparent copy of the wallpaper). Empty
// when no parent reaches beyond the icon or nothing can be read.
std::vector<std::uint32_t> trayPixelsAround(_XDisplay* dpy, unsigned long icon, int band = 3);

}  // namespace nivlet
