// The XTest sink's state and its parts, for the files that implement it: posting
// (x11_sink.cpp), the key map and its spare slots (x11_sink_keymap.cpp), and the rounds
// that tell when a client has read the keys of a slot (x11_sink_rounds.cpp).
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "input/key_state.h"
#include "input/wheel_clicks.h"
#include "platform/x11/x11_sink.h"

namespace nivlet {

struct X11Sink::Impl {
    static constexpr int kEvdevOffset = 8;  // X keycode = evdev code + 8
    // The key symbol that types |c|, if any.
    static std::optional<KeySym> keysymFor(char32_t c);
    // X keycodes never taken as spares: the modifiers we press and the media keys. A key
    // position of the layout that has no symbols types nothing, so it may serve as a spare.
    static std::set<int> reservedKeycodes();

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
    WheelClicks wheel;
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

    void readKeymap();

    // Mode_switch selects group 2 while held, for core clients (through its modifier) and
    // XKB ones (its action) alike: two more levels on every spare keycode.
    void readModeSwitch();
    bool isSpare(int code) const;

    // What the server told us: read from the connection (a read that does not wait), or
    // only what our own round trips have already read (no system call).
    void handleEvents(bool read = true);

    // --- sending ---

    void send(const KeyState::Changes& changes);
    void tap(int code);
    void click(unsigned button, int n);
    bool validCode(int code) const { return code >= minCode && code <= maxCode; }
    void markDirty();
    void flush();

    // --- rounds: when the focused client has read the keys of spare slots ---

    void closeRound();

    // The window that gets the keys, when its client answers pings (_NET_WM_PING): the
    // focus or, with the focus following the pointer, the window under it, or an ancestor.
    std::optional<Window> pingableFocus();

    // |w| or the first of its ancestors that lists _NET_WM_PING among its protocols.
    std::optional<Window> pingableAncestor(Window w);
    Window windowUnderPointer();
    bool answersPings(Window w);

    // The client answers on the root window, to whoever listens there for (sub)structure
    // events: we listen while an answer is awaited.
    void ping(Window w, std::uint64_t id);
    void pong(std::uint32_t token, Window w);

    // Rounds whose time is up, in order; a client that let its ping go unanswered is not
    // asked again until it answers one.
    void settleRounds();
    void stopWatchingWhenNoneAwaited();
    bool slotFree(const Spare& s, int level) const;
    XHeldInput heldNow() const;
    void tellWatcher();

    // Before a press leaves, when it adds to what the watcher knows: Xlib sends its buffer
    // by itself when it fills, so a long batch can put a press on the server before the
    // batch ends.
    void tellBeforePress();
    bool textWaits() const { return !pending.empty() && pending.front().text; }

    // A batch starts with what the server told us meanwhile (layout, group, locks): a
    // read that does not wait.
    void startBatch();

    // Pointer events go out at once, whatever text waits. They need nothing the server
    // tells (layout, group, locks), so they read nothing.
    void now(const std::function<void()>& work);

    // Runs queued work in order; stops at text that waits for a spare keycode.
    void run(std::function<Outcome()> work);

    // Characters of one piece of text wait together, so that their spare slots are bound
    // together.
    void runText(const std::vector<char32_t>& characters);

    // Waiting text goes on with what the server told us meanwhile.
    void resume();
    void drain();

    // Text waits for the oldest round to be read (an answer wakes it sooner), or for a
    // spare key that is held down.
    void schedulePace();

    // --- mouse ---

    void mouse(EventType type, Point at, EventFlags heldFlags);
    void scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags);

    // --- keys ---

    void key(std::uint16_t macKey, KeyDirection direction, EventFlags flags,
             std::optional<EventType> type, std::optional<std::int64_t> autorepeat);

    // The spare slot bound to |sym|, binding one when it must (below |maxLevels|); wait
    // when every slot is still in use, NoSpares when there are none at all.
    struct NoSpares {};
    std::variant<Slot, Outcome, NoSpares> spareFor(KeySym sym, int maxLevels, bool write = true);

    // The slot below |usable| levels that carries |sym| now, if any.
    std::optional<Slot> boundSlot(KeySym sym, int usable) const;

    // Binds free slots for the characters that wait, before any of them is typed: a
    // client that reloads its whole key map on each change (xkbcommon ones do) then
    // reloads once per run of spare keycodes, not once per character.
    void bindAhead();

    // One request per run of adjacent spare keycodes: keys of the layout are never
    // written, so their own key types and actions stay as they are.
    void writeMappings(std::vector<int> codes);
    void used(Slot slot);
    Spare* spareAt(int code);

    // Clears the bound slots that have rested long enough (all of them at shutdown).
    void restoreSpares(bool all);
    std::optional<int> capsKey() const;
    void unlockCaps();
    void relockCaps();

    // The layout's own key for |sym| when it types it: in the first group only.
    std::optional<Place> layoutPlace(KeySym sym) const;
    Outcome text(char32_t c);
    Outcome media(std::int64_t code, KeyDirection direction, EventFlags flags);
    void shutdown();
};

}  // namespace nivlet
