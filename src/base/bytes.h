/*
 * Names the byte containers and reads or appends little-endian integers byte by byte, so neither
 * alignment nor the host's byte order matters. The signed readers reinterpret the bits of the
 * unsigned ones.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nivlet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Little-endian readers; the caller checks the bounds.
inline std::uint16_t readU16(ByteView b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::int16_t readI16(ByteView b, std::size_t at) {
    // The bytes fe ff read as 0xfffe, which becomes -2.
    return static_cast<std::int16_t>(readU16(b, at));
}
inline std::uint32_t readU32(ByteView b, std::size_t at) {
    // Widened to unsigned before shifting: a top byte of 0x80 or more, shifted by 24, would not
    // fit an int.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::int32_t readI32(ByteView b, std::size_t at) {
    return static_cast<std::int32_t>(readU32(b, at));
}

inline void appendU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendU32(Bytes& out, std::uint32_t v) {
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Hex text of bytes ("0a1b"), for test messages and logs of non-secret data.
std::string toHex(ByteView b);

}  // namespace nivlet
