#pragma once

#include <wayland-client.h>

#include <functional>
#include <memory>

#include "base/work_queue.h"

namespace nivlet {

// A Wayland sink's requests go out once per batch: the first of a batch queues one task
// that ends it, and a flush the socket cannot take now is tried again a moment later,
// never waiting for the compositor. On the sink's queue; tasks and retries end with it.
class BatchFlush {
  public:
    // |endBatch| runs in the queued task; |lost| when the connection fails.
    BatchFlush(WorkQueue& queue, std::function<void()> endBatch, std::function<void()> lost);
    ~BatchFlush();
    BatchFlush(const BatchFlush&) = delete;
    BatchFlush& operator=(const BatchFlush&) = delete;

    // Queues the end of this batch, once.
    void markDirty();
    // Sends what libwayland holds for |display|.
    void send(wl_display* display);

    static constexpr double kRetry = 0.002;

  private:
    WorkQueue& queue_;
    std::function<void()> endBatch_;
    std::function<void()> lost_;
    bool queued_ = false;
    std::unique_ptr<Timer> retry_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace nivlet
