#pragma once

#include <optional>
#include <vector>

#include "base/geometry.h"
#include "live/live.h"

namespace nivlet {

// Notch size on one screen, in points.
struct NotchMetrics {
    double width = 0;    // 0 when the screen reports no notch
    double height = 24;  // the top safe-area inset, 24 without a notch
    friend bool operator==(const NotchMetrics&, const NotchMetrics&) = default;
};

// Width 0 and height 24 unless the screen has a top inset and both strips beside a notch.
NotchMetrics metricsOf(const Screen& screen);

// What the popover shows the dashboard with.
inline constexpr NotchMetrics kPopoverMetrics{0, 36};

enum class NotchMode { collapsed, toast, expanded };

// expanded when standalone, hovered or pinned; else toast while one is shown; else
// collapsed.
NotchMode notchMode(bool standalone, bool hovered, bool pinned, bool toastShown);

struct ViewSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const ViewSize&, const ViewSize&) = default;
};

// The view's size in each mode: what the view draws and what the hot area is made of.
ViewSize notchViewSize(NotchMode mode, NotchMetrics metrics, bool standalone);

// The collapsed strip sits on a real notch.
bool overNotch(NotchMode mode, NotchMetrics metrics);

// The outline's lower corner radius per mode, and the size of its two upper ears.
double notchBottomRadius(NotchMode mode);
inline constexpr double kNotchFlare = 6;

// The layout formulas of the panel are written in screen coordinates whose y grows upwards
// from the bottom edge of the primary screen; Qt and X11 count y downwards from the top of
// the desktop. x is the same in both. This is the one conversion between the two; it is
// its own inverse, so it serves both directions.
class YFlip {
  public:
    explicit YFlip(const Rect& primaryFrame) : axis_(primaryFrame.maxY()) {}
    Point operator()(Point p) const { return {p.x, axis_ - p.y}; }
    Rect operator()(const Rect& r) const {
        return {r.x, axis_ - r.y - r.height, r.width, r.height};
    }

  private:
    double axis_;
};

// The panel window's fixed size and its frame: hanging from the top edge of the screen,
// centred. All in y-up coordinates.
inline constexpr double kPanelWidth = 820;
inline constexpr double kPanelHeight = 320;
Rect panelFrameUp(const Rect& screenUp);

// The area the pointer must be on for the panel to count as hovered (y-up). Expanded
// (hovered or pinned) it is the expanded view's size; a hovered panel adds a margin of
// 10 points, so leaving it takes 10 points beyond its edge. It reaches one point above the
// top edge, so a pointer pushed against the top counts as inside.
Rect hotRectUp(const Rect& screenUp, NotchMetrics metrics, bool hovered, bool pinned);

// The screen the panel belongs to: the notch screen, else the primary (first) screen.
std::optional<Screen> homeScreen(const std::vector<Screen>& screens,
                                 const std::optional<Screen>& notchScreen);

// Where a pointer at a whole pixel (y-down) is: the centre of that pixel, so that a
// hot rectangle h points high holds exactly h rows of pixels.
inline Point pixelCentre(Point pixel) {
    return {pixel.x + 0.5, pixel.y + 0.5};
}

}  // namespace nivlet
