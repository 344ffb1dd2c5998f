#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivlet {

inline constexpr std::size_t kTarBlock = 512;
using TarBlock = std::array<std::uint8_t, kTarBlock>;

// One member of a ustar archive, as far as an update image may hold it: regular files,
// folders and symbolic links. Hard links, devices, FIFOs and the pax/GNU extension
// headers are not taken.
struct TarEntry {
    enum class Type { file, directory, symlink };
    Type type = Type::file;
    std::string path;  // relative, normal: see safeMemberPath
    std::string link;  // symlink target
    std::uint32_t mode = 0;
    std::uint64_t size = 0;  // of the data that follows (files only)
    friend bool operator==(const TarEntry&, const TarEntry&) = default;
};

// A header block: checksum, magic, octal fields, type and a safe path. Anything else
// (including an all-zero block) gives nothing.
std::optional<TarEntry> decodeTarHeader(const TarBlock& block);
bool isZeroBlock(const TarBlock& block);

// The member path made normal ("./" prefixes and a trailing "/" dropped), or nothing when
// it is absolute, empty, or has "..", "." or empty components, or control characters.
std::optional<std::string> safeMemberPath(std::string_view path);

// Whether a link at |memberPath| pointing at |target| names something inside the
// archive's folder, by its text: relative, and no ".." climbing above the top.
bool linkStaysInside(std::string_view memberPath, std::string_view target);

// A header block for |entry| (ustar; the path split over prefix and name when long).
// Nothing when the path or link does not fit.
std::optional<TarBlock> encodeTarHeader(const TarEntry& entry);

}  // namespace nivlet
