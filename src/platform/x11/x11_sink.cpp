/*
 * Turns mouse, scroll, key, text and media calls into XTest fake events on an X connection of its
 * own. Mouse and scroll act at once through now(), while keys, text and media keys pass through
 * the pending list, so they keep their order when a character has to wait for a spare keycode.
 * Both ways lead to markDirty(), whose single queued task calls flush() to put modifiers back,
 * tell the watcher what is held and send the buffered requests. The key state and the button flags
 * are shared by all of this and must be updated before the watcher is told. Calls belong on the
 * work queue.
 */
#include "platform/x11/x11_sink.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "input/code_points.h"
#include "input/key_state.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_sink_impl.h"
#include "platform/x11/x_send.h"

namespace nivlet {

namespace {

std::optional<KeySym> mediaKeysym(std::int64_t code) {
    switch (code) {
        case 0:
            return XF86XK_AudioRaiseVolume;
        case 1:
            return XF86XK_AudioLowerVolume;
        case 7:
            return XF86XK_AudioMute;
        case 16:
            return XF86XK_AudioPlay;
        case 17:
            return XF86XK_AudioNext;
        case 18:
            return XF86XK_AudioPrev;
        default:
            return std::nullopt;
    }
}

// X carries these coordinates as signed 16-bit numbers, hence the clamp: 12.5 becomes 13 and 40000
// becomes 32767. NaN and infinities are caught first because lround has no defined result for
// them.
int toCoordinate(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L));
}

}  // namespace

// The changes must already be in the key state when this runs, because tellBeforePress() reads the
// state and not this list. Codes in the list are evdev codes; the offset makes them X keycodes.
void X11Sink::Impl::send(const KeyState::Changes& changes) {
    if (std::any_of(changes.begin(), changes.end(),
                    [](const auto& c) { return c.direction == KeyDirection::down; }))
        tellBeforePress();
    for (const auto& c : changes)
        XTestFakeKeyEvent(dpy, c.code + kEvdevOffset, c.direction == KeyDirection::down,
                          CurrentTime);
}

// Takes an X keycode, with the offset already added. The key state is not touched, so a tapped key
// does not show up in heldNow().
void X11Sink::Impl::tap(int code) {
    XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), True, CurrentTime);
    XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), False, CurrentTime);
}

void X11Sink::Impl::click(unsigned button, int n) {
    for (int i = 0; i < n; ++i) {
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    }
}

// The first call after a flush posts the task and later ones return early, so fifty moves in one
// turn of the queue cost one flush. The task holds a weak token because the sink may be gone by
// the time it runs.
void X11Sink::Impl::markDirty() {
    if (flushQueued)
        return;
    flushQueued = true;
    queue.post([this, token = std::weak_ptr<int>(alive)] {
        if (token.lock())
            flush();
    });
}

void X11Sink::Impl::flush() {
    assertOnQueue();
    flushQueued = false;
    // Caps Lock stays off for the whole paced batch and comes back once, at its end.
    if (!textWaits())
        relockCaps();
    // Modifiers go back to their own state before the watcher is told, so that it hears the state
    // the batch ends in.
    send(keys.restore());
    tellWatcher();  // before the batch leaves, so nothing is down that it does not know
    closeRound();
    // Nothing is read here: a pointer stream would pay reads per batch for nothing.
    sendBuffered(dpy);
    handleEvents(false);
    if (textWaits())
        schedulePace();
}

// Indexes are X's own numbers: keycodes with the offset added, button 1 for left and button 3 for
// right. The loop ends where X's 256 keycodes do.
XHeldInput X11Sink::Impl::heldNow() const {
    XHeldInput h;
    for (int code = 0; code + kEvdevOffset < 256; ++code)
        if (keys.isDown(static_cast<std::uint16_t>(code)))
            h.keycodes.set(static_cast<std::size_t>(code + kEvdevOffset));
    h.buttons[1] = buttonDown[0];
    h.buttons[3] = buttonDown[1];
    return h;
}

void X11Sink::Impl::tellWatcher() {
    if (!watcher)
        return;
    const XHeldInput now = heldNow();
    if (told == now)
        return;
    // When the watcher does not take the report, the old value stays in told, so the next batch
    // finds a difference again and repeats it.
    if (watcher->held(displayName, now))
        told = now;
}

