/*
 * Checks the arithmetic that places the panel and decides where the pointer counts as on it,
 * without a window or a clock. Desktop rectangles have y growing down, while panelFrameUp and
 * hotRectUp work with y growing up, so inputs go through YFlip first and the panel frame is
 * flipped back for comparison. Expected values are exact, so changing a panel size or margin means
 * recomputing these tables.
 */
#include "ui/notch/notch_geometry.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

const Rect kPrimary{0, 0, 1920, 1080};

TEST(NotchGeometry, MetricsNeedAnInsetAndBothStrips) {
    const struct {
        const char* name;
        Screen screen;
        // The gap between the strips, then the height: in the notch case the left strip ends at
        // 656 and the right one starts at 856, which gives 200.
        NotchMetrics metrics;
    } kCases[] = {
        {"plain screen", {1, kPrimary, 0, std::nullopt, std::nullopt}, {0, 24}},
        {"inset but no strips", {1, kPrimary, 32, std::nullopt, std::nullopt}, {0, 24}},
        {"left strip only", {1, kPrimary, 32, Rect{0, 0, 800, 32}, std::nullopt}, {0, 24}},
        {"strips but no inset",
         {1, kPrimary, 0, Rect{0, 0, 800, 32}, Rect{0, 0, 800, 32}},
         {0, 24}},
        {"notch",
         {1, {0, 0, 1512, 982}, 32, Rect{0, 0, 656, 32}, Rect{856, 0, 656, 32}},
         {200, 32}},
    };
    for (const auto& c : kCases) EXPECT_EQ(metricsOf(c.screen), c.metrics) << c.name;
}

TEST(NotchGeometry, FlipMirrorsAboutThePrimaryBottomAndUndoesItself) {
    const YFlip flip(kPrimary);
    EXPECT_EQ(flip(Point{10, 0}), (Point{10, 1080}));
    EXPECT_EQ(flip(Point{10, 1080}), (Point{10, 0}));
    EXPECT_EQ(flip(kPrimary), kPrimary);
    // A screen to the right whose top is 100 below the primary's.
    const Rect right{1920, 100, 1280, 720};
    // A flipped rectangle is placed by its former bottom edge, so the height counts too: 1080 -
    // (100 + 720) = 260.
    EXPECT_EQ(flip(right), (Rect{1920, 260, 1280, 720}));
    EXPECT_EQ(flip(flip(right)), right);
    // A screen above the primary has negative y down and lies above 1080 up.
    EXPECT_EQ(flip(Rect{0, -900, 1600, 900}), (Rect{0, 1080, 1600, 900}));
}

TEST(NotchGeometry, PanelHangsFromTheTopCentre) {
    const YFlip flip(kPrimary);
    EXPECT_EQ(flip(panelFrameUp(flip(kPrimary))), (Rect{550, 0, 820, 320}));
    const Rect right{1920, 100, 1280, 720};
    // Centred on its own screen, 1920 + (1280 - 820) / 2 = 2150, with its top at that screen's 100
    // rather than at 0.
    EXPECT_EQ(flip(panelFrameUp(flip(right))), (Rect{2150, 100, 820, 320}));
}

TEST(NotchGeometry, HotRectangleByState) {
    const Rect up = kPrimary;  // the primary flipped is itself
    const struct {
        const char* name;
        NotchMetrics metrics;
        // Pinning alone gives the expanded size without the margin; hovering adds the margin,
        // whether pinned or not.
        bool hovered, pinned;
        // With y up, y is the bottom edge: 1080 - 244 - 10 = 826 for the hovered 200-wide notch.
        Rect hot;
    } kCases[] = {
        // 238 × 32, and one point above the top edge.
        {"notch 200×32 collapsed", {200, 32}, false, false, {841, 1048, 238, 33}},
        // max(600, 540) wide, 244 high, 10 of margin each way.
        {"notch 200×32 hovered", {200, 32}, true, false, {650, 826, 620, 255}},
        {"notch 200×32 pinned only", {200, 32}, false, true, {660, 836, 600, 245}},
        {"notch 200×32 pinned and hovered", {200, 32}, true, true, {650, 826, 620, 255}},
        {"notch 300 hovered", {300, 32}, true, false, {630, 826, 660, 255}},
        {"notch 300 pinned", {300, 32}, false, true, {640, 836, 640, 245}},
        {"no notch collapsed", {0, 24}, false, false, {926, 1056, 68, 25}},
        {"no notch hovered", {0, 24}, true, false, {650, 834, 620, 247}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(hotRectUp(up, c.metrics, c.hovered, c.pinned), c.hot) << c.name;
}

// Which pixels of the desktop (y down) count as on the collapsed panel without a notch.
TEST(NotchGeometry, PixelsOnTheCollapsedStrip) {
    const YFlip flip(kPrimary);
    const Rect hot = hotRectUp(flip(kPrimary), {0, 24}, false, false);
    const struct {
        Point pixel;
        bool inside;
    } kCases[] = {
        {{960, 0}, true},  {{926, 0}, true},  {{993, 0}, true},   {{925, 0}, false},
        {{994, 0}, false}, {{960, 23}, true}, {{960, 24}, false}, {{993, 23}, true},
        {{960, -1}, true},  // pushed against the top: still on it
    };
    // Centres keep pixels off the rectangle's edges: row 23 flips to 1056.5, above the bottom edge
    // at 1056, and row 24 to 1055.5, below it.
    for (const auto& c : kCases)
        EXPECT_EQ(hot.contains(flip(pixelCentre(c.pixel))), c.inside)
            << c.pixel.x << "," << c.pixel.y;
}

TEST(NotchGeometry, HomeIsTheNotchScreenElseTheFirst) {
    const Screen a{1, kPrimary, 0, std::nullopt, std::nullopt};
    const Screen b{2, {1920, 0, 1512, 982}, 32, Rect{1920, 0, 656, 32}, Rect{2776, 0, 656, 32}};
    // The screen passed second wins over list order; without it the first is taken, and an empty
    // list yields no screen.
    EXPECT_EQ(homeScreen({a, b}, b)->id, 2);
    EXPECT_EQ(homeScreen({a, b}, std::nullopt)->id, 1);
    EXPECT_FALSE(homeScreen({}, std::nullopt));
}

}  // namespace
}  // namespace nivlet
