#pragma once

#include <cstdint>
#include <filesystem>

namespace nivlet {

// What an update image may hold at most.
struct TarLimits {
    std::uint64_t totalBytes = 1ull << 30;  // all file data together
    std::uint64_t entries = 100000;
};

// Unpacks the ustar archive |tarball| (gzip-compressed or plain) into the existing,
// empty folder |into|. Refused, with nothing kept: a bad header or checksum, absolute
// paths, "..", hard links, devices and FIFOs, links that lead out of |into|, a member
// that would be written through a link or over another member, data beyond |limits|,
// and an archive that ends early (truncated, or without its end blocks). Set-id bits and
// group/other write bits are dropped. Nothing is ever written outside |into|.
bool unpackTarball(const std::filesystem::path& tarball, const std::filesystem::path& into,
                   const TarLimits& limits = {});

// Writes |folder| (recursively, in name order, as the archive's one top member named after
// the folder) to |tarball|, gzip-compressed, with zero times and owners. False when a
// member cannot be stored (a device, an over-long path) or writing fails.
bool packTarball(const std::filesystem::path& folder, const std::filesystem::path& tarball);

}  // namespace nivlet
