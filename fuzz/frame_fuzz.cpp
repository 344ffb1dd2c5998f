// decodeFrame must take any bytes without crashing, and what it accepts must be sane.
#include <cstdlib>

#include "link/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frame = nivlet::decodeFrame(nivlet::ByteView(data, size));
    if (frame) {
        if (size < 7 || (data[0] != 0x80 && data[0] != 0x81))
            std::abort();
        for (const auto& e : frame->events)
            if (e.packet.empty())
                std::abort();
    }
    return 0;
}
