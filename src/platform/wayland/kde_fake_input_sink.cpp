/*
 * Turns the sink's calls into requests on a Wayland connection of its own. The post methods have
 * FakeInputEvents translate a call, then send writes the requests into libwayland's buffer and
 * marks the batch; flush ends the batch, reports what is still held and passes the display to
 * BatchFlush. In the other direction, the queue's watch runs dispatch, whose listeners keep the
 * keymap and the lock states that text needs. open has to finish its round trips before any input
 * is sent, and once the connection is lost nothing more is written.
 */
#include "platform/wayland/kde_fake_input_sink.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "platform/wayland/batch_flush.h"
#include "platform/wayland/fake_input_events.h"
#include "platform/wayland/held_news.h"
#include "platform/wayland/keymap_text.h"
#include "platform/wayland/wayland_round_trip.h"

namespace nivlet {

namespace {

// keyboard_key arrives in version 4 (absolute motion in 3): an older one would end the
// connection at the first key.
constexpr std::uint32_t kKeysVersion = 4;

}  // namespace

// The state that the Wayland listeners, the batch callbacks and the sink share. Listeners,
// callbacks and the watch keep its raw address, so it lives on the heap and must not move.
struct KdeFakeInputSink::Impl {
    Impl(WorkQueue& q, CommandKey command, Point start)
        : queue(q),
          events(command, start),
          batch(
              q, [this] { flush(); }, [this] { connectionLost(); }) {}

    WorkQueue& queue;
    wl_display* dpy = nullptr;
    wl_registry* registry = nullptr;
    org_kde_kwin_fake_input* fake = nullptr;
    // The version bound, not the one advertised: 6 becomes 4, while 3 stays 3 and makes open give
    // up.
    std::uint32_t fakeVersion = 0;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    org_kde_kwin_keystate* keystate = nullptr;
    // Empty until a keymap event brings one; text then finds every character lacking.
    std::optional<KeymapText> keymap;
    KeyLocks locks;
    // Tells locks that are off from locks that were never reported, which look the same in the
    // field above.
    bool locksKnown = false;
    FakeInputEvents events;
    std::unique_ptr<FdWatch> watch;
    BatchFlush batch;
    // Once true it stays true; dispatch, write and flush then return at once.
    bool lost = false;
    // Shared with the caller, who can still read false from it when this object is gone.
    std::shared_ptr<std::atomic<bool>> delivering;
    HeldNews held;
    LayoutQuery layoutQuery;

