#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/uuid.h"
#include "link/datagram.h"
#include "link/peripheral_manager.h"

namespace nivlet {

// The GATT service remotes look for, and its three characteristics.
inline constexpr Uuid kServiceUuid{{0x6B, 0x1E, 0x00, 0x01, 0x9F, 0x4C, 0x4C, 0x2A, 0x9B, 0x8E,
                                    0x3D, 0x2A, 0x1C, 0x0F, 0x5E, 0x01}};
inline constexpr Uuid kInputUuid{{0x6B, 0x1E, 0x00, 0x02, 0x9F, 0x4C, 0x4C, 0x2A, 0x9B, 0x8E, 0x3D,
                                  0x2A, 0x1C, 0x0F, 0x5E, 0x01}};
inline constexpr Uuid kPresenceUuid{{0x6B, 0x1E, 0x00, 0x03, 0x9F, 0x4C, 0x4C, 0x2A, 0x9B, 0x8E,
                                     0x3D, 0x2A, 0x1C, 0x0F, 0x5E, 0x01}};
inline constexpr Uuid kInformationUuid{{0x6B, 0x1E, 0x00, 0x04, 0x9F, 0x4C, 0x4C, 0x2A, 0x9B, 0x8E,
                                        0x3D, 0x2A, 0x1C, 0x0F, 0x5E, 0x01}};

// The name used when the system gives none.
inline constexpr std::string_view kFallbackName = "Mac";
inline constexpr std::size_t kAdvertisedNameCharacters = 24;
inline constexpr std::size_t kHostInfoNameBytes = 40;

// The service table: input (write, write without response; encrypted link), presence
// (notify) and information (read; encrypted link).
GattService nivletService();

// The service UUID and the computer's name, cut to its first 24 characters.
Advertisement nivletAdvertisement(const std::optional<std::string>& computerName);

// The computer's name as it is shown: valid UTF-8, "Mac" when there is none.
std::string displayName(const std::optional<std::string>& computerName);

// |utf8| with every ill-formed sequence replaced by U+FFFD.
std::string validUtf8(std::string_view utf8);
// The first |count| user-perceived characters (grapheme clusters) of valid UTF-8.
std::string firstCharacters(std::string_view utf8, std::size_t count);
// The longest run of whole characters from the start of valid UTF-8 that fits |maxBytes|.
std::string fitBytes(std::string_view utf8, std::size_t maxBytes);

// What the information characteristic tells a remote. Integers little-endian:
// format 2, reserved 0, flags (bit 0: gamepad; bits 1 and 2 always set), port, the
// 32-byte key, the address count and the addresses, then the name to the end.
struct HostInfo {
    static constexpr std::uint8_t kFormat = 2;
    static constexpr std::size_t kMinSize = 38;
    static constexpr std::size_t kMaxAddresses = 4;

    bool pad = false;
    std::uint16_t port = 0;
    std::array<std::uint8_t, 32> key{};
    std::vector<Ipv4Address> addresses;  // at most 4
    std::string name;                    // at most 40 bytes of UTF-8

    friend bool operator==(const HostInfo&, const HostInfo&) = default;

    // Builds the value for one read: addresses only while the port is open, at most four;
    // the name cut by whole characters to 40 bytes.
    static HostInfo make(bool pad, std::uint16_t port, const std::array<std::uint8_t, 32>& key,
                         const std::vector<Ipv4Address>& addresses,
                         const std::optional<std::string>& computerName);

    Bytes encode() const;
    // Reads a value as a remote does; absent when it is not one.
    static std::optional<HostInfo> decode(ByteView bytes);
};

}  // namespace nivlet
