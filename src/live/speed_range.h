#pragma once

#include "base/defaults.h"

namespace nivlet {

// The pointer speeds the settings offer, in tenths.
inline constexpr double kMinSpeed = 0.5;
inline constexpr double kMaxSpeed = 2.0;
inline constexpr double kDefaultSpeed = 1.0;

// The stored "speed" as the pointer may use it: within kMinSpeed..kMaxSpeed, and
// kDefaultSpeed when it is missing, not a number, not finite or not above zero.
double storedSpeed(const Defaults& defaults);

}  // namespace nivlet
