#pragma once

#include <optional>

#include "base/bytes.h"
#include "link/frame.h"

namespace nivlet {

// The wire bytes of |frame|, as a remote sends them: header, then the pointer, aim and
// sticks sections when present, then one section per event. Absent when an event's packet
// is empty or too long for a section. decodeFrame(*writeFrame(f)) == f.
std::optional<Bytes> writeFrame(const Frame& frame);

// A fixed-layout command packet: kind, value a, value b (little-endian), without a stamp.
Bytes commandPacket(std::uint8_t kind, std::uint16_t a = 0, std::int16_t b = 0);

}  // namespace nivlet
