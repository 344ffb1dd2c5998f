#pragma once

#include <cstdint>

namespace nivlet {

// (a − b) modulo 65536, read as a signed 16-bit number: > 0 when a is newer than b.
inline int serialDelta(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b));
}

// newer − older as a wrapping 32-bit difference.
inline double wrappingDelta(std::int32_t newer, std::int32_t older) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(newer) -
                                                         static_cast<std::uint32_t>(older)));
}

}  // namespace nivlet
