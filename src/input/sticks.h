#pragma once

#include <cstdint>

namespace nivlet {

// The two analogue sticks of the virtual gamepad, passed on unchanged.
struct Sticks {
    std::int16_t leftX = 0;
    std::int16_t leftY = 0;
    std::int16_t rightX = 0;
    std::int16_t rightY = 0;
    friend bool operator==(const Sticks&, const Sticks&) = default;
};

}  // namespace nivlet
