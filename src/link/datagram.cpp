/*
 * Seals and opens the Wi-Fi envelopes and lists the addresses a remote can reach. Sealing writes
 * session and sequence as a clear header, builds the nonce from them and the direction, and
 * authenticates the header along with the ciphertext. Opening reads the same header back to
 * rebuild that nonce, so both ends must agree on layout and direction. Failures come back as
 * absent values, and no state is kept between calls except the result of libsodium's
 * initialisation.
 */
#include "link/datagram.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace nivlet {

namespace {

static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == sizeof(DatagramKey));
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == sizeof(AeadNonce));
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagSize);

constexpr std::size_t kMaxAddresses = 4;

// libsodium picks its fastest implementation at init; safe to ask from any thread.
bool sodiumReady() {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure. The outcome is kept, and a failure is not retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::optional<Bytes> aeadSeal(const DatagramKey& key, const AeadNonce& nonce, ByteView aad,
                              ByteView plaintext) {
    if (!sodiumReady())
        return std::nullopt;
    Bytes out(plaintext.size() + kAeadTagSize);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &length, plaintext.data(),
                                                  plaintext.size(), aad.data(), aad.size(), nullptr,
                                                  nonce.data(), key.data()) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::optional<Bytes> aeadOpen(const DatagramKey& key, const AeadNonce& nonce, ByteView aad,
                              ByteView sealed) {
    // The size test guards the subtraction below from wrapping. Exactly 16 bytes is allowed and
    // opens to an empty plaintext.
    if (sealed.size() < kAeadTagSize || !sodiumReady())
        return std::nullopt;
    Bytes out(sealed.size() - kAeadTagSize);
    unsigned long long length = 0;
    if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &length, nullptr, sealed.data(),
                                                  sealed.size(), aad.data(), aad.size(),
                                                  nonce.data(), key.data()) != 0) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// Low byte first: session 0x01020304 fills bytes 0 to 3 with 04 03 02 01. A nonce must not repeat
// under one key, so a sender must never reuse a sequence number within a session and direction.
AeadNonce datagramNonce(std::uint32_t session, Direction direction, std::uint32_t sequence) {
    AeadNonce nonce{};
    for (int i = 0; i < 4; ++i) {
        nonce[i] = static_cast<std::uint8_t>(session >> (8 * i));
        nonce[8 + i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    nonce[4] = static_cast<std::uint8_t>(direction);
    return nonce;
}

std::optional<OpenedDatagram> openDatagram(const DatagramKey& key, ByteView datagram,
                                           Direction direction) {
    if (datagram.size() < kMinDatagramSize)
        return std::nullopt;
    // Read before anything is verified, because the nonce depends on them; they are handed out
    // only once the tag has checked out.
    const std::uint32_t session = readU32(datagram, 0);
    const std::uint32_t sequence = readU32(datagram, 4);
    auto plaintext =
        aeadOpen(key, datagramNonce(session, direction, sequence),
                 datagram.first(kEnvelopeHeaderSize), datagram.subspan(kEnvelopeHeaderSize));
    if (!plaintext)
        return std::nullopt;
    return OpenedDatagram{session, sequence, std::move(*plaintext)};
}

std::optional<Bytes> sealDatagram(const DatagramKey& key, ByteView plaintext, std::uint32_t session,
                                  std::uint32_t sequence, Direction direction) {
    Bytes header;
    header.reserve(kEnvelopeHeaderSize + plaintext.size() + kAeadTagSize);
    appendU32(header, session);
    appendU32(header, sequence);
    // The header must hold just its 8 bytes here, as it is the additional data; the ciphertext is
    // appended afterwards.
    auto sealed = aeadSeal(key, datagramNonce(session, direction, sequence), header, plaintext);
    if (!sealed)
        return std::nullopt;
    header.insert(header.end(), sealed->begin(), sealed->end());
    return header;
}

Bytes ackPlaintext(std::uint16_t lastRseq, std::uint32_t sequence) {
    // 1 + 2 + 4 bytes, which is kAckSize.
    Bytes out{kAckMarker};
    appendU16(out, lastRseq);
    appendU32(out, sequence);
    return out;
}

std::vector<Ipv4Address> usableAddresses(const ifaddrs* list) {
    std::vector<Ipv4Address> out;
    // The limit counts accepted addresses, so skipped entries do not use it up.
    for (const ifaddrs* entry = list; entry && out.size() < kMaxAddresses;
         entry = entry->ifa_next) {
        if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        // getifaddrs may leave ifa_addr null for an interface without an address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        sockaddr_in in{};
        std::memcpy(&in, entry->ifa_addr, sizeof in);
        Ipv4Address address;
        // s_addr is already in network order, so address[0] is the first number of the dotted
        // form.
        std::memcpy(address.data(), &in.sin_addr.s_addr, address.size());
        if (address[0] == 169 && address[1] == 254)
            continue;
        // An address carried by two interfaces is listed once.
        if (std::find(out.begin(), out.end(), address) != out.end())
            continue;
        out.push_back(address);
    }
    return out;
}

std::vector<Ipv4Address> localAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    // The result holds copies, so the system's list can be freed straight after.
    auto out = usableAddresses(list);
    ::freeifaddrs(list);
    return out;
}

}  // namespace nivlet
