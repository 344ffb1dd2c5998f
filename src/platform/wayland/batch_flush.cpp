/*
 * Ends a sink's batch from a single queued task and flushes the display without blocking, using a
 * timer for retries.
 */
#include "platform/wayland/batch_flush.h"

#include <cerrno>

namespace nivlet {

BatchFlush::BatchFlush(WorkQueue& queue, std::function<void()> endBatch, std::function<void()> lost)
    : queue_(queue), endBatch_(std::move(endBatch)), lost_(std::move(lost)) {}

BatchFlush::~BatchFlush() = default;

void BatchFlush::markDirty() {
    if (queued_)
        return;
    queued_ = true;
    queue_.post([this, token = std::weak_ptr<int>(alive_)] {
        if (!token.lock())
            return;
        // Cleared before endBatch_ runs, so a markDirty() made from within it queues another task.
        queued_ = false;
        endBatch_();
    });
}

void BatchFlush::send(wl_display* display) {
    if (wl_display_flush(display) >= 0)
        return;
    // EAGAIN means the socket takes no more for now; other errors count as a lost connection.
    if (errno != EAGAIN) {
        lost_();
        return;
    }
    // The socket is full: the compositor reads it soon.
    if (!retry_)
        retry_ = queue_.makeTimer([this, display] { send(display); });
    retry_->schedule(queue_.now() + kRetry, 0, kRetry);
}

}  // namespace nivlet
