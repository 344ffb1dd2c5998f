/*
 * Turns posted mouse, scroll, key, text and media events into requests on a wlroots virtual
 * pointer and virtual keyboard. open() binds the globals, reads the seat's keymap and then makes
 * its own devices; the post methods drop input once the connection is broken. Events update the
 * recorded key and button state and mark a batch dirty; flush() puts Caps Lock and modifiers back,
 * reports what is held and sends the batch. Characters the layout lacks are typed through a keymap
 * that carries them on spare keycodes, and a timer later restores the user's layout.
 */
#include "platform/wayland/wlroots_sink.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "input/code_points.h"
#include "input/key_state.h"
#include "input/wheel_clicks.h"
#include "platform/wayland/batch_flush.h"
#include "platform/wayland/held_news.h"
#include "platform/wayland/output_layout.h"
#include "platform/wayland/text_keymap.h"
#include "platform/wayland/wayland_round_trip.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace nivlet {

namespace {

constexpr double kOpenTimeout = 1.0;

}  // namespace

// Owns the connection and the proxies made on it. Its address is handed to the Wayland listeners
// and to the queue's callbacks, so it has to stay where it is on the heap, and shutdown() has to
// run before it is freed.
struct WlrootsSink::Impl {
    // A spare keycode and the symbol it carries in the uploaded keymap (0: none).
    struct Spare {
        std::uint16_t code;
        std::uint32_t bound = 0;
        // Queue time of the last tap. Minus infinity until then, so a spare that has not been
        // typed with counts as the oldest, both when one is picked for reuse and when the layout's
        // restore is timed.
        double usedAt = -std::numeric_limits<double>::infinity();
    };

    Impl(WorkQueue& q, CommandKey command)
        : queue(q),
          keys(command),
          batch(
              q, [this] { flush(); }, [this] { fail(); }) {}

    WorkQueue& queue;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;  // only to read the user's layout
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
    std::unique_ptr<OutputLayout> outputs = std::make_unique<OutputLayout>();
    std::string userKeymap;  // as the seat sent it before we made our keyboard
    // From here on keymapEvent() and seatCapabilities() ignore the seat's keyboard, since what it
    // announces may come from our own device.
    bool ourKeyboardMade = false;

    std::unique_ptr<TextKeymap> layout;
    std::vector<Spare> spares;
    // Whether the last call of uploadBindings() put symbols on spares; restoreLayout() does
    // nothing otherwise.
    bool bindingsUploaded = false;
    int uploads = 0;

    KeyState keys;
    // Index 0 is the left button, 1 the right.
    std::array<bool, 2> buttonDown{};
    std::optional<Point> location;
    WheelClicks wheel;
    // Empty when the layout has no key for Caps Lock; text is then typed without touching the
    // lock.
    std::optional<std::uint16_t> capsCode;
    bool capsUnlocked = false;  // let go of for text, to be put back at the batch's end
    // Our keyboard's state. The compositor takes modifiers from requests only (keys of a
    // virtual keyboard do not change its state), so we keep it and send what changes.
    xkb_state* state = nullptr;
    // Depressed, latched and locked modifiers and the effective layout as last sent, in the order
    // of the request's arguments.
    std::array<std::uint32_t, 4> sentModifiers{};

    BatchFlush batch;
    // Stops the post methods, flush() and the releases in shutdown(). It is set in open() until
    // the devices exist, and for good by fail().
    bool broken = false;
    std::shared_ptr<std::atomic<bool>> delivering;
    HeldNews held;
    std::unique_ptr<FdWatch> watch;
    std::unique_ptr<Timer> restoreTimer;

    void assertOnQueue() const { NIVLET_ASSERT_ON(queue); }

    std::uint32_t time() const {
        // Wayland times are 32-bit milliseconds that wrap after about 49.7 days. The fmod wraps
        // before the cast, because converting a double that is out of range is undefined: 4294968
        // s is 4294968000 ms and gives 704.
        return static_cast<std::uint32_t>(std::fmod(queue.now() * 1000.0, 4294967296.0));
    }

    // --- the connection ---

