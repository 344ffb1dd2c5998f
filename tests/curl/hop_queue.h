#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <mutex>

#include "base/manual_queue.h"

namespace nivlet {

// The main queue for tests whose completions come from a real worker thread: posts from
// any thread wait in a locked list until the test runs them; timers stay on the manual
// clock.
class HopQueue final : public MainQueue {
  public:
    explicit HopQueue(ManualQueue& manual) : manual_(manual), fd_(::eventfd(0, EFD_CLOEXEC)) {}
    ~HopQueue() override { ::close(fd_); }

    void post(Task task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        (void)!::write(fd_, &one, sizeof one);
    }
    double now() const override { return manual_.now(); }
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override {
        return manual_.postDelayed(delay, std::move(task));
    }
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override {
        return manual_.repeat(interval, std::move(task));
    }

    // Waits at most |seconds| for at least one post, then runs everything posted.
    bool runPosted(double seconds) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
            return false;
        std::uint64_t n;
        (void)!::read(fd_, &n, sizeof n);
        std::deque<Task> tasks;
        {
            std::lock_guard lock(mutex_);
            tasks.swap(tasks_);
        }
        for (auto& t : tasks) t();
        return true;
    }

  private:
    ManualQueue& manual_;
    int fd_;
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace nivlet
