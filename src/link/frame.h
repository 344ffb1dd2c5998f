#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "input/sticks.h"

namespace nivlet {

// The remote's running totals for one session; they wrap modulo 2^32.
struct PointerTotals {
    std::int32_t moveX = 0;    // quarter points
    std::int32_t moveY = 0;    // quarter points, positive downward
    std::int32_t scrollV = 0;  // scroll pixels
    std::int32_t scrollH = 0;  // scroll pixels
    friend bool operator==(const PointerTotals&, const PointerTotals&) = default;
};

struct Frame {
    // One aim sample, in hundredths of a degree, with the remote's millisecond stamp.
    struct Aim {
        std::int16_t left = 0;
        std::int16_t up = 0;
        std::uint16_t ms = 0;
        friend bool operator==(const Aim&, const Aim&) = default;
    };

    struct Event {
        std::uint16_t rseq = 0;
        PointerTotals pointer;
        Bytes packet;  // at least one byte; byte 0 is the kind
        friend bool operator==(const Event&, const Event&) = default;
    };

    std::uint32_t session = 0;
    std::uint16_t tick = 0;
    bool wantAck = false;
    std::optional<PointerTotals> pointer;
    std::optional<Aim> aim;
    std::optional<Sticks> sticks;
    std::vector<Event> events;

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Frame markers: bit 0 asks for an acknowledgement.
inline constexpr std::uint8_t kFrameMarker = 0x80;
inline constexpr std::uint8_t kFrameMarkerAck = 0x81;

// Decodes the wire layout; absent when the bytes are not a frame. No state, one pass.
std::optional<Frame> decodeFrame(ByteView bytes);

}  // namespace nivlet
