#pragma once

#include <optional>
#include <vector>

#include "base/geometry.h"

namespace nivlet {

// The popover's size: the standalone dashboard.
inline constexpr double kPopoverWidth = 600;
inline constexpr double kPopoverHeight = 248;

// Where the popover opens (desktop coordinates, y down): centred under the tray icon when
// the tray says where the icon is, else under the pointer; above instead when there is no
// room below; always wholly on the screen that holds the pointer (else the nearest one),
// 8 points clear of its edges where it fits.
Rect popoverFrame(const std::optional<Rect>& icon, Point pointer, const std::vector<Rect>& screens,
                  double width = kPopoverWidth, double height = kPopoverHeight);

}  // namespace nivlet
