// What waking costs: bare loops to judge the agent's idle CPU against, and a sampler of a
// process's CPU over a span known only afterwards.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "harness/pacing.h"
#include "harness/process.h"

namespace nivlet::bench {

// The CPU time of a thread that waits for |rate| deadlines a second with |wait|, over
// |seconds|, as a share of one core.
std::optional<double> loopCpuPercent(int rate, double seconds,
                                     const std::function<void(const Pacer&, int)>& wait);

// What waking |rate| times a second costs on this machine by itself: a thread that does
// nothing but clock_nanosleep to absolute deadlines.
std::optional<double> sleepLoopCpuPercent(int rate, double seconds);

// The same for the cheapest sleep that can also wake for a socket, which a loop that
// serves one cannot do without: an epoll set holding a UDP socket on 127.0.0.1 that
// nothing sends to, slept on with epoll_pwait2 up to the same deadlines.
std::optional<double> socketLoopCpuPercent(int rate, double seconds);

// Samples a process's CPU time every 20 ms on its own thread, so that the share over a
// span known only afterwards (first to last datagram of a stream) can be read off.
class CpuSampler {
  public:
    CpuSampler(pid_t pid, pid_t except) {
        thread_ = std::thread([this, pid, except] {
            while (!stopping_) {
                if (auto c = processCpuNs(pid, except)) {
                    std::lock_guard lock(mu_);
                    samples_.push_back({monotonicNs(), *c});
                }
                sleepSeconds(0.02);
            }
        });
    }
    ~CpuSampler() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Percent of a core between the last sample at or before |from| and the first at or
    // after |to|.
    std::optional<double> percentBetween(std::int64_t from, std::int64_t to) {
        std::lock_guard lock(mu_);
        const Sample* a = nullptr;
        const Sample* b = nullptr;
        for (const auto& s : samples_) {
            if (s.t <= from)
                a = &s;
            if (s.t >= to && !b)
                b = &s;
        }
        if (!a && !samples_.empty())
            a = &samples_.front();
        if (!b && !samples_.empty())
            b = &samples_.back();
        if (!a || !b || b->t <= a->t)
            return std::nullopt;
        return 100.0 * static_cast<double>(b->cpu - a->cpu) / static_cast<double>(b->t - a->t);
    }

  private:
    struct Sample {
        std::int64_t t;
        std::int64_t cpu;
    };
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<Sample> samples_;
};

}  // namespace nivlet::bench