// Runs before a press is even buffered, since Xlib may send its buffer before flush() does, when
// it fills or a query needs a reply. Only additions count: with A and B told, holding just A needs
// no report here, while A and C does. Releases can wait for tellWatcher().
void X11Sink::Impl::tellBeforePress() {
    if (!watcher)
        return;
    const XHeldInput now = heldNow();
    if (told && (now.keycodes & ~told->keycodes).none() && (now.buttons & ~told->buttons).none())
        return;
    if (watcher->held(displayName, now))
        told = now;
}

// An open batch has a flush queued, so events are read here once, before the first call of a
// batch.
void X11Sink::Impl::startBatch() {
    if (!flushQueued)
        handleEvents();
}

// Does not look at the pending list: a motion or a scroll overtakes text that is still waiting.
void X11Sink::Impl::now(const std::function<void()>& work) {
    work();
    markDirty();
}

void X11Sink::Impl::run(std::function<Outcome()> work) {
    startBatch();
    pending.push_back(Work{std::move(work)});
    // A longer list means that earlier work is waiting for its turn. This work then stays behind
    // it, and a later drain() runs both in order.
    if (pending.size() == 1)
        drain();
}

void X11Sink::Impl::runText(const std::vector<char32_t>& characters) {
    startBatch();
    // Taken before anything is added, because only a list that was empty may be drained from here.
    // Draining starts after the loop, so bindAhead() finds all the accepted characters in the
    // list.
    const bool idle = pending.empty();
    for (char32_t c : characters) {
        if (pendingChars >= kMaxPendingText) {
            if (!droppedText) {
                std::fprintf(stderr,
                             "Text comes faster than it can be typed: characters beyond %zu "
                             "waiting are dropped.\n",
                             kMaxPendingText);
                droppedText = true;
            }
            // The rest of this string is dropped with the first character over the limit. The
            // message is not repeated until drain() has emptied the list.
            break;
        }
        ++pendingChars;
        pending.push_back(Work{[this, c] { return text(c); }, true, c});
    }
    if (idle && !pending.empty())
        drain();
}

void X11Sink::Impl::resume() {
    handleEvents();
    drain();
}

void X11Sink::Impl::drain() {
    settleRounds();
    bindAhead();
    while (!pending.empty()) {
        // Work that answers wait stays in front and is later run again from its beginning, so it
        // must not have typed anything before it says so.
        if (pending.front().run() == Outcome::wait) {
            schedulePace();
            break;
        }
        if (pending.front().text)
            --pendingChars;
        pending.pop_front();
    }
    if (pending.empty())
        droppedText = false;
    // Needed after a wait too: work done earlier in this loop may have buffered events.
    markDirty();
}

// The order matters: modifiers first, then the motion, then the button, so the click lands at the
// new point with the right modifiers. The button flag is set before tellBeforePress(), which reads
// it.
void X11Sink::Impl::mouse(EventType type, Point at, EventFlags heldFlags) {
    send(keys.match(heldFlags));
    XTestFakeMotionEvent(dpy, screen, toCoordinate(at.x), toCoordinate(at.y), CurrentTime);
    if (const auto change = buttonChange(type)) {
        const bool right = change->button == MouseButton::right;
        buttonDown[right ? 1 : 0] = change->down;
        if (change->down)
            tellBeforePress();
        XTestFakeButtonEvent(dpy, right ? 3 : 1, change->down, CurrentTime);
    }
}

void X11Sink::Impl::scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
    // What is left below a click belongs to this gesture only: a later one, maybe in
    // another window, starts from nothing.
    const auto [v, h] = wheel.take(vertical, horizontal, queue.now());
    if (v == 0 && h == 0)
        return;
    send(keys.match(heldFlags));
    // X has no wheel events here, just buttons: 4 up, 5 down, 6 left, 7 right. For v = -2 and h =
    // 0 this clicks button 5 twice, and the second call sends nothing.
    click(v > 0 ? 4 : 5, std::abs(v));
    click(h > 0 ? 6 : 7, std::abs(h));
}

