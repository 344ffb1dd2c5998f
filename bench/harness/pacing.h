#pragma once
// Paces a stream of steps on absolute deadlines. The sender's clock drifts by one frame-loop
// tick (1/240 s) over the whole stream, as a phone's clock does against the agent's: the
// steps then meet the 240 Hz loop at every phase, not at one lucky or unlucky offset.

#include <errno.h>
#include <time.h>

#include <cstdint>

namespace nivlet::bench {

class Pacer {
  public:
    Pacer(int rate, int count) : interval_(1'000'000'000LL / rate), count_(count > 0 ? count : 1) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        start_ = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    }

    // When step |i| (0-based) is due, CLOCK_MONOTONIC in ns.
    std::int64_t dueNs(int i) const {
        constexpr std::int64_t kTickNs = 1'000'000'000LL / 240;
        return start_ + (i + 1) * interval_ + static_cast<std::int64_t>(i) * kTickNs / count_;
    }

    // Sleeps until step |i| is due.
    void waitFor(int i) const {
        const std::int64_t due = dueNs(i);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(due / 1'000'000'000LL);
        ts.tv_nsec = static_cast<long>(due % 1'000'000'000LL);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }

  private:
    std::int64_t interval_;
    std::int64_t count_;
    std::int64_t start_ = 0;
};

}  // namespace nivlet::bench
