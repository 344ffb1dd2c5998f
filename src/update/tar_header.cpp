/*
 * Reads and writes single ustar header blocks and judges the names in them. decodeTarHeader
 * verifies the checksum before it reads the other fields, then sends the joined path through
 * safeMemberPath and a symlink's target through linkStaysInside. encodeTarHeader goes the other
 * way without those path checks; it tests only that the path and link fit. Member data isn't
 * touched here, and no state is kept.
 */
#include "update/tar_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace nivlet {

namespace {

constexpr std::size_t kName = 0, kNameLen = 100;
constexpr std::size_t kMode = 100, kModeLen = 8;
constexpr std::size_t kSize = 124, kSizeLen = 12;
constexpr std::size_t kMtime = 136, kMtimeLen = 12;
constexpr std::size_t kChecksum = 148, kChecksumLen = 8;
constexpr std::size_t kType = 156;
constexpr std::size_t kLink = 157, kLinkLen = 100;
constexpr std::size_t kMagic = 257;
constexpr std::size_t kPrefix = 345, kPrefixLen = 155;

// Text that fills its field has no NUL, so len bounds both the search and the result. The view
// points into b and must not outlive it.
std::string_view field(const TarBlock& b, std::size_t at, std::size_t len) {
    const char* p = reinterpret_cast<const char*>(b.data() + at);
    const void* nul = std::memchr(p, 0, len);
    return std::string_view(p, nul ? static_cast<const char*>(nul) - p : len);
}

// Octal digits, optionally padded with spaces or NULs on either side.
std::optional<std::uint64_t> octal(const TarBlock& b, std::size_t at, std::size_t len) {
    std::string_view s(reinterpret_cast<const char*>(b.data() + at), len);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    // 21 octal digits are 63 bits, so v can't overflow. A field of nothing but padding is refused
    // rather than read as 0.
    if (s.empty() || s.size() > 21)
        return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '7')
            return std::nullopt;
        v = v * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// The checksum field counts as eight spaces, since its value can't be part of its own sum.
std::uint64_t checksumOf(const TarBlock& b) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kTarBlock; ++i)
        sum += (i >= kChecksum && i < kChecksum + kChecksumLen) ? ' ' : b[i];
    return sum;
}

std::vector<std::string_view> split(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto slash = s.find('/');
        parts.push_back(s.substr(0, slash));
        if (slash == std::string_view::npos)
            return parts;
        s.remove_prefix(slash + 1);
    }
}

// Fills in the lowest digit first, from the right, so v must be below 8 to the power len - 1. Mode
// 0755 with len 8 becomes 0000755 and a NUL.
void putOctal(TarBlock& b, std::size_t at, std::size_t len, std::uint64_t v) {
    // len-1 digits, then NUL.
    for (std::size_t i = len - 1; i-- > 0;) {
        b[at + i] = static_cast<std::uint8_t>('0' + (v & 7));
        v >>= 3;
    }
    b[at + len - 1] = 0;
}

// The caller must have checked that s fits its field. Bytes after s keep the zeros of the fresh
// block.
void putText(TarBlock& b, std::size_t at, std::string_view s) {
    std::memcpy(b.data() + at, s.data(), s.size());
}

}  // namespace

bool isZeroBlock(const TarBlock& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t c) { return c == 0; });
}

std::optional<std::string> safeMemberPath(std::string_view path) {
    while (path.starts_with("./")) path.remove_prefix(2);
    if (path.ends_with('/'))
        path.remove_suffix(1);
    if (path.empty() || path.front() == '/')
        return std::nullopt;
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    for (const auto part : split(path)) {
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
    }
    return std::string(path);
}

