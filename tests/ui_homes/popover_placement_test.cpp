/*
 * Checks where popoverFrame puts a 600 × 248 frame, from an optional icon rectangle, the pointer
 * and the screens. An icon with a size sets the anchor, otherwise the pointer does; the pointer
 * alone picks the screen the frame is held inside.
 */
#include "ui/menubar/popover_placement.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(PopoverPlacement, UnderTheIconOrThePointerAndWhollyOnThePointersScreen) {
    const std::vector<Rect> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const struct {
        const char* name;
        std::optional<Rect> icon;
        Point pointer;
        // Centred on its anchor, 4 points off an icon or 12 off the pointer: for the first case
        // 1000 + 12 - 300 gives x 712, and 24 + 4 gives y 28.
        Rect frame;
    } kCases[] = {
        {"under a top tray icon", Rect{1000, 0, 24, 24}, {1010, 10}, {712, 28, 600, 248}},
        {"icon at the right edge: 8 points clear of it",
         Rect{1896, 0, 24, 24},
         {1900, 10},
         {1312, 28, 600, 248}},
        {"tray at the bottom: above", Rect{1000, 1056, 24, 24}, {1010, 1060}, {712, 804, 600, 248}},
        {"no icon geometry: under the pointer", std::nullopt, {500, 20}, {200, 32, 600, 248}},
        {"empty icon geometry counts as none", Rect{0, 0, 0, 0}, {500, 20}, {200, 32, 600, 248}},
        {"pointer low: above it", std::nullopt, {500, 1000}, {200, 740, 600, 248}},
        {"pointer at the bottom edge", std::nullopt, {500, 1079}, {200, 819, 600, 248}},
        {"pointer at the left edge", std::nullopt, {3, 20}, {8, 32, 600, 248}},
        {"on the second screen", std::nullopt, {3190, 5}, {2592, 17, 600, 248}},
        {"pointer on the second screen, icon on the first",
         Rect{1000, 0, 24, 24},
         {2000, 10},
         {1928, 28, 600, 248}},
        {"pointer off every screen: the nearest", std::nullopt, {-50, 500}, {8, 512, 600, 248}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(popoverFrame(c.icon, c.pointer, screens), c.frame) << c.name;
}

TEST(PopoverPlacement, ScreenSmallerThanThePopoverKeepsItsTopLeft) {
    // The 8-point side margin gives way as well: the frame starts at 0, 0 and overruns the screen
    // by 200 on the right and 48 below.
    EXPECT_EQ(popoverFrame(std::nullopt, {100, 100}, {{0, 0, 400, 200}}), (Rect{0, 0, 600, 248}));
}

}  // namespace
}  // namespace nivlet
