#pragma once

#include <optional>
#include <string>

#include "base/defaults.h"
#include "live/live.h"

namespace nivlet {

// Linux reports no camera notch, so a screen has one only when the settings declare it:
//   "notchScreen"  the output name (as xrandr names it, "eDP-1") or "primary"; absent or
//                  empty: no notch anywhere
//   "notchWidth"   the notch's width in points, default 0 (a panel that only hangs from
//                  the top edge)
//   "notchHeight"  its height in points, the top inset, default 24
struct NotchDeclaration {
    std::string screen;
    double width = 0;
    double height = 24;
    friend bool operator==(const NotchDeclaration&, const NotchDeclaration&) = default;
};

// The declaration in |defaults|, absent when no screen is named. A width that is not a
// number or below 0 reads as 0; a height that is not a number or not above 0 reads as 24.
std::optional<NotchDeclaration> readNotchDeclaration(const Defaults& defaults);

// |screen| as a notched screen would report it: the top inset, and the menu-bar strips
// left and right of a notch of |width| × |height| centred on its top edge. Width and
// height are clamped into the screen.
Screen withNotch(Screen screen, double width, double height);

}  // namespace nivlet
