#include "input/wheel_clicks.h"

#include <cmath>

namespace nivlet {

WheelClicks::Clicks WheelClicks::take(std::int32_t vertical, std::int32_t horizontal, double now) {
    if (now - scrolledAt_ > kRest)
        remainderV_ = remainderH_ = 0;
    scrolledAt_ = now;
    auto clicks = [](double& remainder, std::int32_t pixels) {
        remainder += pixels;
        const double n = std::trunc(remainder / kPixelsPerClick);
        remainder -= n * kPixelsPerClick;
        return static_cast<int>(n);
    };
    return Clicks{clicks(remainderV_, vertical), clicks(remainderH_, horizontal)};
}

}  // namespace nivlet
