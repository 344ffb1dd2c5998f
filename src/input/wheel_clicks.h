#pragma once

#include <cstdint>
#include <limits>

namespace nivlet {

// Scroll pixels as whole wheel clicks, one per kPixelsPerClick, per axis.
// What is left below a click belongs to the gesture: it adds to the next scroll, unless
// kRest seconds passed without one.
class WheelClicks {
  public:
    static constexpr double kPixelsPerClick = 50;
    static constexpr double kRest = 0.5;

    struct Clicks {
        int vertical = 0;
        int horizontal = 0;
        friend bool operator==(const Clicks&, const Clicks&) = default;
    };

    // |now| in seconds; the signs are the pixels'.
    Clicks take(std::int32_t vertical, std::int32_t horizontal, double now);

  private:
    double remainderV_ = 0, remainderH_ = 0;
    double scrolledAt_ = -std::numeric_limits<double>::infinity();
};

}  // namespace nivlet