void X11Sink::Impl::key(std::uint16_t macKey, KeyDirection direction, EventFlags flags,
                        std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
    // The server repeats held keys itself, as its settings say (per key, or not at
    // all); ours would be a second stream.
    if (autorepeat && *autorepeat != 0)
        return;
    // Text may have let go of Caps Lock earlier in the batch; a real key must meet it as the user
    // set it.
    relockCaps();
    auto code = keys.keyFor(macKey, direction);
    if (!code || !validCode(*code + kEvdevOffset))
        return;
    const bool down = direction == KeyDirection::down;
    // A position without symbols in this layout that now carries text's symbols:
    // pressed, it would type one of them.
    if (down && !keys.isDown(*code))
        if (const Spare* s = spareAt(*code + kEvdevOffset); s && s->any())
            return;
    // In a flagsChanged event the key itself is the modifier that changes, so the flags are not
    // matched first.
    if (type != EventType::flagsChanged)
        send(keys.match(flags, modifierOf(*code)));
    const bool wasDown = keys.isDown(*code);
    keys.set(*code, direction);
    if (down && !wasDown)
        tellBeforePress();
    // A second press or a release of a key that is not down changes nothing and sends nothing.
    if (down != wasDown)
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(*code + kEvdevOffset), down, CurrentTime);
}

// Tries the layout's own keys first and then a spare keycode. A character that has no keysym, or
// for which there are no spares, counts as done and is skipped, so it cannot hold up what is
// queued behind it.
auto X11Sink::Impl::text(char32_t c) -> Outcome {
    auto sym = keysymFor(c);
    if (!sym)
        return Outcome::done;
    unlockCaps();
    if (auto place = layoutPlace(*sym)) {
        send(keys.match(place->level == 1 ? bit(Modifier::shift) : Modifiers{0}));
        tap(place->code);
        return Outcome::done;
    }
    auto spare = spareFor(*sym, kLevels);
    if (std::holds_alternative<NoSpares>(spare))
        return Outcome::done;
    if (auto* wait = std::get_if<Outcome>(&spare))
        return *wait;
    const Slot slot = std::get<Slot>(spare);
    // Bit 0 of the level stands for Shift and bit 1 for the second group: level 2 holds the mode
    // switch key around the tap, level 3 holds Shift as well. The mode switch key is not in the
    // key state, so it has to be released right here.
    send(keys.match(slot.level & 1 ? bit(Modifier::shift) : Modifiers{0}));
    const bool group2 = (slot.level & 2) && modeSwitch;
    if (group2)
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(*modeSwitch), True, CurrentTime);
    tap(slot.code);
    if (group2)
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(*modeSwitch), False, CurrentTime);
    used(slot);
    return Outcome::done;
}

auto X11Sink::Impl::media(std::int64_t code, KeyDirection direction, EventFlags flags) -> Outcome {
    if (direction == KeyDirection::up) {
        // The release goes to the keycode that was pressed, even if the symbol has since moved to
        // another one. A release without a recorded press is ignored.
        auto it = mediaDown.find(code);
        if (it == mediaDown.end())
            return Outcome::done;
        const int x = it->second;
        mediaDown.erase(it);
        keys.set(static_cast<std::uint16_t>(x - kEvdevOffset), KeyDirection::up);
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(x), False, CurrentTime);
        if (isSpare(x))
            used(Slot{x, 0});
        return Outcome::done;
    }
    if (mediaDown.contains(code))
        return Outcome::done;
    auto sym = mediaKeysym(code);
    if (!sym)
        return Outcome::done;
    int x = 0;
    // Level 0 only, as a symbol that needs Shift would clash with the event's own flags.
    if (auto it = layout.find(*sym); it != layout.end() && it->second.level == 0) {
        x = it->second.code;
    } else {
        // A media key carries no modifiers: the plain level only.
        auto spare = spareFor(*sym, 1);
        if (std::holds_alternative<NoSpares>(spare))
            return Outcome::done;
        if (auto* wait = std::get_if<Outcome>(&spare))
            return *wait;
        x = std::get<Slot>(spare).code;
        used(Slot{x, 0});
    }
    // Something else already holds this keycode. No press is recorded, so the matching release is
    // ignored too and does not let go of the other key.
    if (keys.isDown(static_cast<std::uint16_t>(x - kEvdevOffset)))
        return Outcome::done;
    send(keys.match(flags));  // a media key carries exactly its own flags too
    mediaDown[code] = x;
    keys.set(static_cast<std::uint16_t>(x - kEvdevOffset), KeyDirection::down);
    tellBeforePress();
    XTestFakeKeyEvent(dpy, static_cast<unsigned>(x), True, CurrentTime);
    return Outcome::done;
}

