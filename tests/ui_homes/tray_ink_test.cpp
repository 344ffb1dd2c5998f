// The one ink of the drawn tray mark, chosen from what the tray shows of itself.
#include "ui/menubar/tray_ink.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

std::vector<std::uint32_t> plain(std::uint32_t colour, std::size_t n = 100) {
    return std::vector<std::uint32_t>(n, colour);
}

std::vector<std::uint32_t> mixed(std::uint32_t a, std::size_t na, std::uint32_t b, std::size_t nb) {
    auto v = plain(a, na);
    v.insert(v.end(), nb, b);
    return v;
}

TEST(TrayInk, DarkOnLightLightOnDarkTheTraysOwnWhereItReadsElseTheTwoTone) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> asked;
        std::vector<std::uint32_t> around;
        std::optional<std::uint32_t> ink;
    } kCases[] = {
        {"nothing known", std::nullopt, {}, std::nullopt},
        {"only the tray's colour", 0xffc857, {}, 0xffc857},
        {"white panel", std::nullopt, plain(0xffffff), 0x1b1b1f},
        {"GTK's grey", std::nullopt, plain(0xdcdad5), 0x1b1b1f},
        {"dark bar", std::nullopt, plain(0x303030), 0xf4f4f6},
        {"black bar", std::nullopt, plain(0x000000), 0xf4f4f6},
        // Soft inks fall short of 4.5:1 on a mid grey; the pure ones do not.
        {"mid grey", std::nullopt, plain(0x777777), 0x000000},
        {"the tray's colour where it reads", 0xffc857, plain(0x1e2a3c), 0xffc857},
        {"the tray's colour where it does not", 0xffc857, plain(0xf0f0f0), 0x1b1b1f},
        // A few pixels of a neighbour or a frame do not decide.
        {"white with a dark frame", std::nullopt, mixed(0xffffff, 97, 0x000000, 3), 0x1b1b1f},
        // Half dark and half light: no one ink reads on all of it.
        {"half and half", std::nullopt, mixed(0xffffff, 50, 0x000000, 50), std::nullopt},
        {"half and half, the tray asks", 0xffc857, mixed(0xffffff, 50, 0x000000, 50), std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto ink = chooseTrayInk(c.asked, c.around);
        EXPECT_EQ(ink, c.ink);
        // Against the backdrop's main colour, where it is known.
        if (ink && !c.around.empty()) {
            EXPECT_GE(contrastRatio(*ink, c.around.front()), 4.5);
        }
    }
}

TEST(TrayInk, ContrastRatioIsWcags) {
    EXPECT_DOUBLE_EQ(contrastRatio(0x000000, 0xffffff), 21.0);
    EXPECT_DOUBLE_EQ(contrastRatio(0x123456, 0x123456), 1.0);
    EXPECT_NEAR(contrastRatio(0x767676, 0xffffff), 4.54, 0.01);  // the AA grey on white
    EXPECT_DOUBLE_EQ(contrastRatio(0x767676, 0xffffff), contrastRatio(0xffffff, 0x767676));
}

}  // namespace
}  // namespace nivlet
