/*
 * Compares dotted versions number by number: each string becomes a list of integers, and the first
 * position where the lists differ decides.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace nivlet {

namespace {

// Plain decimal of the whole piece, an optional sign first, within 64 bits; else 0.
std::int64_t pieceValue(std::string_view piece) {
    // from_chars takes a leading minus but no plus, so the plus is removed here; the digit test
    // keeps "+-5" from being read as -5.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() < '0' || piece.front() > '9')
            return 0;
    }
    std::int64_t value = 0;
    const auto* end = piece.data() + piece.size();
    const auto [ptr, ec] = std::from_chars(piece.data(), end, value);
    // Overflow sets ec, and trailing text leaves ptr short of the end: "3-beta" stops after the 3
    // and counts as 0.
    if (ec != std::errc() || ptr != end)
        return 0;
    return value;
}

std::vector<std::int64_t> pieces(std::string_view version) {
    std::vector<std::int64_t> out;
    while (true) {
        const auto dot = version.find('.');
        const auto piece = version.substr(0, dot);
        // "1..2" gives {1, 2}, the same list as "1.2".
        if (!piece.empty())
            out.push_back(pieceValue(piece));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace

bool isNewer(std::string_view a, std::string_view b) {
    const auto pa = pieces(a);
    const auto pb = pieces(b);
    const auto n = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t x = i < pa.size() ? pa[i] : 0;
        const std::int64_t y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

}  // namespace nivlet
