#pragma once

#include <optional>

namespace nivlet {

// The 1-euro low-pass filter (Casiez et al.): steady when slow, quick when fast.
struct OneEuroFilter {
    double minCutoff = 0.8;
    double beta = 0.01;
    double derivativeCutoff = 1.0;
    std::optional<double> value;
    double velocity = 0;

    friend bool operator==(const OneEuroFilter&, const OneEuroFilter&) = default;

    // Filters |x| after |dt| seconds; the first value passes through.
    double step(double x, double dt);
    void reset() {
        value.reset();
        velocity = 0;
    }
};

}  // namespace nivlet
