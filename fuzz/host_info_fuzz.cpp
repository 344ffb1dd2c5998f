// A remote's reading of the information value must take any bytes, and what it accepts
// must encode back to the same bytes.
#include <cstdlib>

#include "link/ble_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto info = nivlet::HostInfo::decode(nivlet::ByteView(data, size));
    if (info && nivlet::HostInfo::decode(info->encode()) != info)
        std::abort();
    return 0;
}
