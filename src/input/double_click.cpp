/*
 * Picks the double-click interval from the first source that holds a usable value.
 */
#include "input/double_click.h"

#include <cmath>

namespace nivlet {

namespace {

// The presence test comes first, so an empty optional is never dereferenced.
bool usable(std::optional<double> seconds) {
    return seconds && std::isfinite(*seconds) && *seconds > 0;
}

}  // namespace

double doubleClickInterval(const Defaults& defaults, std::optional<double> desktop) {
    if (const auto stored = defaults.doubleValue(kDoubleClickIntervalKey); usable(stored))
        return *stored;
    if (usable(desktop))
        return *desktop;
    return kDefaultDoubleClickInterval;
}

}  // namespace nivlet
