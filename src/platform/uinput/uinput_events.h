#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "input/event_sink.h"
#include "input/key_codes.h"
#include "input/key_state.h"

namespace nivlet {

// One evdev event as our virtual device writes it (the kernel stamps the time).
struct InputEvent {
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    friend bool operator==(const InputEvent&, const InputEvent&) = default;
};
using InputEvents = std::vector<InputEvent>;

// The system's event vocabulary as the evdev events of one virtual device with keyboard
// keys, relative motion, left and right buttons and high-resolution wheels. Pure: it
// decides, the sink writes. Every change ends with a SYN_REPORT of its own.
//
// - Motion is relative, so a location is reached from where we last put the cursor
//   (our own idea of it: the device cannot read the real one). Whole pixels only; the
//   rounding never accumulates.
// - Scrolling: kUnitsPerPixel high-resolution units per pixel (120 units are one notch,
//   so a notch is kPixelsPerNotch pixels, as on X11), with the legacy wheel once a
//   whole notch has gathered. Positive vertical scrolls up (REL_WHEEL > 0), positive
//   horizontal scrolls left (REL_HWHEEL < 0).
// - Keys go through the positional table; our own repeat events are dropped, because
//   whoever reads the device (the console, libinput and its compositor or clients)
//   repeats held keys itself.
// - Text: a keyboard device can only press keys, and the layout behind it is unknown.
//   Printable ASCII, tab and line breaks are typed on the keys a US layout has them on
//   (with Shift where it needs it); on other layouts they come out as that layout's
//   characters of the same keys. Every other character is skipped.
class UinputEvents {
  public:
    UinputEvents(CommandKey command, Point start);

    InputEvents mouse(EventType type, Point location, EventFlags heldFlags);
    InputEvents scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags);
    InputEvents key(std::uint16_t macKeyCode, KeyDirection direction, EventFlags flags,
                    std::optional<EventType> type, std::optional<std::int64_t> autorepeat);
    InputEvents text(std::u16string_view units);
    InputEvents systemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1);
    // Modifiers back to what the caller holds, at the end of a batch.
    InputEvents endBatch();
    // Releases every key and button (at shutdown).
    InputEvents releaseAll();

    Point location() const { return Point{double(x_), double(y_)}; }
    void setCommandKey(CommandKey command) { keys_.setCommandKey(command); }

    // Every key code the device declares.
    static std::vector<std::uint16_t> deviceKeys();

    static constexpr double kPixelsPerNotch = 50;
    static constexpr double kUnitsPerPixel = 120 / kPixelsPerNotch;

  private:
    void changes(const KeyState::Changes& changes, InputEvents& out);
    void press(std::uint16_t code, KeyDirection direction, InputEvents& out);

    KeyState keys_;
    std::int64_t x_ = 0, y_ = 0;
    // High-resolution units not yet sent, in 1/kPixelsPerNotch of a unit: whole numbers,
    // so no rounding error builds up (2.4 units per pixel has no exact double).
    std::int64_t unitsV_ = 0, unitsH_ = 0;
    std::int64_t notchV_ = 0, notchH_ = 0;  // sent units not yet a legacy notch
    bool buttons_[2] = {false, false};
};

}  // namespace nivlet
