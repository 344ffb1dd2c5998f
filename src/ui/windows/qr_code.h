#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nivlet {

// A QR code as its square of modules, without a quiet zone.
struct QrModules {
    int size = 0;            // modules per side
    std::vector<bool> dark;  // row by row, size × size

    bool isDark(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
    friend bool operator==(const QrModules&, const QrModules&) = default;
};

// |text| as UTF-8 bytes in a QR code at error-correction level M, in the smallest version
// that holds it. Absent when it cannot be encoded (empty, or too long for any version).
std::optional<QrModules> qrCode(std::string_view text);

}  // namespace nivlet
