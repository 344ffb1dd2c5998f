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
#include "platform/x11/x_send.h"

namespace nivlet {

namespace {

constexpr int kEvdevOffset = 8;  // X keycode = evdev code + 8

// The key symbol that types |c|, if any.
std::optional<KeySym> keysymFor(char32_t c) {
    switch (c) {
        case U'\t':
            return XK_Tab;
        case U'\n':
        case U'\r':
            return XK_Return;
        case 0x08:
            return XK_BackSpace;
        case 0x1b:
            return XK_Escape;
        case 0x7f:
            return XK_Delete;
        default:
            break;
    }
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return std::nullopt;
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return std::nullopt;
    if (c < 0x100)
        return static_cast<KeySym>(c);  // Latin-1 symbols are their code points
    return static_cast<KeySym>(0x01000000 | c);
}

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

int toCoordinate(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::lround(v), -32768L, 32767L));
}

// X keycodes never taken as spares: the modifiers we press and the media keys. A key
// position of the layout that has no symbols types nothing, so it may serve as a spare.
std::set<int> reservedKeycodes() {
    std::set<int> codes{kEvdevOffset};  // keycode 8 (no key) confuses some clients
    for (auto media : {0, 1, 7, 16, 17, 18})
        if (auto e = evdevMediaKey(media))
            codes.insert(*e + kEvdevOffset);
    for (auto m : kModifiers) codes.insert(evdevKey(m) + kEvdevOffset);
    for (std::uint16_t right : {54, 97, 100, 126}) codes.insert(right + kEvdevOffset);
    return codes;
}

}  // namespace

struct X11Sink::Impl {
    // A keycode without key symbols that we bind to characters for a while, one per
    // level: plain, Shift, Mode_switch, Shift + Mode_switch (the core map's first four
    // symbols: group 1 levels 1 and 2, group 2 levels 1 and 2).
    struct Spare {
        int code;
        std::array<KeySym, kLevels> bound{};  // NoSymbol (0) when free
        std::array<double, kLevels> usedAt = restedLong();
        std::array<std::uint64_t, kLevels> round{};  // the round that last used it
        bool any() const {
            return std::any_of(bound.begin(), bound.end(), [](KeySym k) { return k != NoSymbol; });
        }
    };
    static constexpr std::array<double, kLevels> restedLong() {
        std::array<double, kLevels> a{};
        a.fill(-std::numeric_limits<double>::infinity());
        return a;
    }
    // One level of a spare keycode.
    struct Slot {
        int code;
        int level;
    };
    // Where a key symbol sits in the layout: keycode and level (1 = with Shift).
    struct Place {
        int code;
        int level;
    };
    enum class Outcome { done, wait };
    // The slots one batch used. Its keys are read by the focused client with the key map
    // as the client last loaded it, so none of them changes until the client has read
    // them: known when it answers a ping sent after them (it handles events in order),
    // else assumed kRebindAfter later, or kPongWait later when it stopped answering.
    struct Round {
        std::uint64_t id = 0;
        double closedAt = 0;
        std::optional<Window> pinged;
    };

    Impl(WorkQueue& q, Display* d, CommandKey command) : queue(q), dpy(d), keys(command) {}

