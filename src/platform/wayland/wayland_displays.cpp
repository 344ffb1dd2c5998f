#include "platform/wayland/wayland_displays.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "platform/wayland/output_layout.h"
#include "platform/wayland/wayland_round_trip.h"

namespace nivlet {

struct WaylandDisplaySource::Connection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    std::unique_ptr<OutputLayout> layout;
    bool dirty = false;

    ~Connection() {
        layout.reset();
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

namespace {

using Connection = WaylandDisplaySource::Connection;

void onGlobal(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
              std::uint32_t version) {
    static_cast<Connection*>(data)->layout->global(registry, id, interface, version);
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t id) {
    static_cast<Connection*>(data)->layout->globalRemoved(id);
}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

std::vector<Rect> mainFirst(std::vector<Rect> rects) {
    auto origin = std::find_if(rects.begin(), rects.end(),
                               [](const Rect& r) { return r.x == 0 && r.y == 0; });
    if (origin != rects.end())
        std::rotate(rects.begin(), origin, origin + 1);
    return rects;
}

std::unique_ptr<WaylandDisplaySource> WaylandDisplaySource::open(const char* name, double timeout) {
    auto c = std::make_unique<Connection>();
    c->display = wl_display_connect(name);
    if (!c->display)
        return nullptr;
    c->layout = std::make_unique<OutputLayout>([raw = c.get()] { raw->dirty = true; });
    c->registry = wl_display_get_registry(c->display);
    wl_registry_add_listener(c->registry, &kRegistryListener, c.get());
    // The globals, then each output's description, then xdg-output's for outputs bound
    // before its manager.
    for (int i = 0; i < 3; ++i)
        if (!roundTrip(c->display, timeout))
            return nullptr;
    if (c->layout->outputs().empty())
        return nullptr;
    std::unique_ptr<WaylandDisplaySource> source(new WaylandDisplaySource(std::move(c)));
    source->refresh();
    return source;
}

WaylandDisplaySource::WaylandDisplaySource(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

WaylandDisplaySource::~WaylandDisplaySource() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        watcher_.join();
    }
    if (wake_ >= 0)
        ::close(wake_);
}

void WaylandDisplaySource::refresh() {
    std::vector<Rect> rects;
    for (const auto& o : connection_->layout->outputs()) rects.push_back(o.bounds);
    std::lock_guard<std::mutex> hold(lock_);
    rects_ = mainFirst(std::move(rects));
}

std::vector<Rect> WaylandDisplaySource::activeDisplays() {
    std::lock_guard<std::mutex> hold(lock_);
    return rects_;
}

Rect WaylandDisplaySource::mainDisplay() {
    std::lock_guard<std::mutex> hold(lock_);
    return rects_.empty() ? Rect{} : rects_.front();
}

void WaylandDisplaySource::watch(std::function<void()> changed) {
    if (watcher_.joinable())
        return;
    changed_ = std::move(changed);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
        return;
    watcher_ = std::thread([this] { run(); });
}

void WaylandDisplaySource::run() {
    wl_display* d = connection_->display;
    const int fd = wl_display_get_fd(d);
    // Ends when woken, or when the compositor goes away.
    for (;;) {
        while (wl_display_prepare_read(d) != 0)
            if (wl_display_dispatch_pending(d) < 0)
                return;
        wl_display_flush(d);
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) {
            wl_display_cancel_read(d);
            continue;
        }
        if (n < 0 || (fds[1].revents & POLLIN)) {
            wl_display_cancel_read(d);
            return;
        }
        if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0)
            return;
        if (connection_->dirty) {
            connection_->dirty = false;
            refresh();
            if (changed_)
                changed_();
        }
    }
}

}  // namespace nivlet
