#pragma once
// This process's own clock and CPU time, for shares measured from inside.

#include <sys/resource.h>
#include <time.h>

namespace nivlet::bench {

// Seconds on the monotonic clock.
inline double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User + system time this process (every thread) has used so far, in seconds.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace nivlet::bench
