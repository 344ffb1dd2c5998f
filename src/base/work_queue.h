#pragma once

#include <functional>
#include <memory>

namespace nivlet {

using Task = std::function<void()>;

// A repeating or one-shot timer on a serial queue. Destroying it cancels it.
class Timer {
  public:
    virtual ~Timer() = default;
    // First fire at the absolute queue time |deadline|, then every |interval| seconds
    // (0 = once). Later deadlines follow from the previous deadline, not from the time
    // the handler ran, so a 1/240 s timer does not drift. |leeway| is a hint.
    virtual void schedule(double deadline, double interval, double leeway) = 0;
    virtual void cancel() = 0;
};

// Watches a file descriptor for readability while it lives.
class FdWatch {
  public:
    virtual ~FdWatch() = default;
};

// A serial queue: tasks, timer handlers and fd handlers never run concurrently.
class WorkQueue {
  public:
    virtual ~WorkQueue() = default;

    virtual void post(Task task) = 0;
    // The queue's clock, in seconds (monotonic).
    virtual double now() const = 0;
    // A timer whose handler runs on this queue; not scheduled until schedule().
    virtual std::unique_ptr<Timer> makeTimer(Task handler) = 0;
    // Calls |onReadable| on this queue each time |fd| has data, until the watch is destroyed.
    virtual std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) = 0;
    // True when the caller runs on this queue.
    virtual bool isCurrent() const = 0;
};

// Debug-build check that queue-bound code runs on its queue.
#ifdef NDEBUG
#define NIVLET_ASSERT_ON(queue) ((void)0)
#else
void assertOnQueueFailed(const char* file, int line);
#define NIVLET_ASSERT_ON(queue) \
    ((queue).isCurrent() ? (void)0 : ::nivlet::assertOnQueueFailed(__FILE__, __LINE__))
#endif

}  // namespace nivlet
