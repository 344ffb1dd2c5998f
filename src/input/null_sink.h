/*
 * Stands in for a real output: keys, text, scrolling and system-defined events are discarded, and
 * the one state kept is the point of the last mouse event, which currentLocation() gives back.
 */
#pragma once

#include "input/event_sink.h"

namespace nivlet {

// Posts nothing; the cursor stays where it was last put.
class NullSink final : public EventSink {
  public:
    explicit NullSink(Point at = {}) : location_(at) {}

    Point currentLocation() override { return location_; }
    void postMouse(EventType, Point at, MouseButton, MouseFields, EventFlags) override {
        // Presses and drags move it too, as the type is ignored.
        location_ = at;
    }
    void postScroll(std::int32_t, std::int32_t, EventFlags) override {}
    void postKey(std::uint16_t, KeyDirection, EventFlags, std::optional<EventType>,
                 std::optional<std::int64_t>) override {}
    void postUnicode(KeyDirection, std::u16string_view) override {}
    void postSystemDefined(EventFlags, std::int16_t, std::int64_t, std::int64_t) override {}

  private:
    Point location_;
};

}  // namespace nivlet
