#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.h"

namespace nivlet {

// Control packets: byte 0 is the kind. Three families carry text after it (device
// information, text to type, a look or a find request); the others are fixed-layout
// commands: a (u16) at 1, b (i16) at 3, and for some a stamp (u16) at 5.
enum class PacketKind : std::uint8_t {
    aim = 0,
    leftClick = 1,
    rightClick = 2,
    scroll = 3,
    centred = 4,
    pause = 5,
    deviceInfo = 6,
    drag = 7,
    move = 8,
    mouseButton = 9,
    keyTap = 10,
    text = 11,
    mediaKey = 12,
    gamepadButton = 13,
    key = 14,
    lookOrFind = 15,
};

inline constexpr std::size_t kCommandSize = 5;
inline constexpr std::size_t kStampedSize = 7;

// A fixed-layout command as read from its packet.
struct ControlCommand {
    PacketKind kind;
    std::uint16_t a = 0;
    std::int16_t b = 0;
    ByteView packet;  // the whole packet: the stamp and remote times are read from it

    std::int16_t signedA() const { return static_cast<std::int16_t>(a); }
    std::optional<std::uint16_t> stamp() const {
        if (packet.size() < kStampedSize)
            return std::nullopt;
        return readU16(packet, 5);
    }
};

// The command in |packet|: absent for the text families, unknown kinds and short packets.
std::optional<ControlCommand> readCommand(ByteView packet);

// What follows the kind byte, as text.
std::string_view payloadText(ByteView packet);
// Valid UTF-8 as the text typist reads it: no overlong forms, surrogates or values above
// U+10FFFF.
bool isUtf8(std::string_view s);
// A find request: an object of booleans only, with "find" true.
bool isFindRequest(std::string_view text);
// The media keys a remote may press: sound up and down, mute, play, next, previous.
bool isMediaKey(std::uint16_t code);

}  // namespace nivlet
