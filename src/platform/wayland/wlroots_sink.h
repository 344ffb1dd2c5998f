#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "input/key_codes.h"
#include "input/wheel_clicks.h"
#include "platform/wayland/held_news.h"

namespace nivlet {

// Input into a wlroots compositor (sway, Hyprland, labwc, river) through a virtual
// pointer (zwlr_virtual_pointer_v1) and a virtual keyboard (zwp_virtual_keyboard_v1) on a
// connection of its own: no root, no udev rule.
//
// Lives on the receiver's queue: open, call and destroy it there. Requests are buffered
// and go out once per batch (the first call after a flush queues one flush task); the
// connection's descriptor is watched on the queue, and nothing waits for the compositor.
//
// Translation at this edge:
// - mouse: absolute motion against the box around the compositor's outputs (wl_output
//   and xdg-output, logical pixels), so an aimed point lands where aimed; left is
//   BTN_LEFT, right BTN_RIGHT. The compositor counts multi-clicks from the timing.
// - scroll: each step is one wheel frame whose value is the pixels (positive vertical
//   scrolls up, positive horizontal left, as the remote means them), with a discrete
//   step for each kPixelsPerWheelClick crossed; a remainder below one click is kept per
//   axis for kScrollRest.
// - keys: macOS key codes through the positional table onto the user's layout (the
//   keymap the seat had when we came, else xkbcommon's default), modifiers pressed or
//   released around an event to match its flags, and put back at the end of the batch.
//   Clients repeat held keys themselves, so our own repeat events are dropped.
// - text is typed exactly: the layout's characters (first group, plain or with Shift)
//   on their keys, others on spare keycodes of a keymap we upload for the round, with no
//   modifiers and Caps Lock let go of until the batch ends. The keymap travels in order
//   with the keys, so a keymap of the next characters may follow at once; the user's own
//   comes back kRestoreAfter after the last spare was typed.
// - media keys: system-defined subtype 8 as the layout's audio keys.
class WlrootsSink final : public EventSink {
  public:
    // Connects to |display| (null: $WAYLAND_DISPLAY), makes the two devices and uploads
    // the layout. Null when the compositor offers no virtual pointer and keyboard or does
    // not answer within a second. |delivering|, when given, is true from a successful open
    // while the connection lasts (the trust query reads it on any thread).
    // |held|, when given, hears the evdev keys and buttons held down whenever that changes,
    // before the batch that changes it goes out (false: tell again with the next batch).
    using HeldReport = HeldInputReport;
    static std::unique_ptr<WlrootsSink> open(WorkQueue& queue, CommandKey command,
                                             const char* display = nullptr,
                                             std::shared_ptr<std::atomic<bool>> delivering = {},
                                             HeldReport held = nullptr);
    // Releases every key and button it still holds, then removes the devices.
    ~WlrootsSink() override;
    WlrootsSink(const WlrootsSink&) = delete;
    WlrootsSink& operator=(const WlrootsSink&) = delete;

    // Where it last put the pointer (the compositor does not say); at first the main
    // output's centre.
    Point currentLocation() override;
    void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override;
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override;
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override;
    void postUnicode(KeyDirection direction, std::u16string_view units) override;
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override;

    void setCommandKey(CommandKey command);
    // Sends what is buffered now (the queued flush task does the same).
    void flush();
    // False once the compositor has closed the connection.
    bool delivers() const;
    // Keymaps uploaded so far (the layout's at open included).
    int keymapUploads() const;

    static constexpr double kPixelsPerWheelClick = WheelClicks::kPixelsPerClick;
    static constexpr double kScrollRest = WheelClicks::kRest;
    static constexpr double kRestoreAfter = 2.0;

    struct Impl;

  private:
    explicit WlrootsSink(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Lets go of |buttons| (evdev codes) on the wlroots compositor at |display|, through a
// virtual pointer of a connection of its own: the compositor keeps a button pressed by a
// device that vanished down (its grab stays) until some device releases it. Its keys it
// releases itself. Waits at most |timeout| seconds.
void releaseThroughWlroots(const char* display, const std::vector<std::uint32_t>& buttons,
                           double timeout = 1.0);

}  // namespace nivlet
