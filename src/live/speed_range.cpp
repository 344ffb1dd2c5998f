#include "live/speed_range.h"

#include <algorithm>
#include <cmath>

#include "base/settings_keys.h"

namespace nivlet {

double storedSpeed(const Defaults& defaults) {
    // The file is the user's to edit: 1e308 would aim at infinity and 1e-308 at NaN.
    const double stored = defaults.doubleValue(kSpeedKey).value_or(0);
    if (!std::isfinite(stored) || stored <= 0)
        return kDefaultSpeed;
    return std::clamp(stored, kMinSpeed, kMaxSpeed);
}

}  // namespace nivlet
