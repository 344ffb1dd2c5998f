#pragma once

#include <ifaddrs.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/bytes.h"

namespace nivlet {

// The receiver's Wi-Fi payload key. Made once per launch and never stored.
using DatagramKey = std::array<std::uint8_t, 32>;
using AeadNonce = std::array<std::uint8_t, 12>;
// An IPv4 address, 4 bytes in network order.
using Ipv4Address = std::array<std::uint8_t, 4>;

// Which way a datagram travels; the nonce carries it, so an acknowledgement echoed
// back to the receiver does not open.
enum class Direction : std::uint8_t { toReceiver = 0, toRemote = 1 };

inline constexpr std::uint16_t kDatagramPort = 47816;
inline constexpr std::size_t kEnvelopeHeaderSize = 8;  // session, sequence
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kMinDatagramSize = kEnvelopeHeaderSize + kAeadTagSize;
inline constexpr std::uint8_t kAckMarker = 0x81;
inline constexpr std::size_t kAckSize = 7;

// ChaCha20-Poly1305 as in RFC 8439: returns ciphertext followed by the 16-byte tag.
std::optional<Bytes> aeadSeal(const DatagramKey& key, const AeadNonce& nonce, ByteView aad,
                              ByteView plaintext);
// The reverse: absent when |sealed| is shorter than a tag or the tag does not verify.
std::optional<Bytes> aeadOpen(const DatagramKey& key, const AeadNonce& nonce, ByteView aad,
                              ByteView sealed);

// Session bytes, direction, three zero bytes, sequence bytes.
AeadNonce datagramNonce(std::uint32_t session, Direction direction, std::uint32_t sequence);

struct OpenedDatagram {
    std::uint32_t session = 0;
    std::uint32_t sequence = 0;
    Bytes plaintext;
    friend bool operator==(const OpenedDatagram&, const OpenedDatagram&) = default;
};

// Checks and decrypts an envelope (header as additional data); absent on any failure.
std::optional<OpenedDatagram> openDatagram(const DatagramKey& key, ByteView datagram,
                                           Direction direction);
// Header, ciphertext, tag; absent when the cipher reports an error.
std::optional<Bytes> sealDatagram(const DatagramKey& key, ByteView plaintext, std::uint32_t session,
                                  std::uint32_t sequence, Direction direction);

// The acknowledgement's plaintext: marker, the session's last event number, the datagram's
// sequence number.
Bytes ackPlaintext(std::uint16_t lastRseq, std::uint32_t sequence);

// The addresses a phone can reach us on: up, not loopback, IPv4, not link-local, each
// once, at most four, in the order listed.
std::vector<Ipv4Address> usableAddresses(const ifaddrs* list);
// usableAddresses of the system's interfaces; empty when they cannot be read.
std::vector<Ipv4Address> localAddresses();

}  // namespace nivlet
