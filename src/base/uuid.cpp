/*
 * Makes 16-byte UUIDs at random or from a name, and converts them from and to their 36-character
 * text. The name-based path hashes the namespace bytes followed by the name with the local SHA-1
 * and keeps the first 16 of the 20 digest bytes, so equal inputs give equal results. Both makers
 * then overwrite the version and variant bits. parse() takes either letter case and does not look
 * at those bits, while text() writes upper case, so a round trip may change the case.
 */
#include "base/uuid.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace nivlet {

namespace {

std::uint32_t rotl(std::uint32_t v, int n) {
    // n must be 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
    // value.
    return (v << n) | (v >> (32 - n));
}

// SHA-1 is needed only for name-based UUIDs; libsodium does not offer it.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> m = message;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    // Pads to a multiple of 64 bytes: 0x80, zeros, then the bit length in 8 bytes, high byte
    // first. A 3-byte message gets 52 zeros and fills one block; a 56-byte one gets 63 and needs
    // two.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    for (std::size_t chunk = 0; chunk < m.size(); chunk += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = &m[chunk + 4 * static_cast<std::size_t>(i)];
            w[i] = (static_cast<std::uint32_t>(p[0]) << 24) |
                   (static_cast<std::uint32_t>(p[1]) << 16) |
                   (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[static_cast<std::size_t>(4 * i + j)] =
                static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    // libsodium must be initialised before random bytes are drawn; the static does it once, even
    // with several threads.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    Bytes16 b;
    randombytes_buf(b.data(), b.size());
    // The high nibble of byte 6 becomes the version, 4, and the top two bits of byte 8 become
    // binary 10: 0xFF turns into 0x4F and 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

Uuid Uuid::nameBased(const Uuid& space, std::string_view name) {
    std::vector<std::uint8_t> message(space.bytes_.begin(), space.bytes_.end());
    message.insert(message.end(), name.begin(), name.end());
    const auto digest = sha1(message);
    Bytes16 b;
    std::memcpy(b.data(), digest.data(), b.size());
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x50);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes16 b{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // Index i + 1 stays in range: each group has an even number of digits, so the last pair
        // starts at 34. A hyphen here gives -1 and is refused.
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        b[out++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::text() const {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 15]);
    }
    return out;
}

}  // namespace nivlet
