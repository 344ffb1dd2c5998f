/*
 * Forwards to one shared AsioLoop, whose tasks and timer handlers run on the thread inside run().
 * Delays and repeats become absolute deadlines on the loop's clock, and waiting for a signal is an
 * ordinary run that a handler stops.
 */
#include "base/asio_main_queue.h"

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <memory>

namespace nivlet {

AsioMainQueue::AsioMainQueue() : loop_(AsioLoop::create()) {}

AsioMainQueue::~AsioMainQueue() {
    // Timer handles can keep the loop alive after this object, so queued tasks are dropped here,
    // not left to the loop's destructor.
    loop_->close();
}

void AsioMainQueue::post(Task task) {
    loop_->post(std::move(task));
}

double AsioMainQueue::now() const {
    return AsioLoop::now();
}

std::unique_ptr<Cancelable> AsioMainQueue::postDelayed(double delay, Task task) {
    auto timer = loop_->makeTimer(std::move(task));
    timer->schedule(now() + delay, 0, 0);
    return timer;
}

std::unique_ptr<Cancelable> AsioMainQueue::repeat(double interval, Task task) {
    auto timer = loop_->makeTimer(std::move(task));
    // The first tick comes one interval from now: at 100 with interval 5, ticks fall at 105, 110,
    // 115.
    timer->schedule(now() + interval, interval, 0);
    return timer;
}

void AsioMainQueue::run() {
    loop_->run();
}

std::optional<int> AsioMainQueue::runUntilSignal(std::initializer_list<int> signals) {
    asio::signal_set set(loop_->context());
    for (int s : signals) {
        asio::error_code ec;
        // A signal that cannot be added is skipped; the others still end the run.
        set.add(s, ec);
    }
    // Shared: the cancelled wait completes on a later turn of the loop, after this returns.
    auto caught = std::make_shared<std::optional<int>>();
    // Weak, because the loop's own io_context stores this handler and a shared pointer would form
    // a cycle.
    std::weak_ptr<AsioLoop> loop = loop_;
    set.async_wait([loop, caught](const asio::error_code& ec, int signal) {
        if (ec)
            return;
        *caught = signal;
        if (auto l = loop.lock())
            l->stop();
    });
    loop_->run();
    asio::error_code ec;
    set.cancel(ec);
    set.clear(ec);
    return *caught;
}

void AsioMainQueue::stop() {
    loop_->stop();
}

}  // namespace nivlet
