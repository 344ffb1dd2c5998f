#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace nivlet {

// WCAG's contrast ratio of two colours (0xRRGGBB), from 1 to 21.
double contrastRatio(std::uint32_t a, std::uint32_t b);

// The ink of the drawn tray mark on an XEmbed tray, from what the tray shows of itself:
// the colour it asks icons to use (|trayForeground|), else dark ink on a light backdrop
// and light ink on a dark one, read from |around| (the tray's pixels beside the icon).
// Each ink is taken only when it stands out at 4.5:1 from nearly all of the backdrop
// (when the backdrop is known). None keeps the two-tone mark that reads on anything: no
// backdrop known, or one too mixed for any single ink.
std::optional<std::uint32_t> chooseTrayInk(std::optional<std::uint32_t> trayForeground,
                                           const std::vector<std::uint32_t>& around);

}  // namespace nivlet
