/*
 * Turns each posted event into a value and appends it to one list shared by the five kinds, so the
 * order between, say, a key and a mouse event can be checked as well as the order within a kind.
 * Tests compare the whole list or filter it by type, using the equality that each record defines.
 * Apart from the list, the only state is the cursor location, which mouse posts overwrite and
 * tests may set directly.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/event_sink.h"

namespace nivlet {

// Records every call in order, for tests; the cursor location is settable and follows
// posted mouse events, as a real cursor would.
class RecordingSink final : public EventSink {
  public:
    struct Mouse {
        EventType type;
        Point location;
        MouseButton button;
        MouseFields fields;
        EventFlags heldFlags;
        friend bool operator==(const Mouse&, const Mouse&) = default;
    };
    struct Scroll {
        std::int32_t vertical;
        std::int32_t horizontal;
        EventFlags heldFlags;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    struct Key {
        std::uint16_t keyCode;
        KeyDirection direction;
        EventFlags flags;
        // An absent value is recorded as absent and differs from any given one, so a test can tell
        // a caller that passed nothing from one that passed 0.
        std::optional<EventType> type;
        std::optional<std::int64_t> autorepeat;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Unicode {
        KeyDirection direction;
        std::u16string units;
        friend bool operator==(const Unicode&, const Unicode&) = default;
    };
    struct SystemDefined {
        EventFlags flags;
        std::int16_t subtype;
        std::int64_t data1;
        std::int64_t data2;
        friend bool operator==(const SystemDefined&, const SystemDefined&) = default;
    };
    using Call = std::variant<Mouse, Scroll, Key, Unicode, SystemDefined>;

    Point currentLocation() override { return location; }
    void postMouse(EventType type, Point at, MouseButton button, MouseFields fields,
                   EventFlags heldFlags) override {
        calls.push_back(Mouse{type, at, button, fields, heldFlags});
        // The next currentLocation() returns this point: after a post at (100, 200), code that
        // moves relative to the cursor starts from there.
        location = at;
    }
    void postScroll(std::int32_t vertical, std::int32_t horizontal, EventFlags heldFlags) override {
        calls.push_back(Scroll{vertical, horizontal, heldFlags});
    }
    void postKey(std::uint16_t keyCode, KeyDirection direction, EventFlags flags,
                 std::optional<EventType> type, std::optional<std::int64_t> autorepeat) override {
        calls.push_back(Key{keyCode, direction, flags, type, autorepeat});
    }
    void postUnicode(KeyDirection direction, std::u16string_view units) override {
        // Copies the units, because a view may not outlive the call.
        calls.push_back(Unicode{direction, std::u16string(units)});
    }
    void postSystemDefined(EventFlags flags, std::int16_t subtype, std::int64_t data1,
                           std::int64_t data2) override {
        calls.push_back(SystemDefined{flags, subtype, data1, data2});
    }

    // The calls of one kind, in order.
    template <class T>
    std::vector<T> only() const {
        std::vector<T> out;
        for (const auto& c : calls)
            if (const T* t = std::get_if<T>(&c))
                out.push_back(*t);
        return out;
    }
    // Forgets the calls but keeps the location, so a test can drop its setup events without moving
    // the cursor.
    void clear() { calls.clear(); }

    Point location{};
    std::vector<Call> calls;
};

}  // namespace nivlet
