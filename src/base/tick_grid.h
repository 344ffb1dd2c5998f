#pragma once

#include <cstdint>

namespace nivlet {

// The tick that follows tick |index| of the grid first + n × interval when the previous
// handler returns at |now|: normally index + 1. A tick late by less than one interval still
// runs at once; ticks missed beyond that are skipped, so a stall costs one catch-up tick,
// never a burst, and the grid holds.
std::int64_t nextTickIndex(double first, double interval, std::int64_t index, double now);

// Deadlines beyond this are "never soon"; it keeps conversions to nanoseconds defined.
inline constexpr double kFarFuture = 1e9;

// What a timer's schedule(deadline, interval) keeps: an infinite deadline is "never soon"
// (or "at once" when negative), NaN is "at once"; an interval that is not a positive number
// means "once", and one below a microsecond (a spin) is raised to it, which also bounds
// tick indices.
struct TickGrid {
    double first = 0;
    double interval = 0;  // 0: once
    bool operator==(const TickGrid&) const = default;
};
TickGrid tickGrid(double deadline, double interval);

}  // namespace nivlet
