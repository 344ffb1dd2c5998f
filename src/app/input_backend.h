#pragma once

#include <functional>
#include <memory>
#include <string>

#include "input/displays.h"
#include "input/event_sink.h"

namespace nivlet {

// Where synthetic input goes on this machine, and the displays it is aimed at.
struct InputBackend {
    enum class Kind { x11, uinput, none };
    Kind kind = Kind::none;
    std::unique_ptr<EventSink> sink;
    std::unique_ptr<DisplaySource> displays;
    // The trust query: can this process post input? Asked again by Live's poll.
    std::function<bool()> trusted;
};

// An X display with XTest when one opens, else /dev/uinput when it is writable, else a
// sink that posts nothing and one default display.
InputBackend chooseInputBackend();

// True when |path| opens for writing (the uinput half of the trust query).
bool writable(const std::string& path);

// Posts nothing; the cursor stays where it was last put.
class NullSink final : public EventSink {
  public:
    Point currentLocation() override { return location_; }
    void postMouse(EventType, Point at, MouseButton, MouseFields, EventFlags) override {
        location_ = at;
    }
    void postScroll(std::int32_t, std::int32_t, EventFlags) override {}
    void postKey(std::uint16_t, KeyDirection, EventFlags, std::optional<EventType>,
                 std::optional<std::int64_t>) override {}
    void postUnicode(KeyDirection, std::u16string_view) override {}
    void postSystemDefined(EventFlags, std::int16_t, std::int64_t, std::int64_t) override {}

  private:
    Point location_{};
};

// One display of a fixed size, for a machine whose displays we cannot ask.
class FixedDisplaySource final : public DisplaySource {
  public:
    explicit FixedDisplaySource(Rect bounds = Rect{0, 0, 1920, 1080}) : bounds_(bounds) {}
    std::vector<Rect> activeDisplays() override { return {bounds_}; }
    Rect mainDisplay() override { return bounds_; }

  private:
    Rect bounds_;
};

}  // namespace nivlet