bool linkStaysInside(std::string_view memberPath, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    for (const char c : target) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    // Counts the folders above the link: for a/b/c depth is 2, so ../../x ends at 1 and passes,
    // while ../../../x drops below 0. The test is made at each .. because a later name could bring
    // the count back up.
    long depth = static_cast<long>(split(memberPath).size()) - 1;
    for (const auto part : split(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

std::optional<TarEntry> decodeTarHeader(const TarBlock& b) {
    if (isZeroBlock(b))
        return std::nullopt;
    const auto sum = octal(b, kChecksum, kChecksumLen);
    if (!sum || *sum != checksumOf(b))
        return std::nullopt;
    if (std::memcmp(b.data() + kMagic, "ustar", 5) != 0)
        return std::nullopt;
    const auto mode = octal(b, kMode, kModeLen);
    const auto size = octal(b, kSize, kSizeLen);
    if (!mode || !size)
        return std::nullopt;

    TarEntry entry;
    entry.mode = static_cast<std::uint32_t>(*mode & 07777);
    switch (b[kType]) {
        case '0':
        case '\0':
            entry.type = TarEntry::Type::file;
            entry.size = *size;
            break;
        case '5':
            entry.type = TarEntry::Type::directory;
            break;
        case '2':
            entry.type = TarEntry::Type::symlink;
            entry.link = std::string(field(b, kLink, kLinkLen));
            break;
        default:
            return std::nullopt;
    }
    // entry.size stays 0 for folders and links, so a header that announces data for them is
    // refused.
    if (entry.type != TarEntry::Type::file && *size != 0)
        return std::nullopt;

    std::string full(field(b, kPrefix, kPrefixLen));
    if (!full.empty())
        full += '/';
    full += field(b, kName, kNameLen);
    const auto path = safeMemberPath(full);
    if (!path)
        return std::nullopt;
    entry.path = *path;
    if (entry.type == TarEntry::Type::symlink && !linkStaysInside(entry.path, entry.link))
        return std::nullopt;
    return entry;
}

std::optional<TarBlock> encodeTarHeader(const TarEntry& entry) {
    TarBlock b{};
    std::string name = entry.path;
    std::string prefix;
    if (name.size() > kNameLen) {
        // Split at a slash so that the prefix fits 155 and the rest fits 100.
        const std::size_t cut = name.rfind('/', std::min(name.size() - 1, kPrefixLen));
        // The slash is at index 155 or lower and isn't stored. A 200-byte path with slashes at 50
        // and 120 gives a 120-byte prefix and a 79-byte name; with more than 100 bytes after the
        // cut there is no encoding.
        if (cut == std::string::npos || cut == 0 || name.size() - cut - 1 > kNameLen)
            return std::nullopt;
        prefix = name.substr(0, cut);
        name = name.substr(cut + 1);
        if (name.empty())
            return std::nullopt;
    }
    // The type says "folder"; the customary slash is added where it fits.
    if (entry.type == TarEntry::Type::directory && name.size() < kNameLen)
        name += '/';
    if (entry.link.size() > kLinkLen)
        return std::nullopt;
    putText(b, kName, name);
    putOctal(b, kMode, kModeLen, entry.mode & 07777);
    putOctal(b, 108, 8, 0);
    putOctal(b, 116, 8, 0);
    putOctal(b, kSize, kSizeLen, entry.type == TarEntry::Type::file ? entry.size : 0);
    putOctal(b, kMtime, kMtimeLen, 0);
    b[kType] = entry.type == TarEntry::Type::file        ? '0'
               : entry.type == TarEntry::Type::directory ? '5'
                                                         : '2';
    putText(b, kLink, entry.link);
    // The literal is split so that \0 followed by 00 isn't read as one octal escape, and the
    // length is given because the text holds a NUL.
    putText(b, kMagic,
            std::string_view("ustar\0"
                             "00",
                             8));
    putText(b, kPrefix, prefix);
    std::memset(b.data() + kChecksum, ' ', kChecksumLen);
    const auto sum = checksumOf(b);
    // Writes six digits and a NUL; the space follows. The sum can't exceed 512 * 255 = 130560,
    // which is 377000 in octal, so six digits are enough.
    putOctal(b, kChecksum, 7, sum);
    b[kChecksum + 7] = ' ';
    return b;
}

}  // namespace nivlet
