#pragma once

#include <initializer_list>
#include <memory>
#include <optional>

#include "base/asio_loop.h"
#include "base/main_queue.h"

namespace nivlet {

// The headless process's MainQueue: an asio loop run by the thread that calls run().
// post() and stop() are thread-safe; tasks, delayed tasks and repeats run inside run().
// Handles may be cancelled or destroyed from any thread (see AsioLoop). Repeats keep to
// their grid like the work queue's timers.
class AsioMainQueue final : public MainQueue {
  public:
    AsioMainQueue();
    ~AsioMainQueue() override;
    AsioMainQueue(const AsioMainQueue&) = delete;
    AsioMainQueue& operator=(const AsioMainQueue&) = delete;

    void post(Task task) override;
    double now() const override;
    std::unique_ptr<Cancelable> postDelayed(double delay, Task task) override;
    std::unique_ptr<Cancelable> repeat(double interval, Task task) override;

    // Runs the loop on the calling thread until stop(). A stop() that comes first makes
    // the next run() return at once.
    void run();
    // Like run(), and also returns when one of |signals| arrives; gives that signal, or
    // nothing when stop() ended the run. The signals are caught only during the call.
    std::optional<int> runUntilSignal(std::initializer_list<int> signals);
    void stop();

    // True on the thread that is inside run().
    bool isCurrent() const { return loop_->isRunningHere(); }
    asio::io_context& context() { return loop_->context(); }

  private:
    std::shared_ptr<AsioLoop> loop_;
};

}  // namespace nivlet
