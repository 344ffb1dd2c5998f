/*
 * Checks logicalPoint, which turns a cursor position in X pixels into Qt points: the offset from
 * the holding screen's top-left is divided by that screen's ratio, and the top-left is added
 * unscaled. For B at 2x, 2000 is 80 pixels past 1920, giving 1920 + 40 = 1960. Positions on no
 * screen come back unchanged.
 */
#include "ui/overlay/logical_cursor.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

TEST(LogicalPoint, ScaledScreensKeepTheirTopLeftInPixels) {
    // Two 1920-pixel monitors at ratio 2, as Qt reports them: 960 points wide each.
    const std::vector<ScaledScreen> doubled = {{{0, 0, 960, 540}, 2}, {{1920, 0, 960, 540}, 2}};
    const std::vector<ScaledScreen> none;
    const std::vector<ScaledScreen> mixed = {{{0, 0, 1920, 1080}, 1}, {{1920, 0, 1280, 720}, 1.5}};
    const struct {
        const char* name;
        const std::vector<ScaledScreen>& screens;
        Point pixel;
        Point want;
    } kCases[] = {
        {"A at 2x", doubled, {1000, 100}, {500, 50}},
        {"B at 2x", doubled, {2000, 100}, {1960, 50}},
        {"B's last pixel", doubled, {3839, 1079}, {1920 + 959.5, 539.5}},
        {"unscaled A", mixed, {1919, 500}, {1919, 500}},
        {"B at 1.5x", mixed, {1920 + 300, 300}, {1920 + 200, 200}},
        {"outside every screen", mixed, {5000, 5000}, {5000, 5000}},
        {"no screens", none, {10, 20}, {10, 20}},
    };
    for (const auto& c : kCases) EXPECT_EQ(logicalPoint(c.pixel, c.screens), c.want) << c.name;
}

}  // namespace
}  // namespace nivlet