    WorkQueue& queue;
    Display* dpy;
    int screen = 0;
    Window root = 0;
    KeyState keys;
    int minCode = 8, maxCode = 255;
    int symsPerCode = 1;
    std::unordered_map<KeySym, Place> layout;
    std::vector<Spare> spares;
    // Levels usable on spares: 2, or 4 when the layout has a Mode_switch key on a modifier.
    int levels = 2;
    std::optional<int> modeSwitch;
    // Text characters waiting in |pending|, and whether this backlog has dropped some.
    std::size_t pendingChars = 0;
    bool droppedText = false;
    std::set<int> excluded = reservedKeycodes();
    int xkbEventBase = -1;
    int group = 0;
    unsigned lockedMods = 0;
    // Caps Lock is let go of while text is typed (text is exact, as its characters).
    bool capsUnlocked = false;
    int lockChangesToSkip = 0;  // our own Caps Lock taps, not yet reported back
    double remainderV = 0, remainderH = 0;
    double scrolledAt = -std::numeric_limits<double>::infinity();
    std::array<bool, 2> buttonDown{};
    std::unordered_map<std::int64_t, int> mediaDown;  // media code → keycode pressed
    // Keys, media keys and text, in order; pointer events never wait here.
    struct Work {
        std::function<Outcome()> run;
        bool text = false;
        char32_t character = 0;  // of text
    };
    std::deque<Work> pending;
    std::uint64_t openRound = 1;  // the round slots used now belong to
    bool roundUsed = false;
    std::uint64_t doneThrough = 0;  // every round up to this one has been read
    std::deque<Round> awaiting;
    Atom wmProtocols = 0, netWmPing = 0;
    Window focusSeen = 0;  // the focus the cached answer below is for, and when
    double focusSeenAt = -std::numeric_limits<double>::infinity();
    std::optional<Window> focusPingable;
    std::set<Window> silent;  // windows whose client let a ping go unanswered
    std::unique_ptr<FdWatch> pongWatch;
    bool flushQueued = false;
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    std::unique_ptr<Timer> paceTimer;
    std::unique_ptr<Timer> restoreTimer;
    XHeldInputWatcher* watcher = nullptr;
    std::string displayName;
    std::optional<XHeldInput> told;  // what the watcher last took

    static constexpr double kFocusRecheck = 2.0;

    void assertOnQueue() const { NIVLET_ASSERT_ON(queue); }

    // --- set-up and server state ---