// Pending work and timers go first, so nothing more is typed during the teardown. Keys and buttons
// are then released before the spares are restored.
void X11Sink::Impl::shutdown() {
    pending.clear();
    pendingChars = 0;
    paceTimer.reset();
    restoreTimer.reset();
    pongWatch.reset();
    relockCaps();
    send(keys.releaseAll());
    for (int i = 0; i < 2; ++i)
        if (buttonDown[i])
            XTestFakeButtonEvent(dpy, i == 0 ? 1 : 3, False, CurrentTime);
    restoreSpares(true);
    // Waits until the server has handled the releases. Only then are the button flags cleared and
    // the watcher told, so it does not hear of a release that has yet to happen.
    XSync(dpy, False);
    buttonDown = {};
    tellWatcher();
    forgetErrors(dpy);
    XCloseDisplay(dpy);
}

std::unique_ptr<X11Sink> X11Sink::open(WorkQueue& queue, CommandKey command,
                                       const char* displayName, XHeldInputWatcher* watcher) {
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    tolerateErrors(dpy);
    auto impl = std::make_unique<Impl>(queue, dpy, command);
    impl->screen = DefaultScreen(dpy);
    impl->watcher = watcher;
    // The argument may be null; this is the name Xlib really used, which the watcher needs to find
    // the same display.
    impl->displayName = DisplayString(dpy);
    impl->root = RootWindow(dpy, impl->screen);
    impl->wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    impl->netWmPing = XInternAtom(dpy, "_NET_WM_PING", False);
    // Our own fake events must not be held back by a grab of another client.
    XTestGrabControl(dpy, True);
    int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(dpy, &opcode, &impl->xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned stateDetails = XkbGroupStateMask | XkbModifierLockMask;
        // Events are selected before the state is read, so a change between the two still arrives
        // as an event.
        XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, stateDetails, stateDetails);
        XkbStateRec state{};
        if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
            impl->group = state.group;
            impl->lockedMods = state.locked_mods;
        }
    } else {
        impl->xkbEventBase = -1;
    }
    impl->readKeymap();
    return std::unique_ptr<X11Sink>(new X11Sink(std::move(impl)));
}

X11Sink::X11Sink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

X11Sink::~X11Sink() {
    impl_->assertOnQueue();
    impl_->shutdown();
}

Point X11Sink::currentLocation() {
    impl_->assertOnQueue();
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // The query leaves behind the requests buffered so far, so motion posted earlier in the batch
    // reaches the server before it.
    const bool ok = XQueryPointer(impl_->dpy, impl_->root, &rootReturn, &child, &rootX, &rootY,
                                  &winX, &winY, &mask);
    if (impl_->pongWatch)
        impl_->handleEvents();  // an answer read with the reply is not on the socket any more
    if (!ok)
        return Point{};
    return Point{double(rootX), double(rootY)};
}

void X11Sink::postMouse(EventType type, Point location, MouseButton, MouseFields,
                        EventFlags heldFlags) {
    impl_->assertOnQueue();
    // The button argument is unused: mouse() takes the button from the event type.
    impl_->now([impl = impl_.get(), type, location, heldFlags] {
        impl->mouse(type, location, heldFlags);
    });
}

void X11Sink::postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
    impl_->assertOnQueue();
    impl_->now([impl = impl_.get(), vertical, horizontal, heldFlags] {
        impl->scroll(vertical, horizontal, heldFlags);
    });
}

void X11Sink::postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                      std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
    impl_->assertOnQueue();
    // Everything is captured by value because the work may run long after this call has returned.
    impl_->run([impl = impl_.get(), keyCode, direction, flags, type, autorepeat] {
        impl->key(keyCode, direction, flags, type, autorepeat);
        return Impl::Outcome::done;
    });
}

void X11Sink::postUnicode(KeyDirection direction, std::u16string_view units) {
    impl_->assertOnQueue();
    // The characters go in with the key-down, as the focused application takes them.
    if (direction != KeyDirection::down)
        return;
    // The characters are copied out now, since the view need not outlive this call while the text
    // waits.
    impl_->runText(codePoints(units));
}

void X11Sink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                std::int64_t) {
    impl_->assertOnQueue();
    const auto event = mediaKeyEvent(subtype, data1);
    if (!event)
        return;
    // Passing on the outcome lets a press wait for a spare keycode; its release, posted later,
    // stays behind it in the list.
    impl_->run([impl = impl_.get(), event = *event, flags] {
        return impl->media(event.mediaCode, event.direction, flags);
    });
}

void X11Sink::setCommandKey(CommandKey command) {
    impl_->assertOnQueue();
    impl_->keys.setCommandKey(command);
}

// A task that is already queued stays queued and flushes again, with whatever was buffered in
// between.
void X11Sink::flush() {
    impl_->flush();
}

}  // namespace nivlet
