#include "ui/menubar/tray_ink.h"

#include <algorithm>
#include <cmath>

namespace nivlet {

namespace {

constexpr double kWanted = 4.5;
// The inks we draw with: soft black and soft white, then pure ones where a mid-grey
// backdrop leaves the soft ones short of the ratio.
constexpr std::uint32_t kDark = 0x1b1b1f;
constexpr std::uint32_t kLight = 0xf4f4f6;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xffffff;

double linear(std::uint32_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(std::uint32_t rgb) {
    return 0.2126 * linear((rgb >> 16) & 0xff) + 0.7152 * linear((rgb >> 8) & 0xff) +
           0.0722 * linear(rgb & 0xff);
}

// The contrast |ink| keeps against all but the 5 % of |around| it stands out from least:
// a few pixels of another icon or of a frame beside ours do not decide.
double contrastAgainst(std::uint32_t ink, const std::vector<std::uint32_t>& around) {
    std::vector<double> ratios;
    ratios.reserve(around.size());
    for (std::uint32_t c : around) ratios.push_back(contrastRatio(ink, c));
    const auto at = ratios.begin() + std::ptrdiff_t(ratios.size() / 20);
    std::nth_element(ratios.begin(), at, ratios.end());
    return *at;
}

}  // namespace

double contrastRatio(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<std::uint32_t> chooseTrayInk(std::optional<std::uint32_t> trayForeground,
                                           const std::vector<std::uint32_t>& around) {
    if (around.empty())
        return trayForeground;
    if (trayForeground && contrastAgainst(*trayForeground, around) >= kWanted)
        return trayForeground;
    for (const auto& [dark, light] : {std::pair{kDark, kLight}, std::pair{kBlack, kWhite}}) {
        const double onDark = contrastAgainst(light, around);
        const double onLight = contrastAgainst(dark, around);
        if (std::max(onDark, onLight) >= kWanted)
            return onLight >= onDark ? dark : light;
    }
    return std::nullopt;
}

}  // namespace nivlet
