#include "ui/notch/notch_geometry.h"

#include <algorithm>

namespace nivlet {

namespace {
// The expanded and collapsed view sizes; the view draws the same numbers.
constexpr double kExpandedMinWidth = 600;
constexpr double kExpandedExtraWidth = 340;
constexpr double kExpandedExtraHeight = 212;
constexpr double kCollapsedExtraWidth = 38;
constexpr double kCollapsedWidthWithoutNotch = 68;
constexpr double kLeaveMargin = 10;
}  // namespace

NotchMetrics metricsOf(const Screen& screen) {
    NotchMetrics m;
    if (screen.topInset > 0 && screen.auxiliaryTopLeft && screen.auxiliaryTopRight) {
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
    const double W = metrics.width;
    const double H = metrics.height;
    double w = 0;
    double h = 0;
    if (hovered || pinned) {
        w = std::max(kExpandedMinWidth, W + kExpandedExtraWidth);
        h = H + kExpandedExtraHeight;
    } else {
        w = W > 0 ? W + kCollapsedExtraWidth : kCollapsedWidthWithoutNotch;
        h = H;
    }
    // A pinned panel that is not hovered gets no margin.
    const double m = hovered ? kLeaveMargin : 0;
    const double X = screenUp.midX();
    const double Y = screenUp.maxY();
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
