// The update feed (and "updateFound", which holds the same format) must take any bytes
// without throwing; what it accepts must encode and decode back to itself.
#include <cstdlib>
#include <string_view>

#include "update/release.h"
#include "update/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto release = nivlet::Release::decode(text)) {
        if (nivlet::Release::decode(release->encode()) != release)
            std::abort();
        (void)nivlet::isHttpsUrl(release->url);
        if (nivlet::isNewer(release->version, release->version))
            std::abort();
        (void)nivlet::isNewer(release->version, "1.2.3");
    }
    return 0;
}
