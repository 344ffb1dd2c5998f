#include "input/displays.h"

#include <algorithm>
#include <cmath>

namespace nivlet {

std::vector<Rect> Displays::displayRects() {
    std::lock_guard guard(lock_);
    if (!cache_) {
        auto rects = source_.activeDisplays();
        main_ = source_.mainDisplay();
        if (rects.empty()) rects.push_back(*main_);
        cache_ = std::move(rects);
    }
    return *cache_;
}

Rect Displays::mainDisplay() {
    {
        std::lock_guard guard(lock_);
        if (cache_ && main_) return *main_;
    }
    displayRects();
    std::lock_guard guard(lock_);
    return main_.value_or(Rect{});
}

void Displays::invalidate() {
    std::lock_guard guard(lock_);
    cache_.reset();
    main_.reset();
}

Rect Displays::displayFor(Point p) {
    const auto rects = displayRects();
    if (rects.empty()) return mainDisplay();
    for (const auto& r : rects)
        if (r.contains(p)) return r;
    const Rect* best = nullptr;
    double bestDistance = 0;
    for (const auto& r : rects) {
        const double dx = std::max({r.minX() - p.x, 0.0, p.x - (r.maxX() - 1)});
        const double dy = std::max({r.minY() - p.y, 0.0, p.y - (r.maxY() - 1)});
        const double d = std::hypot(dx, dy);
        if (!best || d < bestDistance) {
            best = &r;
            bestDistance = d;
        }
    }
    return *best;
}

Point clampTo(const Rect& r, Point p) {
    return {std::min(r.maxX() - 1, std::max(r.minX(), p.x)), std::min(r.maxY() - 1, std::max(r.minY(), p.y))};
}

}  // namespace nivlet
