#include "input/displays.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nivlet {

const std::vector<Rect>& Displays::cachedLocked() {
    if (!cache_) {
        auto rects = source_.activeDisplays();
        main_ = source_.mainDisplay();
        if (rects.empty())
            rects.push_back(*main_);
        cache_ = std::move(rects);
    }
    return *cache_;
}

std::vector<Rect> Displays::displayRects() {
    std::lock_guard guard(lock_);
    return cachedLocked();
}

Rect Displays::mainDisplay() {
    std::lock_guard guard(lock_);
    // Called for its side effect: main_ is filled and cleared together with cache_.
    cachedLocked();
    return *main_;
}

void Displays::invalidate() {
    std::lock_guard guard(lock_);
    cache_.reset();
    main_.reset();
}

Rect Displays::displayFor(Point p) {
    // Scanned under the lock rather than copied: this runs several times per frame.
    std::lock_guard guard(lock_);
    const auto& rects = cachedLocked();
    for (const auto& r : rects)
        if (r.contains(p))
            return r;
    const Rect* best = &rects.front();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& r : rects) {
        const double dx = std::max({r.minX() - p.x, 0.0, p.x - (r.maxX() - 1)});
        const double dy = std::max({r.minY() - p.y, 0.0, p.y - (r.maxY() - 1)});
        const double d = std::hypot(dx, dy);
        // Only a strictly nearer display replaces the earlier one.
        if (d < bestDistance) {
            best = &r;
            bestDistance = d;
        }
    }
    return *best;
}

Point clampTo(const Rect& r, Point p) {
    return {std::min(r.maxX() - 1, std::max(r.minX(), p.x)),
            std::min(r.maxY() - 1, std::max(r.minY(), p.y))};
}

}  // namespace nivlet
