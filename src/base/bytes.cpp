/*
 * Writes each byte as two lowercase hex digits, high half first: 63 becomes "3f".
 */
#include "base/bytes.h"

namespace nivlet {

std::string toHex(ByteView b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    for (auto byte : b) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 15]);
    }
    return out;
}

}  // namespace nivlet
