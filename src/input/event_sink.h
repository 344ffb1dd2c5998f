#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/geometry.h"

namespace nivlet {

// The system's own event vocabulary; backends translate it at their edge.
enum class EventType : std::int32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    systemDefined = 14,
};

enum class MouseButton : std::int32_t { left = 0, right = 1 };

enum class KeyDirection { down, up };

// The button a press or release event moves, and which way; absent for other types.
struct ButtonChange {
    MouseButton button;
    bool down;
    friend bool operator==(const ButtonChange&, const ButtonChange&) = default;
};
inline std::optional<ButtonChange> buttonChange(EventType type) {
    switch (type) {
        case EventType::leftMouseDown:
            return ButtonChange{MouseButton::left, true};
        case EventType::leftMouseUp:
            return ButtonChange{MouseButton::left, false};
        case EventType::rightMouseDown:
            return ButtonChange{MouseButton::right, true};
        case EventType::rightMouseUp:
            return ButtonChange{MouseButton::right, false};
        default:
            return std::nullopt;
    }
}

// Modifier flag bits of an event.
using EventFlags = std::uint64_t;
namespace flag {
inline constexpr EventFlags shift = 0x20000;
inline constexpr EventFlags control = 0x40000;
inline constexpr EventFlags option = 0x80000;
inline constexpr EventFlags command = 0x100000;
inline constexpr EventFlags numericPad = 0x200000;
inline constexpr EventFlags secondaryFn = 0x800000;
}  // namespace flag

// Integer fields a mouse event may carry (click state, or the motion deltas).
struct MouseFields {
    std::optional<std::int64_t> clickState;  // field 1
    std::optional<std::int64_t> deltaX;      // field 4
    std::optional<std::int64_t> deltaY;      // field 5
    friend bool operator==(const MouseFields&, const MouseFields&) = default;
};

// Synthetic input, posted on the receiver's queue. Posting never reports failure:
// an event that cannot be made is skipped.
class EventSink {
  public:
    virtual ~EventSink() = default;

    // Cursor position in global points, (0, 0) when unknown.
    virtual Point currentLocation() = 0;
    // Non-zero |heldFlags| are OR-ed into the event's own flags.
    virtual void postMouse(EventType type, Point location, MouseButton button, MouseFields fields,
                           EventFlags heldFlags) = 0;
    // Continuous pixel scrolling; |heldFlags| as for postMouse.
    virtual void postScroll(std::int32_t vertical, std::int32_t horizontal,
                            EventFlags heldFlags) = 0;
    // A key event with exactly |flags|. |type| replaces key-down/up (flags-changed);
    // |autorepeat| marks a repeat (field 8).
    virtual void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                         std::optional<EventType> type, std::optional<std::int64_t> autorepeat) = 0;
    // Text as at most 20 UTF-16 units, on a key event with key code 0 and no flags.
    virtual void postUnicode(KeyDirection direction, std::u16string_view units) = 0;
    // A system-defined event (media keys: subtype 8).
    virtual void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                                   std::int64_t data2) = 0;
};

}  // namespace nivlet