    void readKeymap() {
        XDisplayKeycodes(dpy, &minCode, &maxCode);
        int per = 0;
        const int count = maxCode - minCode + 1;
        KeySym* syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), count, &per);
        if (!syms)
            return;
        symsPerCode = std::max(per, 1);
        std::vector<Spare> before = std::move(spares);
        spares.clear();
        layout.clear();
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym* s = syms + static_cast<std::size_t>(code - minCode) * per;
            const bool empty = std::all_of(s, s + per, [](KeySym k) { return k == NoSymbol; });
            auto old = std::find_if(before.begin(), before.end(),
                                    [&](const Spare& sp) { return sp.code == code; });
            bool ours = old != before.end() && old->any();
            for (int l = 0; ours && l < kLevels; ++l)
                ours = (l < per ? s[l] : NoSymbol) == old->bound[static_cast<std::size_t>(l)];
            if (!excluded.contains(code) && (empty || ours)) {
                spares.push_back(ours ? *old : Spare{code});
                continue;
            }
            for (int level = 0; level < std::min(per, 2); ++level) {
                if (s[level] != NoSymbol && !layout.contains(s[level]))
                    layout[s[level]] = Place{code, level};
            }
        }
        XFree(syms);
        readModeSwitch();
    }

    // Mode_switch selects group 2 while held, for core clients (through its modifier) and
    // XKB ones (its action) alike: two more levels on every spare keycode.
    void readModeSwitch() {
        modeSwitch.reset();
        levels = 2;
        auto it = layout.find(XK_Mode_switch);
        if (it == layout.end() || it->second.level != 0 || symsPerCode < 4)
            return;
        XModifierKeymap* map = XGetModifierMapping(dpy);
        if (!map)
            return;
        bool onModifier = false;
        for (int m = Mod1MapIndex; m <= Mod5MapIndex; ++m)
            for (int k = 0; k < map->max_keypermod; ++k)
                onModifier =
                    onModifier || map->modifiermap[m * map->max_keypermod + k] == it->second.code;
        XFreeModifiermap(map);
        if (!onModifier)
            return;
        modeSwitch = it->second.code;
        levels = kLevels;
    }

    bool isSpare(int code) const {
        return std::any_of(spares.begin(), spares.end(),
                           [&](const Spare& s) { return s.code == code; });
    }

    // What the server told us: read from the connection (a read that does not wait), or
    // only what our own round trips have already read (no system call).
    void handleEvents(bool read = true) {
        while (XEventsQueued(dpy, read ? QueuedAfterFlush : QueuedAlready) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage) {
                const auto& m = ev.xclient;
                if (m.message_type == wmProtocols && m.format == 32 &&
                    static_cast<Atom>(m.data.l[0]) == netWmPing)
                    pong(static_cast<std::uint32_t>(m.data.l[1]), static_cast<Window>(m.data.l[2]));
            } else if (ev.type == MappingNotify) {
                auto& m = ev.xmapping;
                XRefreshKeyboardMapping(&m);
                if (m.request != MappingKeyboard)
                    continue;
                bool onlySpares = true;
                for (int c = m.first_keycode; c < m.first_keycode + m.count; ++c)
                    onlySpares = onlySpares && isSpare(c);
                if (!onlySpares)
                    readKeymap();  // someone else changed the layout
            } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
                const auto* x = reinterpret_cast<const XkbEvent*>(&ev);
                if (x->any.xkb_type == XkbStateNotify) {
                    group = x->state.group;
                    if (!(x->state.changed & XkbModifierLockMask))
                        continue;
                    // Our own taps come back as changes too; the last one has the truth.
                    if (lockChangesToSkip > 0 && --lockChangesToSkip > 0)
                        continue;
                    lockedMods = x->state.locked_mods;
                } else if (x->any.xkb_type == XkbNewKeyboardNotify) {
                    readKeymap();
                }
            }
        }
    }

    // --- sending ---

    void send(const KeyState::Changes& changes) {
        if (std::any_of(changes.begin(), changes.end(),
                        [](const auto& c) { return c.direction == KeyDirection::down; }))
            tellBeforePress();
        for (const auto& c : changes)
            XTestFakeKeyEvent(dpy, c.code + kEvdevOffset, c.direction == KeyDirection::down,
                              CurrentTime);
    }

    void tap(int code) {
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), True, CurrentTime);
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(code), False, CurrentTime);
    }

    void click(unsigned button, int n) {
        for (int i = 0; i < n; ++i) {
            XTestFakeButtonEvent(dpy, button, True, CurrentTime);
            XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        }
    }

    bool validCode(int code) const { return code >= minCode && code <= maxCode; }

    void markDirty() {
        if (flushQueued)
            return;
        flushQueued = true;
        queue.post([this, token = std::weak_ptr<int>(alive)] {
            if (token.lock())
                flush();
        });
    }

    void flush() {
        assertOnQueue();
        flushQueued = false;
        // Caps Lock stays off for the whole paced batch and comes back once, at its end.
        if (!textWaits())
            relockCaps();
        send(keys.restore());
        tellWatcher();  // before the batch leaves, so nothing is down that it does not know
        closeRound();
        // Nothing is read here: a pointer stream would pay reads per batch for nothing.
        sendBuffered(dpy);
        handleEvents(false);
        if (textWaits())
            schedulePace();
    }

    // --- rounds: when the focused client has read the keys of spare slots ---

    void closeRound() {
        if (!roundUsed)
            return;
        roundUsed = false;
        Round r{openRound++, queue.now(), pingableFocus()};
        if (r.pinged)
            ping(*r.pinged, r.id);
        awaiting.push_back(r);
    }

    // The window that gets the keys, when its client answers pings (_NET_WM_PING): the
    // focus or, with the focus following the pointer, the window under it, or an ancestor.
    std::optional<Window> pingableFocus() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        if (focus == None)
            return std::nullopt;
        // A window's protocols rarely change: looked up again when the focus moves, or
        // after a while.
        const double t = queue.now();
        if (focus == PointerRoot || focus != focusSeen || t - focusSeenAt >= kFocusRecheck) {
            focusSeen = focus;
            focusSeenAt = t;
            focusPingable = pingableAncestor(focus == PointerRoot ? windowUnderPointer() : focus);
        }
        return focusPingable && !silent.contains(*focusPingable) ? focusPingable : std::nullopt;
    }

    // |w| or the first of its ancestors that lists _NET_WM_PING among its protocols.
    std::optional<Window> pingableAncestor(Window w) {
        for (int depth = 0; depth < 32 && w != None && w != root; ++depth) {
            if (answersPings(w))
                return w;
            Window rootReturn = 0, parent = None, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n))
                break;
            if (children)
                XFree(children);
            w = parent;
        }
        return std::nullopt;
    }

    Window windowUnderPointer() {
        Window w = root;
        for (int depth = 0; depth < 32; ++depth) {
            Window rootReturn = 0, child = None;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned mask = 0;
            if (!XQueryPointer(dpy, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) ||
                child == None)
                break;
            w = child;
        }
        return w;
    }

    bool answersPings(Window w) {
        Atom* protocols = nullptr;
        int n = 0;
        if (!XGetWMProtocols(dpy, w, &protocols, &n))
            return false;
        const bool yes = std::find(protocols, protocols + n, netWmPing) != protocols + n;
        XFree(protocols);
        return yes;
    }

    // The client answers on the root window, to whoever listens there for (sub)structure
    // events: we listen while an answer is awaited.
    void ping(Window w, std::uint64_t id) {
        if (!pongWatch) {
            XSelectInput(dpy, root, StructureNotifyMask | SubstructureNotifyMask);
            pongWatch = queue.watchReadable(ConnectionNumber(dpy), [this] { handleEvents(); });
        }
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = wmProtocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(netWmPing);
        ev.xclient.data.l[1] = static_cast<long>(static_cast<std::uint32_t>(id));
        ev.xclient.data.l[2] = static_cast<long>(w);
        XSendEvent(dpy, w, False, NoEventMask, &ev);
    }

    void pong(std::uint32_t token, Window w) {
        // A client answers in order: every round pinged up to this one has been read.
        auto answered = std::find_if(awaiting.begin(), awaiting.end(), [&](const Round& r) {
            return r.pinged && static_cast<std::uint32_t>(r.id) == token;
        });
        silent.erase(w);  // late or not, it answers
        if (answered == awaiting.end())
            return;
        doneThrough = answered->id;
        awaiting.erase(awaiting.begin(), answered + 1);
        stopWatchingWhenNoneAwaited();
        if (!pending.empty())
            queue.post([this, token = std::weak_ptr<int>(alive)] {
                if (token.lock())
                    resume();
            });
    }

    // Rounds whose time is up, in order; a client that let its ping go unanswered is not
    // asked again until it answers one.
    void settleRounds() {
        const double t = queue.now();
        while (!awaiting.empty()) {
            const Round& r = awaiting.front();
            if (t - r.closedAt < (r.pinged ? kPongWait : kRebindAfter))
                break;
            if (r.pinged && silent.size() < 64)
                silent.insert(*r.pinged);
            doneThrough = r.id;
            awaiting.pop_front();
        }
        stopWatchingWhenNoneAwaited();
    }

    void stopWatchingWhenNoneAwaited() {
        if (!pongWatch ||
            std::any_of(awaiting.begin(), awaiting.end(), [](const Round& r) { return r.pinged; }))
            return;
        pongWatch.reset();
        XSelectInput(dpy, root, NoEventMask);
    }

    bool slotFree(const Spare& s, int level) const {
        return s.round[static_cast<std::size_t>(level)] <= doneThrough;
    }

    XHeldInput heldNow() const {
        XHeldInput h;
        for (int code = 0; code + kEvdevOffset < 256; ++code)
            if (keys.isDown(static_cast<std::uint16_t>(code)))
                h.keycodes.set(static_cast<std::size_t>(code + kEvdevOffset));
        h.buttons[1] = buttonDown[0];
        h.buttons[3] = buttonDown[1];
        return h;
    }

    void tellWatcher() {
        if (!watcher)
            return;
        const XHeldInput now = heldNow();
        if (told == now)
            return;
        if (watcher->held(displayName, now))
            told = now;
    }

    // Before a press leaves, when it adds to what the watcher knows: Xlib sends its buffer
    // by itself when it fills, so a long batch can put a press on the server before the
    // batch ends.
    void tellBeforePress() {
        if (!watcher)
            return;
        const XHeldInput now = heldNow();
        if (told && (now.keycodes & ~told->keycodes).none() &&
            (now.buttons & ~told->buttons).none())
            return;
        if (watcher->held(displayName, now))
            told = now;
    }

    bool textWaits() const { return !pending.empty() && pending.front().text; }

    // A batch starts with what the server told us meanwhile (layout, group, locks): a
    // read that does not wait.
    void startBatch() {
        if (!flushQueued)
            handleEvents();
    }

    // Pointer events go out at once, whatever text waits. They need nothing the server
    // tells (layout, group, locks), so they read nothing.
    void now(const std::function<void()>& work) {
        work();
        markDirty();
    }

    // Runs queued work in order; stops at text that waits for a spare keycode.
    void run(std::function<Outcome()> work) {
        startBatch();
        pending.push_back(Work{std::move(work)});
        if (pending.size() == 1)
            drain();
    }

    // Characters of one piece of text wait together, so that their spare slots are bound
    // together.
    void runText(const std::vector<char32_t>& characters) {
        startBatch();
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
                break;
            }
            ++pendingChars;
            pending.push_back(Work{[this, c] { return text(c); }, true, c});
        }
        if (idle && !pending.empty())
            drain();
    }

    // Waiting text goes on with what the server told us meanwhile.
    void resume() {
        handleEvents();
        drain();
    }

    void drain() {
        settleRounds();
        bindAhead();
        while (!pending.empty()) {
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
        markDirty();
    }

    // Text waits for the oldest round to be read (an answer wakes it sooner), or for a
    // spare key that is held down.
    void schedulePace() {
        double next = queue.now() + kRebindAfter;
        if (!awaiting.empty()) {
            const Round& r = awaiting.front();
            next = r.closedAt + (r.pinged ? kPongWait : kRebindAfter);
        }
        if (!paceTimer)
            paceTimer = queue.makeTimer([this] { resume(); });
        paceTimer->schedule(std::max(next, queue.now()), 0, 0.002);
    }

    // --- mouse ---

    void mouse(EventType type, Point at, EventFlags heldFlags) {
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

    void scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) {
        // What is left below a click belongs to this gesture only: a later one, maybe in
        // another window, starts from nothing.
        const double t = queue.now();
        if (t - scrolledAt > kScrollRest)
            remainderV = remainderH = 0;
        scrolledAt = t;
        auto clicks = [](double& remainder, std::int32_t pixels) {
            remainder += pixels;
            const double n = std::trunc(remainder / kPixelsPerWheelClick);
            remainder -= n * kPixelsPerWheelClick;
            return static_cast<int>(n);
        };
        const int v = clicks(remainderV, vertical);
        const int h = clicks(remainderH, horizontal);
        if (v == 0 && h == 0)
            return;
        send(keys.match(heldFlags));
        click(v > 0 ? 4 : 5, std::abs(v));
        click(h > 0 ? 6 : 7, std::abs(h));
    }

    // --- keys ---

    void key(std::uint16_t macKey, KeyDirection direction, EventFlags flags,
             std::optional<EventType> type, std::optional<std::int64_t> autorepeat) {
        // The server repeats held keys itself, as its settings say (per key, or not at
        // all); ours would be a second stream.
        if (autorepeat && *autorepeat != 0)
            return;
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
        if (type != EventType::flagsChanged)
            send(keys.match(flags, modifierOf(*code)));
        const bool wasDown = keys.isDown(*code);
        keys.set(*code, direction);
        if (down && !wasDown)
            tellBeforePress();
        if (down != wasDown)
            XTestFakeKeyEvent(dpy, static_cast<unsigned>(*code + kEvdevOffset), down, CurrentTime);
    }

    // The spare slot bound to |sym|, binding one when it must (below |maxLevels|); wait
    // when every slot is still in use, NoSpares when there are none at all.
    struct NoSpares {};
    std::variant<Slot, Outcome, NoSpares> spareFor(KeySym sym, int maxLevels, bool write = true) {
        const int usable = std::min(levels, maxLevels);
        if (auto bound = boundSlot(sym, usable))
            return *bound;
        if (spares.empty())
            return NoSpares{};
        // A slot may change once the client has read the key it typed: the others on the
        // same keycode keep their symbols, so they may still be on their way.
        Spare* best = nullptr;
        int bestLevel = 0;
        for (auto& s : spares) {
            if (keys.isDown(static_cast<std::uint16_t>(s.code - kEvdevOffset)))
                continue;
            for (int l = 0; l < usable; ++l) {
                const double used = s.usedAt[static_cast<std::size_t>(l)];
                if (!slotFree(s, l))
                    continue;
                if (!best || used < best->usedAt[static_cast<std::size_t>(bestLevel)]) {
                    best = &s;
                    bestLevel = l;
                }
            }
        }
        if (!best)
            return Outcome::wait;
        best->bound[static_cast<std::size_t>(bestLevel)] = sym;
        best->round[static_cast<std::size_t>(bestLevel)] = openRound;  // not taken again
        roundUsed = true;
        if (write)
            writeMappings({best->code});
        return Slot{best->code, bestLevel};
    }

    // The slot below |usable| levels that carries |sym| now, if any.
    std::optional<Slot> boundSlot(KeySym sym, int usable) const {
        for (const auto& s : spares)
            for (int l = 0; l < usable; ++l)
                if (s.bound[static_cast<std::size_t>(l)] == sym)
                    return Slot{s.code, l};
        return std::nullopt;
    }

    // Binds free slots for the characters that wait, before any of them is typed: a
    // client that reloads its whole key map on each change (xkbcommon ones do) then
    // reloads once per run of spare keycodes, not once per character.
    void bindAhead() {
        std::vector<int> codes;
        for (const auto& w : pending) {
            if (!w.text)
                continue;
            auto sym = keysymFor(w.character);
            if (!sym || layoutPlace(*sym) || boundSlot(*sym, levels))
                continue;
            auto slot = spareFor(*sym, kLevels, false);
            if (!std::holds_alternative<Slot>(slot))
                break;
            codes.push_back(std::get<Slot>(slot).code);
        }
        writeMappings(std::move(codes));
    }

    // One request per run of adjacent spare keycodes: keys of the layout are never
    // written, so their own key types and actions stay as they are.
    void writeMappings(std::vector<int> codes) {
        std::sort(codes.begin(), codes.end());
        codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
        const auto per = static_cast<std::size_t>(symsPerCode);
        std::vector<KeySym> syms;
        for (std::size_t i = 0; i < codes.size();) {
            std::size_t j = i;
            syms.clear();
            while (j < codes.size() && codes[j] == codes[i] + static_cast<int>(j - i)) {
                const Spare* spare = spareAt(codes[j]);
                if (!spare)
                    break;
                syms.resize(syms.size() + per, NoSymbol);
                std::copy_n(spare->bound.begin(), std::min(per, spare->bound.size()),
                            syms.end() - static_cast<std::ptrdiff_t>(per));
                ++j;
            }
            if (j == i) {  // not a spare
                ++i;
                continue;
            }
            XChangeKeyboardMapping(dpy, codes[i], symsPerCode, syms.data(),
                                   static_cast<int>(j - i));
            i = j;
        }
    }

    void used(Slot slot) {
        Spare* spare = spareAt(slot.code);
        if (!spare)
            return;
        const double t = queue.now();
        spare->usedAt[static_cast<std::size_t>(slot.level)] = t;
        spare->round[static_cast<std::size_t>(slot.level)] = openRound;
        roundUsed = true;
        if (!restoreTimer)
            restoreTimer = queue.makeTimer([this] { restoreSpares(false); });
        restoreTimer->schedule(t + kRestoreAfter, 0, 0.1);
    }

    Spare* spareAt(int code) {
        for (auto& s : spares)
            if (s.code == code)
                return &s;
        return nullptr;
    }

    // Clears the bound slots that have rested long enough (all of them at shutdown).
    void restoreSpares(bool all) {
        const double t = queue.now();
        if (!all)
            settleRounds();
        std::vector<int> codes;
        for (auto& s : spares) {
            if (!s.any() || keys.isDown(static_cast<std::uint16_t>(s.code - kEvdevOffset)))
                continue;
            bool cleared = false;
            for (std::size_t l = 0; l < kLevels; ++l) {
                if (s.bound[l] == NoSymbol ||
                    (!all && (t - s.usedAt[l] < kRestoreAfter || !slotFree(s, int(l)))))
                    continue;
                s.bound[l] = NoSymbol;
                cleared = true;
            }
            if (cleared)
                codes.push_back(s.code);
        }
        writeMappings(codes);
        if (!codes.empty() && !all)
            markDirty();
    }

    std::optional<int> capsKey() const {
        auto it = layout.find(XK_Caps_Lock);
        if (it == layout.end() || it->second.level != 0)
            return std::nullopt;
        if (keys.isDown(static_cast<std::uint16_t>(it->second.code - kEvdevOffset)))
            return std::nullopt;
        return it->second.code;
    }

    void unlockCaps() {
        if (capsUnlocked || !(lockedMods & LockMask))
            return;
        auto code = capsKey();
        if (!code)
            return;
        tap(*code);
        capsUnlocked = true;
        lockedMods &= ~unsigned(LockMask);
        ++lockChangesToSkip;
    }

    void relockCaps() {
        if (!capsUnlocked)
            return;
        capsUnlocked = false;
        auto code = capsKey();
        if (!code)
            return;
        tap(*code);
        lockedMods |= LockMask;
        ++lockChangesToSkip;
    }

    // The layout's own key for |sym| when it types it: in the first group only.
    std::optional<Place> layoutPlace(KeySym sym) const {
        if (group != 0)
            return std::nullopt;
        auto it = layout.find(sym);
        if (it == layout.end() || keys.isDown(it->second.code - kEvdevOffset))
            return std::nullopt;
        return it->second;
    }

    Outcome text(char32_t c) {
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

    Outcome media(std::int64_t code, KeyDirection direction, EventFlags flags) {
        if (direction == KeyDirection::up) {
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
        if (keys.isDown(static_cast<std::uint16_t>(x - kEvdevOffset)))
            return Outcome::done;
        send(keys.match(flags));  // a media key carries exactly its own flags too
        mediaDown[code] = x;
        keys.set(static_cast<std::uint16_t>(x - kEvdevOffset), KeyDirection::down);
        tellBeforePress();
        XTestFakeKeyEvent(dpy, static_cast<unsigned>(x), True, CurrentTime);
        return Outcome::done;
    }

    void shutdown() {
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
        XSync(dpy, False);
        buttonDown = {};
        tellWatcher();
        forgetErrors(dpy);
        XCloseDisplay(dpy);
    }
};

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
    impl->displayName = DisplayString(dpy);
    impl->root = RootWindow(dpy, impl->screen);
    impl->wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    impl->netWmPing = XInternAtom(dpy, "_NET_WM_PING", False);
    // Our own fake events must not be held back by a grab of another client.
    XTestGrabControl(dpy, True);
    int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(dpy, &opcode, &impl->xkbEventBase, &xkbError, &xkbMajor, &xkbMinor)) {
        const unsigned stateDetails = XkbGroupStateMask | XkbModifierLockMask;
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
    impl_->runText(codePoints(units));
}

void X11Sink::postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                std::int64_t) {
    impl_->assertOnQueue();
    if (subtype != 8)
        return;
    const std::int64_t code = (data1 >> 16) & 0xffff;
    const std::int64_t state = (data1 >> 8) & 0xff;
    if (state != 0x0a && state != 0x0b)
        return;
    const auto direction = state == 0x0a ? KeyDirection::down : KeyDirection::up;
    impl_->run([impl = impl_.get(), code, direction, flags] {
        return impl->media(code, direction, flags);
    });
}

void X11Sink::setCommandKey(CommandKey command) {
    impl_->assertOnQueue();
    impl_->keys.setCommandKey(command);
}

void X11Sink::flush() {
    impl_->flush();
}

}  // namespace nivlet
