// PointerLook::decode must take any bytes without throwing; an accepted look keeps its
// size in [1, 8] and survives its own encoding.
#include <cstdlib>
#include <string_view>

#include "live/pointer_look.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto look = nivlet::PointerLook::decode(text)) {
        if (!(look->size >= 1 && look->size <= 8))
            std::abort();
        if (nivlet::PointerLook::decode(look->encode()) != look)
            std::abort();
    }
    return 0;
}
