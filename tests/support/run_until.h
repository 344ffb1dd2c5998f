#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>

#include "base/manual_queue.h"

namespace nivlet {

// Runs |queues| (and every connection they pump) until |done| holds, waiting on their
// watched descriptors between rounds; false when |seconds| of real time pass first.
inline bool runQueuesUntil(std::initializer_list<ManualQueue*> queues,
                           const std::function<bool()>& done, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        for (int settle = 0; settle < 3; ++settle) {
            for (ManualQueue* q : queues) q->runUntilIdle();
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        for (ManualQueue* q : queues) q->waitForReadable(0.01);
    }
}

}  // namespace nivlet