    // The watch goes first, so that dispatch cannot run on a connection being taken down. The
    // proxies follow, and the display they belong to comes after them.
    ~Impl() {
        watch.reset();
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        // Frees the proxy on our side only; no request goes out for it.
        if (keystate)
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keystate));
        if (seat)
            wl_seat_destroy(seat);
        if (fake)
            org_kde_kwin_fake_input_destroy(fake);
        if (registry)
            wl_registry_destroy(registry);
        if (dpy)
            wl_display_disconnect(dpy);
        if (delivering)
            delivering->store(false);
    }

    // --- what the compositor tells ---

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view i(interface);
        if (i == org_kde_kwin_fake_input_interface.name && !self->fake) {
            self->fakeVersion = std::min(version, kKeysVersion);
            // Asking for more than the advertised version is a protocol error that ends the
            // connection, hence the smaller of the two.
            self->fake = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
                registry, name, &org_kde_kwin_fake_input_interface, self->fakeVersion));
        } else if (i == wl_seat_interface.name && !self->seat) {
            self->seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(self->seat, &kSeatListener, self);
        } else if (i == org_kde_kwin_keystate_interface.name && !self->keystate) {
            self->keystate = static_cast<org_kde_kwin_keystate*>(
                wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
            org_kde_kwin_keystate_add_listener(self->keystate, &kKeystateListener, self);
            org_kde_kwin_keystate_fetchStates(self->keystate);
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{global, globalRemove};

    static void capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* self = static_cast<Impl*>(data);
        // Capabilities are announced again whenever they change; the check keeps the first
        // keyboard instead of asking for another each time.
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keyboard) {
            self->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(self->keyboard, &kKeyboardListener, self);
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeatListener{capabilities, seatName};

    static void keymapEvent(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                            std::uint32_t size) {
        auto* self = static_cast<Impl*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                // A keymap that does not compile leaves us with none: no text, rather
                // than text through a stale layout.
                self->keymap =
                    KeymapText::fromText(std::string_view(static_cast<const char*>(map), size));
                // The text is compiled into a keymap of its own by now, so nothing points into the
                // mapping any more.
                munmap(map, size);
            }
        }
        // The descriptor is ours once the event arrives, so it is closed whether or not the keymap
        // was usable; otherwise each layout change would leak one.
        close(fd);
    }
    // These empty handlers have to stay: libwayland aborts the process when an event arrives whose
    // listener entry is null.
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t, std::uint32_t) {}
    static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
    static constexpr wl_keyboard_listener kKeyboardListener{keymapEvent, enter,     leave,
                                                            key,         modifiers, repeatInfo};

    static void stateChanged(void* data, org_kde_kwin_keystate*, std::uint32_t key,
                             std::uint32_t state) {
        auto* self = static_cast<Impl*>(data);
        // A latched lock counts as on too.
        const bool on = state != ORG_KDE_KWIN_KEYSTATE_STATE_UNLOCKED;
        if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK)
            self->locks.caps = on;
        else if (key == ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK)
            self->locks.num = on;
        self->locksKnown = true;
    }
    static constexpr org_kde_kwin_keystate_listener kKeystateListener{stateChanged};

    // Reads what the compositor sent, without waiting.
    void dispatch() {
        if (lost)
            return;
        // A non-zero result means events are already queued, and dispatch_pending below handles
        // those without reading. After a zero, read_events must follow, since a prepared read that
        // is neither done nor cancelled blocks other readers.
        if (wl_display_prepare_read(dpy) == 0) {
            if (wl_display_read_events(dpy) < 0) {
                connectionLost();
                return;
            }
        }
        if (wl_display_dispatch_pending(dpy) < 0)
            connectionLost();
    }

    // Can be reached from dispatch and from the batch, so the check makes the message appear once.
    // The watch is dropped because a closed socket stays readable and would go on waking the
    // queue. The proxies stay until the destructor, as other calls may still come.
    void connectionLost() {
        if (lost)
            return;
        lost = true;
        watch.reset();
        if (delivering)
            delivering->store(false);
        std::fprintf(stderr,
                     "The compositor closed the fake input connection: input from the "
                     "remotes does not reach it any more.\n");
    }

    // --- sending ---

    // Sends |requests| and makes sure the batch gets its end.
    void send(const FakeRequests& requests) {
        // flush and the sink's destructor call write directly, since they end a batch and must not
        // mark a new one.
        write(requests);
        if (!requests.empty())
            batch.markDirty();
    }

    void write(const FakeRequests& requests) {
        if (lost)
            return;
        // Comes before the first request is written, so that the listener already knows of a press
        // if this process dies right after the compositor got it.
        tellBeforePresses(requests);
        for (const auto& r : requests) {
            if (const auto* m = std::get_if<FakeMotion>(&r)) {
                // Wayland's fixed-point numbers count 256ths: x = 100 travels as 25600, and an
                // axis value of 15 as 3840.
                org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(m->x),
                                                                wl_fixed_from_int(m->y));
            } else if (const auto* b = std::get_if<FakeButton>(&r)) {
                org_kde_kwin_fake_input_button(
                    fake, b->button,
                    b->down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            } else if (const auto* a = std::get_if<FakeAxis>(&r)) {
                org_kde_kwin_fake_input_axis(fake, a->axis, wl_fixed_from_double(a->value));
            } else if (const auto* k = std::get_if<FakeKey>(&r)) {
                org_kde_kwin_fake_input_keyboard_key(
                    fake, k->code,
                    k->down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            }
        }
    }

    // Before presses leave: what is down with them, the keys text presses for a moment
    // included.
    void tellBeforePresses(const FakeRequests& requests) {
        if (!held)
            return;
        // events has already translated these requests, so a key that is pressed and released
        // within them need not show in downKeys. With 42 down and a press and release of 30 in the
        // requests, the loop makes the list {42, 30}.
        auto keys = events.downKeys();
        for (const auto& r : requests) {
            if (const auto* k = std::get_if<FakeKey>(&r); k && k->down) {
                if (std::find(keys.begin(), keys.end(), k->code) == keys.end())
                    keys.push_back(k->code);
            }
        }
        held.tellBefore(std::move(keys), events.downButtons());
    }

    void flush() {
        if (lost)
            return;
        // endBatch can change which modifiers are down, so it comes before the report, and its
        // requests have to be in the buffer before batch.send.
        write(events.endBatch());
        held.tell(events.downKeys(), events.downButtons());
        if (const std::size_t lacking = events.takeLacking(); lacking > 0)
            std::fprintf(stderr,
                         "Text: %zu character%s the keyboard layout lacks left out (fake input "
                         "types only the layout's own characters).\n",
                         lacking, lacking == 1 ? "" : "s");
        batch.send(dpy);
    }

    std::optional<unsigned> activeLayout() const {
        // Without keyboard focus we are not told which layout is active: with one, it is
        // that one; with more, the compositor is asked, and without an answer KeymapText
        // takes only what they all type alike.
        if (keymap && keymap->layouts() == 1)
            return 0u;
        // The answer and the keymap come by separate ways and can disagree. With two layouts, 0
        // and 1 pass and 2 is dropped; passed on, it would select an empty table and lose the
        // whole text instead of just the characters the layouts do not share.
        if (keymap && layoutQuery)
            if (auto active = layoutQuery(); active && *active < keymap->layouts())
                return active;
        return std::nullopt;
    }
};