    void fail() {
        // Both the batch and readEvents() can report the failure; the first report wins, so the
        // message is printed once.
        if (broken)
            return;
        broken = true;
        if (delivering)
            delivering->store(false);
        // A closed socket stays readable, so a watch left in place would keep firing.
        watch.reset();
        std::fprintf(stderr, "The compositor closed Nivlet's input connection: input stops.\n");
    }

    void readEvents() {
        if (broken)
            return;
        // prepare_read refuses while events are queued, so they are dispatched until it succeeds.
        // The read below then completes it.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return fail();
        // Readable: the read takes what is there and does not wait.
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            fail();
    }

    void markDirty() {
        if (!broken)
            batch.markDirty();
    }

    void flush() {
        assertOnQueue();
        if (broken)
            return;
        // Both of these steps can add key requests, so they come before tellHeld(), which has to
        // see the final key state, and before the batch is sent.
        if (capsUnlocked)
            relockCaps();
        send(keys.restore());
        tellHeld();
        batch.send(display);
    }

    // Before the batch leaves, so that nothing is down that the listener does not know.
    void tellHeld() {
        if (!held)
            return;
        std::vector<std::uint16_t> down;
        for (std::uint16_t code = 0; code < KeyState::kCodes; ++code)
            if (keys.isDown(code))
                down.push_back(code);
        std::vector<std::uint32_t> buttons;
        if (buttonDown[0])
            buttons.push_back(BTN_LEFT);
        if (buttonDown[1])
            buttons.push_back(BTN_RIGHT);
        held.tell(std::move(down), std::move(buttons));
    }

    // --- keys ---

