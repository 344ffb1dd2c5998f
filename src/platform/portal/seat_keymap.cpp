#include "platform/portal/seat_keymap.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace nivlet {

struct SeatKeymap::State {
    WorkQueue* queue = nullptr;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    std::unique_ptr<FdWatch> watch;
    std::string keymap;
    std::uint32_t group = 0;
    std::optional<LayoutKeysyms> layout;
    bool stale = false;

    ~State() {
        watch.reset();
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    // Reads and handles what is waiting on the socket, without blocking.
    void dispatch() {
        if (!display)
            return;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0)
                return;
        }
        wl_display_flush(display);
        wl_display_read_events(display);  // returns at once when nothing is there
        wl_display_dispatch_pending(display);
    }
};

namespace {

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* s = static_cast<SeatKeymap::State*>(data);
    if (s->seat || std::strcmp(interface, wl_seat_interface.name) != 0)
        return;
    // Version 4 has every keyboard event we hear (repeat_info included).
    s->seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 4)));
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

void onKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* s = static_cast<SeatKeymap::State*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            // The text ends with a NUL of its own.
            const char* text = static_cast<const char*>(p);
            s->keymap.assign(text, strnlen(text, size));
            ::munmap(p, size);
            s->stale = true;
        }
    }
    ::close(fd);
}
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t, std::uint32_t group) {
    auto* s = static_cast<SeatKeymap::State*>(data);
    if (group != s->group) {
        s->group = group;
        s->stale = true;
    }
}
void onRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboard = {onKeymap, onEnter, onLeave, onKey, onModifiers, onRepeat};

void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* s = static_cast<SeatKeymap::State*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
        s->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s->keyboard, &kKeyboard, s);
    }
}
void onName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat = {onCapabilities, onName};

}  // namespace

std::unique_ptr<SeatKeymap> SeatKeymap::connect(WorkQueue& queue) {
    NIVLET_ASSERT_ON(queue);
    auto state = std::make_unique<State>();
    state->queue = &queue;
    state->display = wl_display_connect(nullptr);
    if (!state->display)
        return nullptr;
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &kRegistry, state.get());
    wl_display_roundtrip(state->display);
    if (!state->seat)
        return nullptr;
    wl_seat_add_listener(state->seat, &kSeat, state.get());
    wl_display_roundtrip(state->display);  // capabilities, and a keymap when there is a keyboard
    State* raw = state.get();
    state->watch =
        queue.watchReadable(wl_display_get_fd(state->display), [raw] { raw->dispatch(); });
    return std::unique_ptr<SeatKeymap>(new SeatKeymap(std::move(state)));
}

SeatKeymap::SeatKeymap(std::unique_ptr<State> state) : state_(std::move(state)) {}

SeatKeymap::~SeatKeymap() = default;

const LayoutKeysyms* SeatKeymap::layout() {
    state_->dispatch();
    if (state_->stale) {
        state_->stale = false;
        state_->layout = LayoutKeysyms::fromKeymap(state_->keymap, state_->group);
    }
    return state_->layout ? &*state_->layout : nullptr;
}

}  // namespace nivlet
