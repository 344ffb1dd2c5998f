/*
 * Checks the sealing of datagrams byte by byte, then the choice of local IPv4 addresses to offer.
 * The first tests pin the AEAD to a published vector, and the envelope tests then use that same
 * AEAD with a hand-built nonce to confirm the layout of header, ciphertext and tag. Most of them
 * share kKey, which is built from hex by the two helpers. The address tests pass chains of ifaddrs
 * made by InterfaceList to usableAddresses, and the last one asks the running system.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string_view>

#include "link/datagram.h"

namespace nivlet {
namespace {

// Turns pairs of hex digits into bytes: "d3" gives 13 << 4 | 3 = 0xD3. Spaces may stand between
// pairs but not inside one. Other characters are not checked for, and a single digit left at the
// end is dropped.
Bytes fromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
        i += 2;
    }
    return out;
}

// b must not be longer than the key, since the copy runs to the end of b. A shorter one leaves the
// rest of the key zero.
DatagramKey keyFrom(const Bytes& b) {
    DatagramKey k{};
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

const DatagramKey kKey =
    keyFrom(fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));

// RFC 8439, section 2.8.2: the AEAD the envelope is sealed with must give these bytes.
TEST(Aead, Rfc8439TestVector) {
    const DatagramKey key =
        keyFrom(fromHex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"));
    AeadNonce nonce{};
    const Bytes nonceBytes = fromHex("070000004041424344454647");
    std::copy(nonceBytes.begin(), nonceBytes.end(), nonce.begin());
    const Bytes aad = fromHex("50515253c0c1c2c3c4c5c6c7");
    const std::string_view text =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    const Bytes plaintext(text.begin(), text.end());
    // Ciphertext as long as the text, followed by the 16-byte tag, which stands on the last line.
    const Bytes expected = fromHex(
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
        "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
        "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");

    const auto sealed = aeadSeal(key, nonce, aad, plaintext);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(toHex(*sealed), toHex(expected));
    EXPECT_EQ(aeadOpen(key, nonce, aad, expected), plaintext);

    Bytes forged = expected;
    forged.back() ^= 1;
    EXPECT_FALSE(aeadOpen(key, nonce, aad, forged));
    // The additional data is not part of the sealed bytes, yet changing it must make opening fail,
    // because the tag covers it.
    Bytes otherAad = aad;
    otherAad[0] ^= 1;
    EXPECT_FALSE(aeadOpen(key, nonce, otherAad, expected));
}

// Bytes 0 to 3 hold the first number and bytes 8 to 11 the last, both low byte first. Byte 4 is
// the direction, 0 toward the receiver and 1 toward the remote, so both sides can use the same key
// and numbers without ever sharing a nonce, which this kind of cipher forbids.
TEST(DatagramEnvelope, NonceLayout) {
    EXPECT_EQ(datagramNonce(0x04030201, Direction::toReceiver, 0x0C0B0A09),
              (AeadNonce{1, 2, 3, 4, 0, 0, 0, 0, 9, 10, 11, 12}));
    EXPECT_EQ(datagramNonce(0xFFFFFFFF, Direction::toRemote, 7),
              (AeadNonce{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 7, 0, 0, 0}));
}

// The envelope is header, then the AEAD of the plaintext under the layout's nonce with
// the header as additional data: checked against the AEAD with a hand-built nonce.
TEST(DatagramEnvelope, SealsHeaderCiphertextTag) {
    const Bytes plaintext{0x80, 7, 0, 0, 0, 1, 0};
    const auto sealed = sealDatagram(kKey, plaintext, 0x11223344, 0x55667788, Direction::toRemote);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), 8 + plaintext.size() + 16);
    // The two numbers and nothing else: the direction is not sent, so whoever opens the datagram
    // has to supply it.
    const Bytes header{0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
    EXPECT_EQ(Bytes(sealed->begin(), sealed->begin() + 8), header);
    const AeadNonce nonce{0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 0x88, 0x77, 0x66, 0x55};
    const auto body = aeadSeal(kKey, nonce, header, plaintext);
    ASSERT_TRUE(body);
    EXPECT_EQ(Bytes(sealed->begin() + 8, sealed->end()), *body);

    EXPECT_EQ(openDatagram(kKey, *sealed, Direction::toRemote),
              (OpenedDatagram{0x11223344, 0x55667788, plaintext}));
}

TEST(DatagramEnvelope, EmptyPlaintextIsTheShortestDatagram) {
    const auto sealed = sealDatagram(kKey, {}, 1, 2, Direction::toReceiver);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), kMinDatagramSize);
    EXPECT_EQ(openDatagram(kKey, *sealed, Direction::toReceiver), (OpenedDatagram{1, 2, {}}));
    // With no plaintext, 8 header bytes and 16 tag bytes remain, 24 in all. Each shorter length,
    // zero included, must be refused without reading past the end.
    for (std::size_t n = 0; n < kMinDatagramSize; ++n) {
        EXPECT_FALSE(openDatagram(kKey, ByteView(*sealed).first(n), Direction::toReceiver)) << n;
    }
}

TEST(DatagramEnvelope, EveryChangedByteFailsToOpen) {
    const Bytes plaintext{0x81, 9, 0, 0, 0, 1, 0, 2, 1, 0};
    const auto sealed = sealDatagram(kKey, plaintext, 9, 3, Direction::toReceiver);
    ASSERT_TRUE(sealed);
    // Covers the three parts in turn: 8 header bytes, which feed both the nonce and the additional
    // data, then 10 of ciphertext and 16 of tag.
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        Bytes changed = *sealed;
        changed[i] ^= 0x40;
        EXPECT_FALSE(openDatagram(kKey, changed, Direction::toReceiver)) << "byte " << i;
    }
    EXPECT_FALSE(openDatagram(kKey, *sealed, Direction::toRemote)) << "other direction";
    DatagramKey other = kKey;
    other[31] ^= 1;
    EXPECT_FALSE(openDatagram(other, *sealed, Direction::toReceiver)) << "other key";
    Bytes longer = *sealed;
    // The tag is taken from the end, so one more byte shifts it and the check fails.
    longer.push_back(0);
    EXPECT_FALSE(openDatagram(kKey, longer, Direction::toReceiver)) << "extra byte";
}

// The kind byte 0x81, then a 16-bit and a 32-bit number, both low byte first: 1 + 2 + 4 = 7 bytes.
TEST(DatagramEnvelope, AcknowledgementPlaintext) {
    EXPECT_EQ(ackPlaintext(0x0A0B, 0x01020304), (Bytes{0x81, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(ackPlaintext(0, 0).size(), kAckSize);
}

// A hand-made interface list for the address filter.
class InterfaceList {
  public:
    // ifa_addr points into the entry itself, so an entry must not move once it has been added.
    InterfaceList& add(unsigned flags, const char* ipv4) {
        Entry& e = entries_.emplace_back();
        e.in.sin_family = AF_INET;
        inet_pton(AF_INET, ipv4, &e.in.sin_addr);
        e.ifa.ifa_flags = flags;
        e.ifa.ifa_addr = reinterpret_cast<sockaddr*>(&e.in);
        return *this;
    }
    InterfaceList& addIpv6(unsigned flags) {
        Entry& e = entries_.emplace_back();
        e.in6.sin6_family = AF_INET6;
        e.ifa.ifa_flags = flags;
        e.ifa.ifa_addr = reinterpret_cast<sockaddr*>(&e.in6);
        return *this;
    }
    // Leaves ifa_addr null, as the system's own list may, so the filter has to test the pointer
    // before it reads the address family.
    InterfaceList& addWithoutAddress(unsigned flags) {
        Entry& e = entries_.emplace_back();
        e.ifa.ifa_flags = flags;
        return *this;
    }
    // Links the entries when called, so call it after the last add. The chain belongs to this
    // object and ends at the last entry, whose ifa_next is still null.
    const ifaddrs* head() {
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i)
            entries_[i].ifa.ifa_next = &entries_[i + 1].ifa;
        return entries_.empty() ? nullptr : &entries_.front().ifa;
    }

  private:
    struct Entry {
        ifaddrs ifa{};
        sockaddr_in in{};
        sockaddr_in6 in6{};
    };
    // A deque keeps its elements in place when it grows at the end. A vector would move them and
    // leave each ifa_addr pointing at freed memory.
    std::deque<Entry> entries_;
};

TEST(LocalAddresses, FiltersTheInterfaceList) {
    InterfaceList list;
    list.add(IFF_UP | IFF_LOOPBACK, "127.0.0.1")
        .add(0, "10.0.0.9")  // down
        .addIpv6(IFF_UP)
        .addWithoutAddress(IFF_UP)
        .add(IFF_UP, "169.254.3.4")  // link-local
        .add(IFF_UP, "192.168.1.20")
        .add(IFF_UP, "169.255.0.1")   // not link-local
        .add(IFF_UP, "192.168.1.20")  // already taken
        .add(IFF_UP | IFF_RUNNING, "10.1.2.3");
    EXPECT_EQ(usableAddresses(list.head()),
              (std::vector<Ipv4Address>{{192, 168, 1, 20}, {169, 255, 0, 1}, {10, 1, 2, 3}}));
    EXPECT_TRUE(usableAddresses(nullptr).empty());
}

TEST(LocalAddresses, OffersTheFirstFour) {
    InterfaceList list;
    for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"})
        list.add(IFF_UP, a);
    EXPECT_EQ(
        usableAddresses(list.head()),
        (std::vector<Ipv4Address>{{10, 0, 0, 1}, {10, 0, 0, 2}, {10, 0, 0, 3}, {10, 0, 0, 4}}));
}

// What this returns depends on the machine running the test, and an empty list passes too, so just
// the limits that hold everywhere are checked.
TEST(LocalAddresses, SystemListHoldsNoLoopback) {
    const auto addresses = localAddresses();
    EXPECT_LE(addresses.size(), 4u);
    for (const auto& a : addresses) {
        EXPECT_NE(a[0], 127);
        EXPECT_FALSE(a[0] == 169 && a[1] == 254);
    }
}

}  // namespace
}  // namespace nivlet