// A return before the end drops impl, whose destructor releases just what exists by then.
// delivering is moved in late, so a failed attempt leaves the caller's flag as it was.
std::unique_ptr<KdeFakeInputSink> KdeFakeInputSink::open(
    WorkQueue& queue, CommandKey command, Point start, const char* socket,
    std::shared_ptr<std::atomic<bool>> delivering, HeldReport held, LayoutQuery layout,
    double timeout) {
    auto impl = std::make_unique<Impl>(queue, command, start);
    impl->dpy = wl_display_connect(socket);
    if (!impl->dpy)
        return nullptr;
    impl->registry = wl_display_get_registry(impl->dpy);
    // Has to come before the round trips: libwayland discards events for a proxy that has no
    // listener.
    wl_registry_add_listener(impl->registry, &Impl::kRegistryListener, impl.get());
    // The globals, then what the bound ones send at once (seat capabilities, lock states),
    // then the keymap of the keyboard those made us ask for.
    for (int i = 0; i < 3; ++i)
        if (!roundTrip(impl->dpy, timeout))
            return nullptr;
    if (!impl->fake || impl->fakeVersion < kKeysVersion)
        return nullptr;
    org_kde_kwin_fake_input_authenticate(impl->fake, kApplication, kReason);
    // The authentication belongs to no batch, so nothing else would send it before the first
    // input.
    wl_display_flush(impl->dpy);
    impl->held = HeldNews(std::move(held));
    impl->layoutQuery = std::move(layout);
    impl->delivering = std::move(delivering);
    if (impl->delivering)
        impl->delivering->store(true);
    Impl* raw = impl.get();
    // The raw pointer holds because Impl owns the watch and resets it first. The watch starts only
    // after the round trips, which read the same socket themselves.
    impl->watch = queue.watchReadable(wl_display_get_fd(impl->dpy), [raw] { raw->dispatch(); });
    return std::unique_ptr<KdeFakeInputSink>(new KdeFakeInputSink(std::move(impl)));
}

KdeFakeInputSink::KdeFakeInputSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KdeFakeInputSink::~KdeFakeInputSink() {
    NIVLET_ASSERT_ON(impl_->queue);
    // The order counts: the releases are written, the listener hears of them, and the round trip
    // waits for the compositor. Only then does Impl's destructor disconnect.
    impl_->write(impl_->events.releaseAll());
    // tellBefore stays quiet about releases, so this call is what tells the listener about them.
    impl_->held.tell(impl_->events.downKeys(), impl_->events.downButtons());
    // The compositor drops what it has not read of a client that hung up: wait until it
    // has the releases.
    if (!impl_->lost)
        roundTrip(impl_->dpy, 1.0);
}

bool KdeFakeInputSink::knowsLocks() const {
    return impl_->locksKnown;
}

KeyLocks KdeFakeInputSink::locks() const {
    return impl_->locks;
}

Point KdeFakeInputSink::currentLocation() {
    NIVLET_ASSERT_ON(impl_->queue);
    return impl_->events.location();
}

void KdeFakeInputSink::postMouse(EventType type, Point location, MouseButton, MouseFields,
                                 EventFlags heldFlags) {
    NIVLET_ASSERT_ON(impl_->queue);
    // The button and the fields are left out: the translation works from the type, the position
    // and the held modifiers.
    impl_->send(impl_->events.mouse(type, location, heldFlags));
}

void KdeFakeInputSink::postScroll(std::int32_t vertical, std::int32_t horizontal,
                                  EventFlags heldFlags) {
    NIVLET_ASSERT_ON(impl_->queue);
    // Pixels short of a whole click stay in the remainder and may yield no request; send then
    // leaves the batch unmarked.
    impl_->send(impl_->events.scroll(vertical, horizontal, heldFlags, impl_->queue.now()));
}

void KdeFakeInputSink::postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                               std::optional<EventType> type,
                               std::optional<std::int64_t> autorepeat) {
    NIVLET_ASSERT_ON(impl_->queue);
    impl_->send(impl_->events.key(keyCode, direction, flags, type, autorepeat));
}

void KdeFakeInputSink::postUnicode(KeyDirection direction, std::u16string_view units) {
    NIVLET_ASSERT_ON(impl_->queue);
    // The whole text goes out on the down event; acting on the up event too would type it twice.
    if (direction != KeyDirection::down)
        return;
    // The layout and the locks as the compositor last told them.
    impl_->dispatch();
    // The keymap's address is taken only after dispatch, which may have replaced or emptied it.
    impl_->send(impl_->events.text(units, impl_->keymap ? &*impl_->keymap : nullptr, impl_->locks,
                                   impl_->activeLayout()));
}

void KdeFakeInputSink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                         std::int64_t) {
    NIVLET_ASSERT_ON(impl_->queue);
    impl_->send(impl_->events.systemDefined(flags, subtype, data1));
}

void KdeFakeInputSink::setCommandKey(CommandKey command) {
    NIVLET_ASSERT_ON(impl_->queue);
    impl_->events.setCommandKey(command);
}

void KdeFakeInputSink::flush() {
    NIVLET_ASSERT_ON(impl_->queue);
    impl_->flush();
}

}  // namespace nivlet
