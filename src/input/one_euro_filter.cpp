/*
 * Smooths a value with a cutoff that rises with its filtered speed.
 */
#include "input/one_euro_filter.h"

#include <cmath>
#include <numbers>

namespace nivlet {

namespace {
// At cutoff 1 and dt 1/240 this gives about 0.026.
double smoothingFactor(double cutoff, double dt) {
    return 1.0 / (1.0 + 1.0 / (2 * std::numbers::pi * cutoff * dt));
}
}  // namespace

double OneEuroFilter::step(double x, double dt) {
    // Without a positive dt, x replaces the value unfiltered.
    if (value && dt > 0) {
        const double e = x - *value;
        velocity += smoothingFactor(derivativeCutoff, dt) * (e / dt - velocity);
        const double cutoff = minCutoff + beta * std::fabs(velocity);
        x = *value + smoothingFactor(cutoff, dt) * e;
    }
    value = x;
    return x;
}

}  // namespace nivlet
