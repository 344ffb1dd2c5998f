#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/defaults.h"
#include "base/settings_keys.h"
#include "input/event_sink.h"

namespace nivlet {

// What the Command key does on this side. Control by default, so ⌘C copies.
enum class CommandKey { control, super };

// Reads "commandKey": "super" gives Super; "control", a missing key or anything else
// keeps Control.
CommandKey commandKeyFrom(const Defaults& defaults);

// Positional translation: the macOS virtual key code of a key → the Linux evdev code of
// the key in the same place (an X keycode is the evdev code + 8). The user's keyboard
// layout applies on this side. Absent for codes no Mac key sends, and for fn, which
// never leaves a Mac keyboard either.
std::optional<std::uint16_t> evdevKey(std::uint16_t macKeyCode, CommandKey command);

// Media key types as system-defined events carry them (0 sound up, 1 sound down,
// 7 mute, 16 play/pause, 17 next, 18 previous) → evdev code.
std::optional<std::uint16_t> evdevMediaKey(std::int64_t mediaCode);

// A media key's press or release as a system-defined event carries it: subtype 8, the
// key type in bits 16–31 of data1 and 0x0a (down) or 0x0b (up) in bits 8–15.
struct MediaKeyEvent {
    std::int64_t mediaCode;
    KeyDirection direction;
    bool operator==(const MediaKeyEvent&) const = default;
};

// Absent for any other system-defined event.
std::optional<MediaKeyEvent> mediaKeyEvent(std::int16_t subtype, std::int64_t data1);

// The modifiers a sink presses on this side.
enum class Modifier : std::uint8_t { shift, control, alt, super };
inline constexpr std::array<Modifier, 4> kModifiers = {Modifier::shift, Modifier::control,
                                                       Modifier::alt, Modifier::super};

// A set of modifiers, one bit each.
using Modifiers = std::uint8_t;
constexpr Modifiers bit(Modifier m) {
    return static_cast<Modifiers>(1u << static_cast<int>(m));
}

// The modifiers an event's flags ask for. Numeric pad and fn are properties of the key
// itself and ask for nothing.
Modifiers modifiersFor(EventFlags flags, CommandKey command);

// The left-hand key of |m|: the one pressed when a flag asks for it.
std::uint16_t evdevKey(Modifier m);

// The modifier an evdev key belongs to (left and right keys alike).
std::optional<Modifier> modifierOf(std::uint16_t evdevCode);

// Where a printable ASCII character (and tab) sits on a US keyboard.
struct KeyStroke {
    std::uint16_t evdev = 0;
    bool shift = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};
std::optional<KeyStroke> usKeyStroke(char32_t c);

}  // namespace nivlet
