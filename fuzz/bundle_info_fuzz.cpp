// A bundle's bundle.json comes out of a downloaded image: any bytes, no throw, and what is
// accepted survives a round trip.
#include <cstdlib>
#include <string_view>

#include "update/bundle_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto info = nivlet::BundleInfo::decode(text)) {
        if (info->identifier.empty() || nivlet::BundleInfo::decode(info->encode()) != info)
            std::abort();
    }
    return 0;
}
