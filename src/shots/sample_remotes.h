#pragma once

#include <cstdint>

#include "live/device_info.h"

namespace nivlet {

// The remotes the pictures and view tests show: Ana's watch and her iPhone, with
// |battery| percent (-1: not reported).
DeviceInfo sampleWatch(std::int64_t battery);
DeviceInfo samplePhone(std::int64_t battery);

}  // namespace nivlet
