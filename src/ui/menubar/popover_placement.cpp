#include "ui/menubar/popover_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nivlet {

namespace {
constexpr double kIconGap = 4;
constexpr double kPointerGap = 12;
// Popups keep clear of the screen's edges, where there is room for it.
constexpr double kScreenMargin = 8;

double distanceTo(const Rect& r, Point p) {
    const double dx = std::max({r.minX() - p.x, 0.0, p.x - r.maxX()});
    const double dy = std::max({r.minY() - p.y, 0.0, p.y - r.maxY()});
    return std::hypot(dx, dy);
}

Rect screenFor(Point p, const std::vector<Rect>& screens) {
    // With no screens this empty rectangle at the pointer stays, and the clamps then start the
    // popover exactly at the pointer.
    Rect best{p.x, p.y, 0, 0};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Rect& s : screens) {
        if (s.contains(p))
            return s;
        const double d = distanceTo(s, p);
        if (d < bestDistance) {
            bestDistance = d;
            best = s;
        }
    }
    return best;
}

// Keeps [start, start + length) inside [lo, hi), and kScreenMargin from both ends where
// that fits; a screen too small keeps the start edge.
double clampSpan(double start, double length, double lo, double hi) {
    if (length + 2 * kScreenMargin <= hi - lo) {
        lo += kScreenMargin;
        hi -= kScreenMargin;
    }
    return std::max(lo, std::min(start, hi - length));
}
}  // namespace

Rect popoverFrame(const std::optional<Rect>& icon, Point pointer, const std::vector<Rect>& screens,
                  double width, double height) {
    const Rect screen = screenFor(pointer, screens);
    const bool onIcon = icon && icon->width > 0 && icon->height > 0;
    const double midX = onIcon ? icon->midX() : pointer.x;
    const double top = onIcon ? icon->minY() : pointer.y;
    const double bottom = onIcon ? icon->maxY() : pointer.y;
    const double gap = onIcon ? kIconGap : kPointerGap;

    double y = bottom + gap;
    if (y + height > screen.maxY())
        y = top - gap - height;  // a tray at the bottom of the screen: open upwards
    // On a screen spanning 0 to 1920, an icon centred at 1812 asks for x 1512; at 600 wide that is
    // pulled back to 1320.
    const double x = clampSpan(midX - width / 2, width, screen.minX(), screen.maxX());
    y = clampSpan(y, height, screen.minY(), screen.maxY());
    return {x, y, width, height};
}

}  // namespace nivlet
