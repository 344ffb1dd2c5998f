/*
 * Sends a sync request and dispatches events until its callback sets a flag, the deadline passes
 * or the connection fails.
 */
#include "platform/wayland/wayland_round_trip.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>

namespace nivlet {

namespace {

void markDone(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}
const wl_callback_listener kDoneListener{markDone};

}  // namespace

bool roundTrip(wl_display* display, double timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    if (!callback)
        return false;
    wl_callback_add_listener(callback, &kDoneListener, &done);
    const int fd = wl_display_get_fd(display);
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (done)
            break;
        if (wl_display_prepare_read(display) != 0)
            continue;  // events queued meanwhile: dispatch them first
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            // A successful prepare_read has to be paired with a read or a cancel, so the exits
            // before the read cancel it.
            wl_display_cancel_read(display);
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Whole milliseconds are compared: 0.4 ms left counts as 0 and gives up.
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n <= 0) {
            wl_display_cancel_read(display);
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    // After a timeout the callback may still be pending with a pointer to the local flag;
    // destroying it keeps a late answer from writing there.
    wl_callback_destroy(callback);
    return done;
}

}  // namespace nivlet
