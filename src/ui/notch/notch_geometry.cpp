/*
 * Turns screen data and the hover, pin and toast flags into the panel's mode, sizes and
 * rectangles. The functions keep no state: metricsOf gives the metrics, notchViewSize turns them
 * and a mode into a size, and hotRectUp builds on that size, so the hot area follows what the view
 * draws. Functions ending in Up expect y-up rectangles, where maxY is the top edge.
 */
#include "ui/notch/notch_geometry.h"

#include <algorithm>

namespace nivlet {

namespace {
constexpr double kLeaveMargin = 10;
}  // namespace

NotchMode notchMode(bool standalone, bool hovered, bool pinned, bool toastShown) {
    if (standalone || hovered || pinned)
        return NotchMode::expanded;
    return toastShown ? NotchMode::toast : NotchMode::collapsed;
}

ViewSize notchViewSize(NotchMode mode, NotchMetrics m, bool standalone) {
    if (standalone)
        return {600, 248};
    switch (mode) {
        case NotchMode::collapsed:
            // A 200 point notch gives a strip 238 wide; without a notch it is 68.
            return {m.width > 0 ? m.width + 38 : 68, m.height};
        case NotchMode::toast:
            return {std::max(380.0, m.width + 200), m.height + 44};
        case NotchMode::expanded:
            return {std::max(600.0, m.width + 340), m.height + 212};
    }
    return {};
}

bool overNotch(NotchMode mode, NotchMetrics m) {
    return mode == NotchMode::collapsed && m.width > 0;
}

double notchBottomRadius(NotchMode mode) {
    return mode == NotchMode::collapsed ? 10 : 26;
}

NotchMetrics metricsOf(const Screen& screen) {
    NotchMetrics m;
    if (screen.topInset > 0 && screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
        // What the two strips leave free: a 1512 wide screen with strips of 656 each gives 200.
        m.width =
            screen.frame.width - screen.auxiliaryTopLeft->width - screen.auxiliaryTopRight->width;
        m.height = screen.topInset;
    }
    return m;
}

Rect panelFrameUp(const Rect& screenUp) {
    return {screenUp.midX() - kPanelWidth / 2, screenUp.maxY() - kPanelHeight, kPanelWidth,
            kPanelHeight};
}

Rect hotRectUp(const Rect& screenUp, NotchMetrics metrics, bool hovered, bool pinned) {
    // The expanded view while hovered or pinned, else the collapsed one; a toast does
    // not widen the hot area.
    const ViewSize size = notchViewSize(
        hovered || pinned ? NotchMode::expanded : NotchMode::collapsed, metrics, false);
    const double w = size.width;
    const double h = size.height;
    // A pinned panel that is not hovered gets no margin.
    const double m = hovered ? kLeaveMargin : 0;
    const double X = screenUp.midX();
    const double Y = screenUp.maxY();
    // With the top at 1000 and no notch, a hovered panel is 236 high: y is 1000 - 236 - 10 = 754
    // and the height 247, ending at 1001.
    return {X - w / 2 - m, Y - h - m, w + 2 * m, h + m + 1};
}

std::optional<Screen> homeScreen(const std::vector<Screen>& screens,
                                 const std::optional<Screen>& notchScreen) {
    if (notchScreen)
        return notchScreen;
    if (screens.empty())
        return std::nullopt;
    return screens.front();
}

}  // namespace nivlet
