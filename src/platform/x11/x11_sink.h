#pragma once

#include <memory>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "input/key_codes.h"
#include "input/wheel_clicks.h"
#include "platform/x11/x_guardian.h"

namespace nivlet {

// Input into an X server through XTest, on a connection of its own.
//
// Lives on the receiver's queue: open, call and destroy it there. Requests are buffered
// and go out once per batch: the first call after a flush queues one flush task, which
// runs right after the current task. Nothing in the posting paths waits for the server.
//
// Translation at this edge:
// - mouse: the location is what counts (motion, then the button); deltas are ignored.
//   Left is button 1, right button 3; dragged types are motion only. Pointer events and
//   scrolling go out at once, never behind text that waits.
// - scroll: pixels become wheel clicks, kPixelsPerWheelClick each, the remainder kept
//   per axis for kScrollRest. Positive vertical scrolls up (button 4, as a wheel turned
//   away from the user), positive horizontal scrolls left (button 6); negative ones give
//   5 and 7.
// - keys: macOS key codes through the positional table; modifier keys are pressed or
//   released around an event when the modifiers we hold differ from its flags, and put
//   back at the end of the batch. The server repeats held keys itself (XTest ones too),
//   as its settings say, so our own repeat events are dropped. Keys and media keys keep
//   their order with text: they wait behind it.
// - text is typed exactly, with no modifiers and Caps Lock let go of for the whole batch
//   (put back once, when no text waits any more). Characters of the layout's first group
//   are typed on their keys; others on spare keycodes (no key symbols), each with up to
//   kLevels slots (plain, Shift, and with Mode_switch held, when the layout has it, group
//   2 plain and Shift). A client reads a changed key map only when it handles the key, so
//   a slot is rebound only once the keys of its batch have been read: when the focused
//   window's client answers a ping (_NET_WM_PING) sent after them, or kRebindAfter after
//   them for a client that does not take pings (kPongWait for one that stopped
//   answering). The slots text needs next are bound together, one request per run of
//   adjacent spare keycodes, and cleared kRestoreAfter after their last use. Text that
//   needs more slots than are free waits; at most kMaxPendingText characters wait, more
//   are dropped with one line on standard error.
// - media keys: system-defined subtype 8 as XF86Audio* keys.
class X11Sink final : public EventSink {
  public:
    // Connects to |displayName| (null: $DISPLAY). Null when there is no such display or
    // it has no XTest. One round trip or two; call it on the receiver's queue. |watcher|
    // (the guardian), when given, hears what is held down before each batch goes out, and
    // before a press that adds to what it knows.
    static std::unique_ptr<X11Sink> open(WorkQueue& queue, CommandKey command,
                                         const char* displayName = nullptr,
                                         XHeldInputWatcher* watcher = nullptr);
    // Releases every key and button it still holds and clears the keycodes it bound.
    ~X11Sink() override;
    X11Sink(const X11Sink&) = delete;
    X11Sink& operator=(const X11Sink&) = delete;

    // Asks the server (a round trip): for rare use, never per tick.
    Point currentLocation() override;
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override;
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override;
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override;
    void postUnicode(KeyDirection direction, std::u16string_view units) override;
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override;

    // For keys pressed from now on.
    void setCommandKey(CommandKey command);
    // Sends what is buffered now (the queued flush task does the same).
    void flush();

    static constexpr double kPixelsPerWheelClick = WheelClicks::kPixelsPerClick;
    // A scroll remainder below one click is dropped after this long without scrolling.
    static constexpr double kScrollRest = WheelClicks::kRest;
    static constexpr double kRebindAfter = 0.1;
    static constexpr double kPongWait = 1.0;
    static constexpr double kRestoreAfter = 2.0;
    // Levels of a spare keycode that text may use.
    static constexpr int kLevels = 4;
    // Text characters that may wait for spare keycodes; more are dropped, with one line on
    // standard error per backlog.
    static constexpr std::size_t kMaxPendingText = 2000;

    struct Impl;

  private:
    explicit X11Sink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
