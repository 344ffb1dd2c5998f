#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "input/event_sink.h"
#include "input/key_codes.h"

namespace nivlet {

// The keys a sink has down on this side, by evdev code, split into what its caller holds
// and the modifier keys it presses for a while so that one event carries exactly its
// flags. Both input backends share it; it only decides, the backend sends.
class KeyState {
  public:
    struct Change {
        std::uint16_t code;
        KeyDirection direction;
        friend bool operator==(const Change&, const Change&) = default;
    };
    using Changes = std::vector<Change>;

    explicit KeyState(CommandKey command) : command_(command) {}

    CommandKey commandKey() const { return command_; }
    // Applies to keys pressed from now on; keys already down come up as they went down.
    void setCommandKey(CommandKey command) { command_ = command; }

    // The evdev code for a macOS key event. A release takes the code of its press, so a
    // change of the Command setting in between cannot leave a key down.
    std::optional<std::uint16_t> keyFor(std::uint16_t macKeyCode, KeyDirection direction);

    // A key event of the caller's as the changes it makes: the modifiers matched to its
    // flags (not for a flags-changed event, whose key is a modifier itself), then the key
    // when it moves. Nothing for our own repeats (the reader repeats held keys itself)
    // or a key without a code.
    Changes keyEvent(std::uint16_t macKeyCode, KeyDirection direction, EventFlags flags,
                     std::optional<EventType> type, std::optional<std::int64_t> autorepeat);
    // The media key of a system-defined event the same way (it carries exactly its own
    // flags too); nothing when it names no key or changes nothing.
    Changes mediaKey(EventFlags flags, std::int16_t subtype, std::int64_t data1);

    // Records a key the caller presses or releases itself.
    void set(std::uint16_t code, KeyDirection direction);
    bool isDown(std::uint16_t code) const { return code < kCodes && down_[code]; }

    // The modifier changes that make the system see exactly |wanted| (the modifier
    // |own| of the event's key itself is left alone). They are recorded as done.
    Changes match(Modifiers wanted, std::optional<Modifier> own = std::nullopt);
    Changes match(EventFlags flags, std::optional<Modifier> own = std::nullopt) {
        return match(modifiersFor(flags, command_), own);
    }
    // The changes that bring the modifiers back to what the caller holds.
    Changes restore();
    // Releases of everything down, last pressed first and ordinary keys before
    // modifiers; the state is empty afterwards.
    Changes releaseAll();

    static constexpr std::size_t kCodes = 0x300;  // KEY_MAX + 1

  private:
    void press(std::uint16_t code, Changes& out);
    void release(std::uint16_t code, Changes& out);

    CommandKey command_;
    std::bitset<kCodes> held_;
    std::bitset<kCodes> down_;
    std::vector<std::uint16_t> order_;                  // down keys in press order
    std::map<std::uint16_t, std::uint16_t> pressedAs_;  // macOS key code → evdev code
};

}  // namespace nivlet
