#pragma once

#include <string_view>
#include <vector>

namespace nivlet {

// The Unicode scalars of UTF-16 text. A surrogate without its partner is dropped.
inline std::vector<char32_t> codePoints(std::u16string_view units) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xd800 && u < 0xdc00) {
            if (i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] < 0xe000) {
                out.push_back(0x10000 + ((u - 0xd800) << 10) + (units[i + 1] - 0xdc00));
                ++i;
            }
        } else if (u < 0xdc00 || u >= 0xe000) {
            out.push_back(u);
        }
    }
    return out;
}

}  // namespace nivlet
