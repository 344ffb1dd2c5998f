/*
 * Sorts control packets by their kind byte and checks the text some of them carry. readCommand
 * yields the fixed-layout commands and refuses the three text kinds, whose text payloadText
 * returns as a view into the packet, valid only as long as its bytes.
 */
#include "link/control_packet.h"

#include <utf8proc.h>

#include <nlohmann/json.hpp>

namespace nivlet {

std::optional<ControlCommand> readCommand(ByteView packet) {
    // Kinds end at 15, so the cast below yields only named enumerators.
    if (packet.size() < kCommandSize || packet[0] >= 16)
        return std::nullopt;
    const auto kind = static_cast<PacketKind>(packet[0]);
    if (kind == PacketKind::deviceInfo || kind == PacketKind::text ||
        kind == PacketKind::lookOrFind)
        return std::nullopt;
    return ControlCommand{kind, readU16(packet, 1), readI16(packet, 3), packet};
}

std::string_view payloadText(ByteView packet) {
    // Needs at least the kind byte; size 0 would wrap the length.
    return {reinterpret_cast<const char*>(packet.data()) + 1, packet.size() - 1};
}

bool isUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    for (std::size_t at = 0; at < s.size();) {
        utf8proc_int32_t scalar = 0;
        const utf8proc_ssize_t used =
            utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(s.size() - at), &scalar);
        if (used <= 0)
            return false;
        at += static_cast<std::size_t>(used);
    }
    return true;
}

bool isFindRequest(std::string_view text) {
    // With exceptions off, malformed JSON comes back as a discarded value, which is not an object.
    const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object())
        return false;
    for (const auto& [key, value] : j.items()) {
        if (!value.is_boolean())
            return false;
    }
    const auto find = j.find("find");
    return find != j.end() && find->get<bool>();
}

bool isMediaKey(std::uint16_t code) {
    switch (code) {
        case 0:   // sound up
        case 1:   // sound down
        case 7:   // mute
        case 16:  // play
        case 17:  // next
        case 18:  // previous
            return true;
        default:
            return false;
    }
}

}  // namespace nivlet
