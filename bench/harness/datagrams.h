/*
 * Builds little-endian pointer frames, encrypts them with ChaCha20-Poly1305, opens them again, and
 * turns keys into hex text and back. A frame from pointerFrame goes to sealEnvelope, which puts
 * session and sequence in clear ahead of the ciphertext. openEnvelope reads those two fields back
 * to rebuild the same nonce. No state is kept here, so the caller must supply a fresh sequence for
 * each envelope under one key and session; a repeat would reuse a nonce.
 */
#pragma once
// The bench's own sealing of pointer frames, straight on libsodium, so the direct-path
// floor depends on nothing of ours but the wire layout.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nivlet::bench {

using Key = std::array<unsigned char, crypto_aead_chacha20poly1305_IETF_KEYBYTES>;

inline void putU16(std::vector<unsigned char>& b, std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    // Low byte first: 0x1234 is stored as 34 12.
    b.push_back(static_cast<unsigned char>(v >> 8));
}
inline void putU32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline std::uint32_t getU32(const unsigned char* p) {
    // Each byte is widened before its shift; otherwise p[3] << 24 would be done in signed int and
    // could reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Header (no acknowledgement asked) and one pointer-totals section.
inline std::vector<unsigned char> pointerFrame(std::uint32_t session, std::uint16_t tick,
                                               std::int32_t moveX, std::int32_t moveY) {
    std::vector<unsigned char> f{0x80};
    putU32(f, session);
    putU16(f, tick);
    f.push_back(1);
    // Matches the four 32-bit values below, 4 * 4 = 16 bytes; the whole frame is 25 bytes.
    f.push_back(16);
    // The cast keeps the two's complement bits, so -1 goes out as ff ff ff ff.
    putU32(f, static_cast<std::uint32_t>(moveX));
    putU32(f, static_cast<std::uint32_t>(moveY));
    putU32(f, 0);
    putU32(f, 0);
    return f;
}

// Bytes 0-3 hold the session, 4 the direction, 8-11 the sequence; 5-7 stay zero.
inline std::array<unsigned char, 12> nonceFor(std::uint32_t session, unsigned char direction,
                                              std::uint32_t sequence) {
    std::array<unsigned char, 12> n{};
    for (int i = 0; i < 4; ++i) n[i] = static_cast<unsigned char>(session >> (8 * i));
    n[4] = direction;
    for (int i = 0; i < 4; ++i) n[8 + i] = static_cast<unsigned char>(sequence >> (8 * i));
    return n;
}

// Envelope remote → receiver: session, sequence, ciphertext, tag.
inline std::vector<unsigned char> sealEnvelope(const Key& key,
                                               const std::vector<unsigned char>& plain,
                                               std::uint32_t session, std::uint32_t sequence) {
    std::vector<unsigned char> out;
    putU32(out, session);
    putU32(out, sequence);
    auto nonce = nonceFor(session, 0, sequence);
    // Sized before data() is taken, since growing may move the buffer. A 25-byte frame needs 8 +
    // 25 + 16 = 49 bytes.
    out.resize(8 + plain.size() + crypto_aead_chacha20poly1305_IETF_ABYTES);
    unsigned long long n = 0;
    // The 8 header bytes are passed as associated data: readable, but covered by the tag.
    crypto_aead_chacha20poly1305_ietf_encrypt(out.data() + 8, &n, plain.data(), plain.size(),
                                              out.data(), 8, nullptr, nonce.data(), key.data());
    out.resize(8 + n);
    return out;
}

// The plaintext of an envelope, or absent when it does not open.
inline std::optional<std::vector<unsigned char>> openEnvelope(const Key& key,
                                                              const unsigned char* b,
                                                              std::size_t len) {
    // 8 header bytes plus a 16-byte tag; anything shorter would make the unsigned len - 24 wrap
    // around.
    if (len < 24)
        return std::nullopt;
    auto nonce = nonceFor(getU32(b), 0, getU32(b + 4));
    std::vector<unsigned char> plain(len - 24);
    unsigned long long n = 0;
    // Fails on a wrong key or any changed byte, header included.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plain.data(), &n, nullptr, b + 8, len - 8, b, 8,
                                                  nonce.data(), key.data()) != 0)
        return std::nullopt;
    plain.resize(n);
    return plain;
}

inline std::string keyHex(const Key& k) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : k) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

inline std::optional<Key> keyFromHex(const std::string& s) {
    Key k{};
    // Ensures the highest index read below, 2 * 31 + 1 = 63, exists.
    if (s.size() < 64)
        return std::nullopt;
    auto v = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < k.size(); ++i) {
        int hi = v(s[2 * i]), lo = v(s[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "af" gives 10 * 16 + 15 = 175.
        k[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return k;
}

}  // namespace nivlet::bench
