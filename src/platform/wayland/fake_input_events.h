#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "input/event_sink.h"
#include "input/key_codes.h"
#include "input/key_state.h"
#include "input/wheel_clicks.h"
#include "platform/wayland/keymap_text.h"

namespace nivlet {

// The requests of KDE's fake input (org_kde_kwin_fake_input) that we use.
struct FakeMotion {  // pointer_motion_absolute, in the compositor's logical pixels
    std::int32_t x = 0, y = 0;
    friend bool operator==(const FakeMotion&, const FakeMotion&) = default;
};
struct FakeButton {  // button, by evdev code
    std::uint32_t button = 0;
    bool down = false;
    friend bool operator==(const FakeButton&, const FakeButton&) = default;
};
struct FakeAxis {  // axis: 0 vertical, 1 horizontal; the value as wl_pointer's (down/right > 0)
    std::uint32_t axis = 0;
    double value = 0;
    friend bool operator==(const FakeAxis&, const FakeAxis&) = default;
};
struct FakeKey {  // keyboard_key, by evdev code
    std::uint16_t code = 0;
    bool down = false;
    friend bool operator==(const FakeKey&, const FakeKey&) = default;
};
using FakeRequest = std::variant<FakeMotion, FakeButton, FakeAxis, FakeKey>;
using FakeRequests = std::vector<FakeRequest>;

// The system's event vocabulary as fake-input requests. Pure: it decides, the sink sends.
//
// - Motion is absolute, in whole pixels of the compositor's layout (it takes integer
//   positions), and goes with every mouse event, so a click lands where it is aimed
//   even when a real mouse moved the pointer meanwhile.
// - Scrolling: fake input has no discrete steps, only the axis value, where a wheel click
//   is kAxisPerClick (what the compositor itself gives a mouse wheel's click). Pixels
//   become whole clicks, kPixelsPerWheelClick each, as on X11; the remainder is kept
//   per axis for kScrollRest. Positive vertical scrolls up, positive horizontal left.
// - Keys by evdev code through the positional table; our own repeat events are dropped
//   (Wayland clients repeat held keys themselves).
// - Text is typed through the compositor's keymap (see KeymapText), under the locks it
//   reports; the modifiers the caller holds are let go of for it. Characters the layout
//   lacks are left out and counted.
class FakeInputEvents {
  public:
    FakeInputEvents(CommandKey command, Point start);

    FakeRequests mouse(EventType type, Point location, EventFlags heldFlags);
    // |now| in seconds, for the remainder's rest.
    FakeRequests scroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags,
                        double now);
    FakeRequests key(std::uint16_t macKeyCode, KeyDirection direction, EventFlags flags,
                     std::optional<EventType> type, std::optional<std::int64_t> autorepeat);
    // Null |keymap|: none has come yet, and every character is lacking.
    FakeRequests text(std::u16string_view units, const KeymapText* keymap, KeyLocks locks,
                      std::optional<unsigned> layout);
    FakeRequests systemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1);
    // Modifiers back to what the caller holds, at the end of a batch.
    FakeRequests endBatch();
    // Releases every key and button.
    FakeRequests releaseAll();

    // Characters left out since the last call, which clears the count.
    std::size_t takeLacking();
    Point location() const { return Point{double(x_), double(y_)}; }
    void setCommandKey(CommandKey command) { keys_.setCommandKey(command); }
    // Every key and button down now, by evdev code.
    std::vector<std::uint16_t> downKeys() const;
    std::vector<std::uint32_t> downButtons() const;

    static constexpr double kPixelsPerWheelClick = WheelClicks::kPixelsPerClick;
    static constexpr double kAxisPerClick = 15;
    static constexpr double kScrollRest = WheelClicks::kRest;

  private:
    void changes(const KeyState::Changes& changes, FakeRequests& out);

    KeyState keys_;
    std::int32_t x_ = 0, y_ = 0;
    WheelClicks wheel_;
    bool buttons_[2] = {false, false};
    std::size_t lacking_ = 0;
};

}  // namespace nivlet
