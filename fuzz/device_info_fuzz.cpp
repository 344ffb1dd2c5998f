// DeviceInfo::decode must take any bytes without throwing, and what it accepts must
// survive the texts derived from it.
#include <string_view>

#include "live/device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto info = nivlet::DeviceInfo::decode(text)) {
        (void)nivlet::displayName(*info);
        (void)nivlet::modelName(*info);
        (void)nivlet::subtitle(*info);
    }
    return 0;
}
