#include "platform/bluez/bus_pump.h"

#include <poll.h>

#include <sdbus-c++/Error.h>

#include <algorithm>

namespace nivlet {

namespace {

// Messages handled per pump before the queue gets a turn for other work.
constexpr int kBatch = 64;
// sd-bus wants to write but the socket is full: look again this soon.
constexpr double kWriteRetry = 0.005;

}  // namespace

struct BusPump::Shared {
    BusPump* self = nullptr;
    bool posted = false;
};

BusPump::BusPump(WorkQueue& queue, sdbus::IConnection& connection, std::function<void()> onError)
    : queue_(queue),
      connection_(connection),
      onError_(std::move(onError)),
      shared_(std::make_shared<Shared>()) {
    shared_->self = this;
    std::weak_ptr<Shared> weak = shared_;
    timer_ = queue_.makeTimer([weak] {
        if (auto s = weak.lock(); s && s->self)
            s->self->pump();
    });
    rearm();
}

BusPump::~BusPump() {
    shared_->self = nullptr;
    watch_.reset();
    timer_.reset();
}

void BusPump::schedule() {
    if (shared_->posted)
        return;
    shared_->posted = true;
    std::weak_ptr<Shared> weak = shared_;
    queue_.post([weak] {
        if (auto s = weak.lock(); s && s->self)
            s->self->pump();
    });
}

void BusPump::pump() {
    NIVLET_ASSERT_ON(queue_);
    if (pumping_)
        return;
    pumping_ = true;
    shared_->posted = false;
    bool more = false;
    bool failed = false;
    try {
        int handled = 0;
        while (handled < kBatch && connection_.processPendingRequest()) ++handled;
        more = handled == kBatch;
    } catch (const sdbus::Error&) {
        failed = true;
    }
    pumping_ = false;
    if (afterPump_)
        afterPump_();
    if (failed) {
        // The connection is gone: stop watching it rather than spin on a dead socket.
        watch_.reset();
        watchedFd_ = -1;
        timer_->cancel();
        if (onError_)
            onError_();
        return;
    }
    rearm();
    if (more)
        schedule();
}

void BusPump::rearm() {
    sdbus::IConnection::PollData poll{};
    try {
        poll = connection_.getEventLoopPollData();
    } catch (const sdbus::Error&) {
        return;
    }
    if (poll.fd != watchedFd_) {
        std::weak_ptr<Shared> weak = shared_;
        watch_ = queue_.watchReadable(poll.fd, [weak] {
            if (auto s = weak.lock(); s && s->self)
                s->self->pump();
        });
        watchedFd_ = poll.fd;
    }
    // There is no writable watch on the queue; a full socket is rare, so poll for it.
    const bool wantsWrite = (poll.events & POLLOUT) != 0;
    const auto relative = poll.getRelativeTimeout();
    if (!relative && !wantsWrite) {
        timer_->cancel();
        return;
    }
    double delay = relative ? static_cast<double>(relative->count()) / 1e6 : kWriteRetry;
    if (wantsWrite)
        delay = std::min(delay, kWriteRetry);
    if (delay <= 0) {
        timer_->cancel();
        schedule();
        return;
    }
    timer_->schedule(queue_.now() + delay, 0, 0);
}

}  // namespace nivlet
