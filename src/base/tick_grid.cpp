/*
 * Turns schedule arguments into a finite grid and picks the tick to run next on it.
 */
#include "base/tick_grid.h"

#include <algorithm>
#include <cmath>

namespace nivlet {

std::int64_t nextTickIndex(double first, double interval, std::int64_t index, double now) {
    const std::int64_t next = index + 1;
    const double late = now - (first + static_cast<double>(next) * interval);
    // The interval must be positive. With first 0, interval 1, index 2 and now 5.5, tick 3 is 2.5
    // late, so two are skipped and tick 5 is returned.
    if (!(late >= interval))
        return next;
    return next + static_cast<std::int64_t>(std::floor(late / interval));
}

TickGrid tickGrid(double deadline, double interval) {
    return {std::isfinite(deadline) ? deadline : (deadline > 0 ? kFarFuture : 0),
            (std::isfinite(interval) && interval > 0) ? std::max(interval, 1e-6) : 0};
}

}  // namespace nivlet