    void keyEvent(std::uint16_t code, bool down) {
        zwp_virtual_keyboard_v1_key(
            virtualKeyboard, time(), code,
            down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // xkb keycodes are evdev codes plus 8: KEY_A is 30 in the request above and 38 here. The
        // state has to be updated before sendModifiers(), which reads the new modifiers from it.
        xkb_state_update_key(state, code + 8u, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        sendModifiers(false);
        markDirty();
    }

    void sendModifiers(bool always) {
        const std::array<std::uint32_t, 4> now = {
            xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE)};
        // A letter leaves the four values alike and sends nothing more; pressing Shift changes the
        // depressed ones and sends all four. |always| is for a new keymap, after which the
        // compositor needs them even when they are unchanged here.
        if (!always && now == sentModifiers)
            return;
        sentModifiers = now;
        zwp_virtual_keyboard_v1_modifiers(virtualKeyboard, now[0], now[1], now[2], now[3]);
    }

    bool capsLocked() const {
        // The call gives -1 when the keymap has no such modifier, which the comparison treats as
        // not locked.
        return xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
    }

    void send(const KeyState::Changes& changes) {
        for (const auto& c : changes) keyEvent(c.code, c.direction == KeyDirection::down);
    }

    void tap(std::uint16_t code) {
        keyEvent(code, true);
        keyEvent(code, false);
    }

    void unlockCaps() {
        // With the lock on, a tapped "a" would come out as "A". No tap is made if the lock is off
        // or already lifted for this batch, nor while the Caps Lock key itself is held, since the
        // tap's release would let go of a key still recorded as down.
        if (!capsLocked() || capsUnlocked || !capsCode || keys.isDown(*capsCode))
            return;
        tap(*capsCode);
        capsUnlocked = true;
    }

    void relockCaps() {
        if (!capsUnlocked)
            return;
        capsUnlocked = false;
        // If the lock has been turned on again meanwhile, a tap would turn it off, so the present
        // state is checked and not just the flag.
        if (!capsLocked() && capsCode && !keys.isDown(*capsCode))
            tap(*capsCode);
    }

    // Hands a keymap to the compositor through shared memory. If the memory cannot be created,
    // sized or mapped, no request is made and the compositor keeps the keymap it has.
    void upload(const std::string& text) {
        const int fd = ::memfd_create("nivlet-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return;
        const std::size_t size = text.size() + 1;  // with its terminating zero
        // A new memfd is empty, and writing to mapped pages beyond a file's end raises SIGBUS, so
        // it gets its full size before it is mapped.
        bool written = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (written) {
            void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            written = map != MAP_FAILED;
            if (written) {
                std::memcpy(map, text.c_str(), size);
                ::munmap(map, size);
            }
        }
        if (written) {
            zwp_virtual_keyboard_v1_keymap(virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                           static_cast<std::uint32_t>(size));
            ++uploads;
            // A new keymap starts the compositor's state afresh: ours is put back (the
            // layout's modifiers are the same in every keymap we upload).
            sendModifiers(true);
            markDirty();
        }
        ::close(fd);  // the request carries a copy of the descriptor
    }

    void uploadBindings() {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> bindings;
        // A keymap replaces the one before it as a whole, so each upload lists all the bound
        // spares, not only the new ones.
        for (const auto& s : spares)
            if (s.bound)
                bindings.emplace_back(s.code, s.bound);
        upload(layout->textWith(bindings));
        bindingsUploaded = !bindings.empty();
    }

    Spare* spareAt(std::uint16_t code) {
        for (auto& s : spares)
            if (s.code == code)
                return &s;
        return nullptr;
    }

    // |keysym| must not be 0: that marks a free spare, and the search would return one as if it
    // were bound.
    Spare* boundTo(std::uint32_t keysym) {
        for (auto& s : spares)
            if (s.bound == keysym)
                return &s;
        return nullptr;
    }

    void key(std::uint16_t macKey, KeyDirection direction, EventFlags flags,
             std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
        // Clients repeat held keys themselves, as the compositor's repeat settings say.
        if (autorepeat && *autorepeat != 0)
            return;
        // A key that follows text in the same batch has to act under the user's own Caps Lock
        // state, so the lock is put back here without waiting for flush().
        if (capsUnlocked)
            relockCaps();
        auto code = keys.keyFor(macKey, direction);
        if (!code)
            return;
        const bool down = direction == KeyDirection::down;
        // A position without symbols in the layout that now carries text's symbols:
        // pressed, it would type one of them.
        if (down && !keys.isDown(*code))
            if (const Spare* s = spareAt(*code); s && s->bound)
                return;
        // The modifiers are brought in line with |flags| before the key goes out, so that the
        // application sees the whole chord. A flagsChanged event is itself a modifier's change and
        // is left to the key event below.
        if (type != EventType::flagsChanged)
            send(keys.match(flags, modifierOf(*code)));
        // Read before set() overwrites it. Only a change goes out: a second press of a held key,
        // or a release of one that is already up, sends no key event.
        const bool wasDown = keys.isDown(*code);
        keys.set(*code, direction);
        if (down != wasDown)
            keyEvent(*code, down);
    }

    // --- text ---

    // Binds spare keycodes to the symbols of |chars| from |from| on that the layout lacks,
    // as many as there are spares (keeping those already bound), and uploads the keymap
    // once when anything changed.
    void bindAhead(const std::vector<char32_t>& chars, std::size_t from) {
        // The missing symbols in the order of the text, each once. For "ααβ" in a layout with
        // neither letter this holds two entries, so a single upload can serve all three
        // characters.
        std::vector<std::uint32_t> wanted;
        for (std::size_t i = from; i < chars.size(); ++i) {
            auto sym = keysymForCharacter(chars[i]);
            if (!sym || layout->layoutStroke(chars[i]))
                continue;
            if (std::find(wanted.begin(), wanted.end(), *sym) == wanted.end())
                wanted.push_back(*sym);
        }
        bool changed = false;
        for (std::uint32_t sym : wanted) {
            if (boundTo(sym))
                continue;
            // A free spare, else the one used longest ago that this text does not need;
            // never one whose key is down.
            Spare* best = nullptr;
            for (auto& s : spares) {
                if (keys.isDown(s.code))
                    continue;
                if (s.bound && std::find(wanted.begin(), wanted.end(), s.bound) != wanted.end())
                    continue;
                // A free spare beats a bound one, and among bound ones the smallest usedAt wins.
                // With uses at 5 and 9 the one at 5 is picked, yet a free spare later in the list
                // still replaces it.
                if (!best || (best->bound && (!s.bound || s.usedAt < best->usedAt)))
                    best = &s;
            }
            if (!best)
                break;  // the rest wait for the next keymap
            best->bound = sym;
            best->usedAt = -std::numeric_limits<double>::infinity();
            changed = true;
        }
        if (changed)
            uploadBindings();
    }

    void typeText(const std::vector<char32_t>& chars) {
        bool bound = false;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const char32_t c = chars[i];
            auto sym = keysymForCharacter(c);
            if (!sym)
                continue;
            unlockCaps();
            // The layout's own key is preferred because it needs no upload. match() is asked for
            // Shift or for nothing, so that a held Control does not turn text into a shortcut;
            // flush() brings the held modifiers back through keys.restore().
            if (auto stroke = layout->layoutStroke(c)) {
                send(keys.match(stroke->shift ? bit(Modifier::shift) : Modifiers{0}));
                tap(stroke->code);
                continue;
            }
            Spare* spare = boundTo(*sym);
            if (!spare) {
                // The whole rest of the text is offered, not just this character, so that later
                // ones can be found by boundTo() with no further upload. The lookup is then
                // repeated, as the binding was made inside the call.
                bindAhead(chars, i);
                spare = boundTo(*sym);
            }
            if (!spare)
                continue;  // no spare keycode at all in this layout
            send(keys.match(Modifiers{0}));
            // Requests are handled in the order they are sent, so this tap is read with the keymap
            // uploaded before it.
            tap(spare->code);
            spare->usedAt = queue.now();
            bound = true;
        }
        // Only text that used a spare needs the restore. The timer is made once and scheduled anew
        // after each such text, so the keymap is not swapped back between pieces of text that
        // follow closely.
        if (bound) {
            if (!restoreTimer)
                restoreTimer = queue.makeTimer([this] { restoreLayout(); });
            restoreTimer->schedule(queue.now() + kRestoreAfter, 0, 0.1);
        }
    }

    // The user's own keymap again, once the spares have rested.
    void restoreLayout() {
        if (broken || !bindingsUploaded)
            return;
        const double t = queue.now();
        double last = -std::numeric_limits<double>::infinity();
        for (const auto& s : spares) {
            if (s.bound && keys.isDown(s.code))
                return;  // comes back with the key's release
            if (s.bound)
                last = std::max(last, s.usedAt);
        }
        // The latest tap is too recent: try again when it is kRestoreAfter old, so a last tap at
        // 10.0 means 10.0 + kRestoreAfter. If no bound spare was ever tapped, |last| is minus
        // infinity, the difference is infinite and the restore goes ahead.
        if (t - last < kRestoreAfter) {
            restoreTimer->schedule(last + kRestoreAfter, 0, 0.1);
            return;
        }
        // The records are cleared together with the keymap. A spare still marked as bound would be
        // returned by boundTo() for a symbol it no longer carries, and key() would go on refusing
        // presses at its position.
        for (auto& s : spares) s.bound = 0;
        upload(layout->layoutText());
        bindingsUploaded = false;
    }

    // --- pointer ---

    void motion(Point at) {
        const Rect box = outputs->box();
        // Absolute motion is sent as a position within an extent, so without a layout of at least
        // one pixel there is nothing to send, and the location stays as it was.
        if (box.width < 1 || box.height < 1)
            return;
        auto coordinate = [](double v, double origin, double extent) {
            // lround has no defined result for NaN or infinity, so such a value becomes the origin
            // and ends up as 0.
            if (!std::isfinite(v))
                v = origin;
            // Positions count from the layout's own corner, which can be negative. In a box from
            // -1920 with a width of 3840, 100.4 becomes 2020, and 1920, just past the right edge,
            // becomes 3840 and is clamped to 3839.
            return static_cast<std::uint32_t>(
                std::clamp(std::lround(v - origin), 0L, static_cast<long>(extent) - 1));
        };
        zwlr_virtual_pointer_v1_motion_absolute(pointer, time(), coordinate(at.x, box.x, box.width),
                                                coordinate(at.y, box.y, box.height),
                                                static_cast<std::uint32_t>(box.width),
                                                static_cast<std::uint32_t>(box.height));
        location = at;
    }

    void mouse(EventType type, Point at, EventFlags heldFlags) {
        send(keys.match(heldFlags));
        // The motion precedes the button, so that a click lands at its own point. The frame at the
        // end marks them as one group of pointer events.
        motion(at);
        if (const auto change = buttonChange(type)) {
            const bool right = change->button == MouseButton::right;
            // Kept so that tellHeld() can report the button and shutdown() can release it.
            buttonDown[right ? 1 : 0] = change->down;
            zwlr_virtual_pointer_v1_button(
                pointer, time(), right ? BTN_RIGHT : BTN_LEFT,
                change->down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        markDirty();
    }

    void scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
        const WheelClicks::Clicks clicks = wheel.take(vertical, horizontal, queue.now());
        if (vertical == 0 && horizontal == 0)
            return;
        send(keys.match(heldFlags));
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        // The pixels go as they are, with a discrete step per whole click. Wayland's
        // positive values scroll down and right; the remote's scroll up and left.
        auto axis = [&](std::uint32_t which, std::int32_t pixels, int n) {
            if (pixels == 0)
                return;
            // Both numbers change sign together: 30 pixels up with 2 whole clicks go out as -30.0
            // with -2 steps. When the pixels do not yet make a whole click, n is 0 and the plain
            // axis request carries them alone.
            const wl_fixed_t value = wl_fixed_from_double(-double(pixels));
            if (n != 0)
                zwlr_virtual_pointer_v1_axis_discrete(pointer, time(), which, value, -n);
            else
                zwlr_virtual_pointer_v1_axis(pointer, time(), which, value);
        };
        axis(WL_POINTER_AXIS_VERTICAL_SCROLL, vertical, clicks.vertical);
        axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, horizontal, clicks.horizontal);
        zwlr_virtual_pointer_v1_frame(pointer);
        markDirty();
    }

    void media(std::int64_t code, KeyDirection direction, EventFlags flags) {
        auto evdev = evdevMediaKey(code);
        if (!evdev)
            return;
        const bool down = direction == KeyDirection::down;
        // A repeated press or a release of a key that is not down ends here, before any modifier
        // is touched.
        if (down == keys.isDown(*evdev))
            return;
        if (down)
            send(keys.match(flags));  // a media key carries exactly its own flags
        keys.set(*evdev, direction);
        keyEvent(*evdev, down);
    }

    // --- set-up and shutdown ---

    void shutdown() {
        // The timer's callback uploads a keymap on this connection, so the timer goes before
        // anything it uses.
        restoreTimer.reset();
        if (!broken) {
            send(keys.releaseAll());
            for (int i = 0; i < 2; ++i)
                if (buttonDown[i])
                    zwlr_virtual_pointer_v1_button(pointer, time(), i == 0 ? BTN_LEFT : BTN_RIGHT,
                                                   WL_POINTER_BUTTON_STATE_RELEASED);
            if (pointer)
                zwlr_virtual_pointer_v1_frame(pointer);
        }
        buttonDown = {};
        tellHeld();
        watch.reset();
        if (delivering)
            delivering->store(false);
        // Devices go before the managers and the seat they were made from, and all of these before
        // the display, as a proxy cannot be used once its connection is gone.
        if (pointer)
            zwlr_virtual_pointer_v1_destroy(pointer);
        if (virtualKeyboard)
            zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (pointerManager)
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
        if (keyboardManager)
            zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
        if (seat)
            wl_seat_destroy(seat);
        if (state)
            xkb_state_unref(state);
        state = nullptr;
        if (!broken)
            roundTrip(display, 0.2);  // the releases reach the compositor before we leave
        // Reset by hand, because the member would otherwise be destroyed with Impl, after the
        // disconnect, while what it bound belongs to this connection.
        outputs.reset();
        if (registry)
            wl_registry_destroy(registry);
        wl_display_disconnect(display);
        display = nullptr;
    }
};

namespace {

using Impl = WlrootsSink::Impl;

// The received descriptor is ours to close, so that happens whether or not the keymap is kept.
void keymapEvent(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                 std::uint32_t size) {
    auto* impl = static_cast<Impl*>(data);
    // Only the layout the seat had before our keyboard: later ones are ours.
    if (!impl->ourKeyboardMade && format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            const char* text = static_cast<const char*>(map);
            // The size includes the terminating zero. strnlen stops there, or at |size| if there
            // is none, so nothing beyond the mapping is read.
            impl->userKeymap.assign(text, strnlen(text, size));
            ::munmap(map, size);
        }
    }
    ::close(fd);
}
// libwayland calls through the listener's slots and aborts on a null one, so events that are not
// needed still get an empty handler.
void enterEvent(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void leaveEvent(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyEventIn(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void modifiersEvent(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {}
void repeatEvent(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener{keymapEvent, enterEvent,     leaveEvent,
                                             keyEventIn,  modifiersEvent, repeatEvent};

void seatCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* impl = static_cast<Impl*>(data);
    // Capabilities are announced again whenever the seat's devices change; these checks keep it to
    // one wl_keyboard and ask for none once our own exists.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !impl->keyboard && !impl->ourKeyboardMade) {
        impl->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(impl->keyboard, &kKeyboardListener, impl);
    }
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{seatCapabilities, seatName};

void onGlobal(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
              std::uint32_t version) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->outputs->global(registry, id, interface, version))
        return;
    // A string_view makes the comparisons below go by content; two char pointers would compare by
    // address.
    const std::string_view name = interface;
    if (name == wl_seat_interface.name && !impl->seat) {
        // A bind must not exceed the version offered, nor the one this code is written for: an
        // offer of 9 binds 5, an offer of 3 binds 3.
        impl->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, id, &wl_seat_interface, std::min(version, 5u)));
        wl_seat_add_listener(impl->seat, &kSeatListener, impl);
    } else if (name == zwlr_virtual_pointer_manager_v1_interface.name) {
        impl->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, id, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
    } else if (name == zwp_virtual_keyboard_manager_v1_interface.name) {
        impl->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, id, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
void onGlobalRemove(void* data, wl_registry*, std::uint32_t id) {
    static_cast<Impl*>(data)->outputs->globalRemoved(id);
}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

std::unique_ptr<WlrootsSink> WlrootsSink::open(WorkQueue& queue, CommandKey command,
                                               const char* name,
                                               std::shared_ptr<std::atomic<bool>> delivering,
                                               HeldReport held) {
    NIVLET_ASSERT_ON(queue);
    auto impl = std::make_unique<Impl>(queue, command);
    impl->display = wl_display_connect(name);
    if (!impl->display)
        return nullptr;
    // The sink owns the connection from here on, so each early return below cleans up through its
    // destructor.
    std::unique_ptr<WlrootsSink> sink(new WlrootsSink(std::move(impl)));
    Impl& s = *sink->impl_;
    s.broken = true;  // until it is set up: the destructor then only disconnects
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals; the seat's capabilities and the outputs; their keymap and xdg-output.
    for (int i = 0; i < 3; ++i)
        if (!roundTrip(s.display, kOpenTimeout))
            return nullptr;
    if (!s.seat || !s.pointerManager || !s.keyboardManager)
        return nullptr;
    // The keymap is empty when the seat has no keyboard or sent nothing usable. The defaults serve
    // then, and also when the seat's text cannot be turned into a layout.
    s.layout = s.userKeymap.empty() ? nullptr : TextKeymap::fromText(s.userKeymap);
    if (!s.layout)
        s.layout = TextKeymap::fromDefaults();
    if (!s.layout)
        return nullptr;
    for (std::uint16_t code : s.layout->spares()) s.spares.push_back(Impl::Spare{code});
    s.capsCode = s.layout->keyWithSymbol(XKB_KEY_Caps_Lock);
    s.state = xkb_state_new(s.layout->keymap());
    if (!s.state)
        return nullptr;
    s.ourKeyboardMade = true;
    if (s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
    }
    s.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(s.pointerManager, s.seat);
    s.virtualKeyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.keyboardManager, s.seat);
    // Cleared before the upload, because markDirty() does nothing while it is set. The round trip
    // then shows whether the compositor took the devices and the keymap, since a protocol error
    // would end the connection.
    s.broken = false;
    s.upload(s.layout->layoutText());
    if (!roundTrip(s.display, kOpenTimeout)) {
        s.broken = true;
        return nullptr;
    }
    const auto outputs = s.outputs->outputs();
    if (!outputs.empty()) {
        // Until the first motion, currentLocation() gives the middle of the first output: 960, 540
        // for one of 1920x1080 at the origin.
        const Rect main = outputs.front().bounds;
        s.location = Point{main.midX(), main.midY()};
    }
    s.delivering = std::move(delivering);
    s.held = HeldNews(std::move(held));
    if (s.delivering)
        s.delivering->store(true);
    // The callback holds a bare pointer to Impl, which shutdown() respects by dropping the watch
    // before it disconnects.
    s.watch =
        queue.watchReadable(wl_display_get_fd(s.display), [impl = &s] { impl->readEvents(); });
    return sink;
}

WlrootsSink::WlrootsSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WlrootsSink::~WlrootsSink() {
    impl_->assertOnQueue();
    impl_->shutdown();
}

Point WlrootsSink::currentLocation() {
    impl_->assertOnQueue();
    return impl_->location.value_or(Point{});
}

// The button argument is not used: mouse() derives the button and its direction from |type|.
void WlrootsSink::postMouse(EventType type, Point location, MouseButton, MouseFields,
                            EventFlags heldFlags) {
    impl_->assertOnQueue();
    if (!impl_->broken)
        impl_->mouse(type, location, heldFlags);
}

void WlrootsSink::postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
    impl_->assertOnQueue();
    if (!impl_->broken)
        impl_->scroll(vertical, horizontal, heldFlags);
}

void WlrootsSink::postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                          std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
    impl_->assertOnQueue();
    if (!impl_->broken)
        impl_->key(keyCode, direction, flags, type, autorepeat);
}

