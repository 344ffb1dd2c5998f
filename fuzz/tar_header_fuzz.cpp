// Tar headers of a downloaded image: whatever a header says, an accepted member has a
// safe path, and a link accepted stays inside by its text.
#include <cstdlib>
#include <cstring>

#include "update/tar_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nivlet::TarBlock block{};
    std::memcpy(block.data(), data, size < block.size() ? size : block.size());
    if (const auto entry = nivlet::decodeTarHeader(block)) {
        if (nivlet::safeMemberPath(entry->path) != entry->path)
            std::abort();
        if (entry->type == nivlet::TarEntry::Type::symlink &&
            !nivlet::linkStaysInside(entry->path, entry->link))
            std::abort();
        if (const auto again = nivlet::encodeTarHeader(*entry)) {
            const auto back = nivlet::decodeTarHeader(*again);
            if (!back || back->path != entry->path || back->type != entry->type)
                std::abort();
        }
    }
    return 0;
}
