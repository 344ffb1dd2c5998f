#pragma once

#include <cstdint>

namespace nivlet {

// The tick that follows tick |index| of the grid first + n × interval when the previous
// handler returns at |now|: normally index + 1. A tick late by less than one interval still
// runs at once; ticks missed beyond that are skipped, so a stall costs one catch-up tick,
// never a burst, and the grid holds.
std::int64_t nextTickIndex(double first, double interval, std::int64_t index, double now);

}  // namespace nivlet