void WlrootsSink::postUnicode(KeyDirection direction, std::u16string_view units) {
    impl_->assertOnQueue();
    // The characters go in with the key-down, as the focused application takes them.
    if (direction == KeyDirection::down && !impl_->broken)
        impl_->typeText(codePoints(units));
}

void WlrootsSink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                    std::int64_t) {
    impl_->assertOnQueue();
    const auto event = mediaKeyEvent(subtype, data1);
    if (!event || impl_->broken)
        return;
    impl_->media(event->mediaCode, event->direction, flags);
}

void WlrootsSink::setCommandKey(CommandKey command) {
    impl_->assertOnQueue();
    impl_->keys.setCommandKey(command);
}

void WlrootsSink::flush() {
    impl_->flush();
}

bool WlrootsSink::delivers() const {
    return !impl_->broken;
}

int WlrootsSink::keymapUploads() const {
    return impl_->uploads;
}

namespace {

// Filled by releaserGlobal() during the first round trip. A member stays null when the compositor
// does not offer that global, and then no release is sent.
struct Releaser {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void releaserGlobal(void* data, wl_registry* registry, std::uint32_t id, const char* interface,
                    std::uint32_t version) {
    auto* r = static_cast<Releaser*>(data);
    const std::string_view name = interface;
    if (name == wl_seat_interface.name && !r->seat)
        r->seat = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    else if (name == zwlr_virtual_pointer_manager_v1_interface.name && !r->manager)
        r->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, id, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
}
void releaserGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kReleaserListener{releaserGlobal, releaserGlobalRemove};

}  // namespace

// Needs neither a sink nor a work queue. It may wait up to |timeout| in each of its two round
// trips, so about twice that in all.
void releaseThroughWlroots(const char* name, const std::vector<std::uint32_t>& buttons,
                           double timeout) {
    if (buttons.empty())
        return;
    wl_display* display = wl_display_connect(name);
    if (!display)
        return;
    Releaser r;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kReleaserListener, &r);
    if (roundTrip(display, timeout) && r.seat && r.manager) {
        zwlr_virtual_pointer_v1* pointer =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(r.manager, r.seat);
        for (std::uint32_t button : buttons)
            zwlr_virtual_pointer_v1_button(pointer, 0, button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        zwlr_virtual_pointer_v1_destroy(pointer);
        // Requests wait in the client's buffer until they are flushed. This round trip sends them
        // and waits until the compositor has handled them, before the connection is closed.
        roundTrip(display, timeout);
    }
    // Also reached when the first round trip failed, so either one may be null.
    if (r.manager)
        zwlr_virtual_pointer_manager_v1_destroy(r.manager);
    if (r.seat)
        wl_seat_destroy(r.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
}

}  // namespace nivlet
