#pragma once

#include <optional>

#include "base/defaults.h"
#include "base/settings_keys.h"

namespace nivlet {

inline constexpr double kDefaultDoubleClickInterval = 0.5;

// The multi-click interval in seconds: the "doubleClickInterval" preference when it holds
// a usable value, else |desktop| (the desktop's own setting, in seconds, when one could
// be read), else 0.5 s. Values that are not finite and positive are passed over.
double doubleClickInterval(const Defaults& defaults, std::optional<double> desktop);

}  // namespace nivlet
