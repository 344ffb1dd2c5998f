#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/work_queue.h"
#include "input/event_sink.h"
#include "input/held_input.h"
#include "input/input_timing.h"
#include "input/pointer_motion.h"

namespace nivlet {

// Held keys and the modifier flags they make (written into |held|), our own key repeat,
// key taps, text and media keys. A key lands after relative motion in flight, so it asks
// the pointer to finish that first. Lives on the receiver's queue.
class Keyboard {
  public:
    Keyboard(WorkQueue& queue, EventSink& sink, PointerMotion& pointer, HeldInput& held,
             InputTiming timing);
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // A press and release with |modifiers| (bit 0 or 4 Command, 1 Shift, 2 Option,
    // 3 Control) added to the held flags.
    void tapKey(std::uint16_t keyCode, std::uint8_t modifiers);
    // A held key going down or up; presses and releases that do not match are dropped.
    void setKey(std::uint16_t keyCode, bool down);
    // Valid UTF-8 as Unicode key events and Returns; anything else types nothing.
    void typeText(std::string_view utf8);
    void mediaKey(std::uint16_t code);
    // Every held key comes up, ordinary keys first; the flags end at zero.
    void releaseKeys();

    // Read-only views.
    const std::vector<std::uint16_t>& heldKeys() const { return heldKeys_; }
    EventFlags heldFlags() const { return held_.flags; }
    std::optional<std::uint16_t> repeating() const { return repeating_; }

  private:
    friend struct KeyboardProbe;  // tests take a key away behind the repeat's back

    void startRepeat(std::uint16_t keyCode);
    void stopRepeat();
    double now() const { return queue_.now(); }
    void assertOnQueue() const { NIVLET_ASSERT_ON(queue_); }

    WorkQueue& queue_;
    EventSink& sink_;
    PointerMotion& pointer_;
    HeldInput& held_;
    InputTiming timing_;

    std::vector<std::uint16_t> heldKeys_;
    std::unique_ptr<Timer> repeater_;
    std::optional<std::uint16_t> repeating_;
};

}  // namespace nivlet
