/*
 * Checks how a pointer look becomes drawable figures and a per-screen layout, comparing against
 * numbers worked out by hand. The colour tests come first, because the art tests then use the same
 * fill and outline colours as settled facts. The art tests pass a look and a cursor shape to
 * pointerArt and inspect the figures or image that come back, with coordinates relative to the
 * pointer tip. The layout tests pass a screen, a look, an animation progress and an opacity to
 * overlayLayout and read back pointer, rings, dimming and hole. No window or display is opened by
 * the tests themselves.
 */
#include "overlay/overlay_art.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

using Style = PointerLook::Style;

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kNearBlack{0.043, 0.047, 0.059, 1};

// The look is switched on here, and the members not set keep the defaults of PointerLook. A test
// that needs a look that is off clears the flag on its own copy.
PointerLook lookOf(Style style, double size, std::string color = "FFFFFF") {
    PointerLook look;
    look.on = true;
    look.style = style;
    look.size = size;
    look.color = std::move(color);
    return look;
}

// Channels come from divisions such as 128 / 255, so they are compared with a tolerance. The text
// names the table row, since a failure inside this helper would otherwise report only these lines.
void expectNear(Rgba got, Rgba want, const std::string& what) {
    EXPECT_NEAR(got.red, want.red, 1e-9) << what;
    EXPECT_NEAR(got.green, want.green, 1e-9) << what;
    EXPECT_NEAR(got.blue, want.blue, 1e-9) << what;
    EXPECT_NEAR(got.alpha, want.alpha, 1e-9) << what;
}

TEST(OverlayColors, LookColorAndItsOutline) {
    const struct {
        const char* color;
        Rgba fill;
        Rgba outline;
    } kCases[] = {
        {"FF0000", {1, 0, 0, 1}, kWhite},       // luminance 0.3
        {"FFFF00", {1, 1, 0, 1}, kNearBlack},   // luminance 0.89
        {"ff00ff", {1, 0, 1, 1}, kWhite},       // 0.41
        {"+00FF00", {0, 1, 0, 1}, kNearBlack},  // 0.59
        {"FFFFFF", kWhite, kNearBlack},
        {"000000", {0, 0, 0, 1}, kWhite},
        {"80", {0, 0, 128 / 255.0, 1}, kWhite},  // short: the low digits are blue
        {"12FF0000", {1, 0, 0, 1}, kWhite},      // eight digits: the top byte is ignored
        // Not a colour: white, with the dark outline.
        {"#FF0000", kWhite, kNearBlack},
        {"", kWhite, kNearBlack},
        {"+", kWhite, kNearBlack},
        {"-FF", kWhite, kNearBlack},
        {"0FF000000", kWhite, kNearBlack},  // nine digits
        {"FF 000", kWhite, kNearBlack},
        {"GG0000", kWhite, kNearBlack},
        {"0xFF0000", kWhite, kNearBlack},
    };
    // The outline is taken from the computed fill, not from the table, so both functions are
    // tested as a chain. Text that is not a colour becomes white, whose luminance of 1 then gives
    // the dark outline.
    for (const auto& c : kCases) {
        const Rgba fill = lookColor(c.color);
        expectNear(fill, c.fill, c.color);
        expectNear(contrastColor(fill), c.outline, c.color);
    }
}

TEST(OverlayColors, OutlineTurnsDarkJustAboveHalfBright) {
    // 0.3 + 0.59·g + 0.11·0 crosses 0.55 at g ≈ 0.4237.
    expectNear(contrastColor({1, 0.42, 0, 1}), kWhite, "below");
    // With green at 0.42 the luminance is 0.3 + 0.2478 = 0.5478, just under 0.55. At 0.43 it is
    // 0.3 + 0.2537 = 0.5537, just over it.
    expectNear(contrastColor({1, 0.43, 0, 1}), kNearBlack, "above");
}

TEST(OverlayArt, BuiltInArrowScalesWithSize) {
    // The tip lies at the origin, so scaling leaves it in place. The last point repeats the first,
    // which closes the outline, and the size check below therefore counts eight points for seven
    // corners.
    const std::vector<Point> want = {{0, 0},       {0, 34.4},    {8.2, 26.8},  {13.8, 40},
                                     {19.2, 37.8}, {13.8, 24.8}, {24.8, 24.8}, {0, 0}};
    const auto got = arrowPolygon(2);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    }
}

TEST(OverlayArt, ArrowStyleWithTheBuiltInArrow) {
    const struct {
        double z;
        double lineWidth;
    } kCases[] = {{1, 1.5}, {2, 1.5}, {6, 3}, {8, 4}};
    // The expected widths follow half the size with a floor of 1.5: size 2 would give 1, so it
    // stays at 1.5, while size 6 gives 3. Points are compared with arrowPolygon itself, whose
    // numbers the test above pins down.
    for (const auto& c : kCases) {
        const PointerArt art = pointerArt(lookOf(Style::arrow, c.z, "FFFF00"), Shape::arrow());
        ASSERT_EQ(art.figures.size(), 1u);
        EXPECT_FALSE(art.image);
        const ArtFigure& f = art.figures[0];
        EXPECT_EQ(f.kind, ArtFigure::Kind::polygon);
        EXPECT_EQ(f.points, arrowPolygon(c.z));
        EXPECT_EQ(f.fill, (Rgba{1, 1, 0, 1}));
        EXPECT_EQ(f.stroke, kNearBlack);
        EXPECT_DOUBLE_EQ(f.lineWidth, c.lineWidth) << c.z;
        EXPECT_EQ(f.join, ArtFigure::Join::round);
        ASSERT_TRUE(f.shadow);
        EXPECT_DOUBLE_EQ(f.shadow->opacity, 0.35);
        EXPECT_DOUBLE_EQ(f.shadow->radius, 0.6 * c.z + 1);
        EXPECT_EQ(f.shadow->offset, (Point{0, 0.5 * c.z}));
        EXPECT_EQ(art.ringColor, (Rgba{1, 1, 0, 1}));
    }
}

TEST(OverlayArt, ArrowStyleWithACursorImageStretchesItAroundTheHotSpot) {
    auto bitmap =
        std::make_shared<Bitmap>(Bitmap{4, 4, std::vector<std::uint32_t>(16, 0xFF000000)});
    // The hot spot is (6, 1) and the shape measures 24 by 24, although the bitmap has only 4 by 4
    // pixels. The frame must follow the shape's measure, not the pixel count.
    const Shape hand{bitmap, {6, 1}, {24, 24}};
    const PointerArt art = pointerArt(lookOf(Style::arrow, 3), hand);
    EXPECT_TRUE(art.figures.empty());
    ASSERT_TRUE(art.image);
    EXPECT_EQ(art.image->bitmap, bitmap);
    // At size 3 the frame starts at (-6 · 3, -1 · 3) = (-18, -3) and is 24 · 3 = 72 wide and high.
    // This keeps the hot spot at the origin, so the enlarged image still points at the same place.
    EXPECT_EQ(art.image->frame, (Rect{-18, -3, 72, 72}));
    EXPECT_DOUBLE_EQ(art.image->shadow.opacity, 0.4);
    // The shadow grows as it does for the built-in arrow: 0.6 · 3 + 1 = 2.8 for the radius and 0.5
    // · 3 = 1.5 for the offset. Only its opacity differs, 0.4 against 0.35.
    EXPECT_DOUBLE_EQ(art.image->shadow.radius, 2.8);
    EXPECT_EQ(art.image->shadow.offset, (Point{0, 1.5}));
}

TEST(OverlayArt, HaloSitsBesideTheTip) {
    const struct {
        double z;
        double radius;
        double lineWidth;
    } kCases[] = {{1, 11, 2}, {4, 44, 6.16}, {8, 88, 12.32}};
    // The radius is 11 times the size. The line is 0.14 of the radius but at least 2: 0.14 · 44 =
    // 6.16, while 0.14 · 11 = 1.54 is raised to 2. The centre stays at (4, 7) for the three sizes,
    // so that offset does not scale.
    for (const auto& c : kCases) {
        const PointerArt art = pointerArt(lookOf(Style::halo, c.z, "FF0000"), Shape::arrow());
        ASSERT_EQ(art.figures.size(), 2u);
        const ArtFigure& disc = art.figures[0];
        const ArtFigure& edge = art.figures[1];
        EXPECT_EQ(disc.kind, ArtFigure::Kind::circle);
        EXPECT_EQ(disc.centre, (Point{4, 7}));
        EXPECT_DOUBLE_EQ(disc.radius, c.radius);
        EXPECT_EQ(disc.fill, (Rgba{1, 0, 0, 0.28}));
        EXPECT_EQ(disc.stroke, (Rgba{1, 0, 0, 1}));
        EXPECT_NEAR(disc.lineWidth, c.lineWidth, 1e-9) << c.z;
        EXPECT_EQ(edge.centre, (Point{4, 7}));
        EXPECT_DOUBLE_EQ(edge.radius, c.radius);
        EXPECT_FALSE(edge.fill);
        EXPECT_EQ(edge.stroke, (Rgba{1, 1, 1, 0.5}));
        EXPECT_DOUBLE_EQ(edge.lineWidth, 1);
    }
}

TEST(OverlayArt, DotAndSpot) {
    const PointerArt dot = pointerArt(lookOf(Style::dot, 1, "FFFF00"), Shape::arrow());
    // The faint, unstroked glow comes first in the list and the solid core second. The glow's
    // radius is 1.9 times the core's: 4.2 · 1.9 = 7.98.
    ASSERT_EQ(dot.figures.size(), 2u);
    EXPECT_NEAR(dot.figures[0].radius, 7.98, 1e-9);
    EXPECT_EQ(dot.figures[0].fill, (Rgba{1, 1, 0, 0.18}));
    EXPECT_FALSE(dot.figures[0].stroke);
    EXPECT_NEAR(dot.figures[1].radius, 4.2, 1e-9);
    EXPECT_EQ(dot.figures[1].fill, (Rgba{1, 1, 0, 1}));
    EXPECT_EQ(dot.figures[1].stroke, kNearBlack);
    EXPECT_DOUBLE_EQ(dot.figures[1].lineWidth, 1.5);
    EXPECT_EQ(dot.figures[0].centre, (Point{0, 0}));

    // The spot style draws no pointer, even with a cursor image at hand.
    auto bitmap = std::make_shared<Bitmap>(Bitmap{1, 1, {0xFFFFFFFF}});
    const PointerArt spot = pointerArt(lookOf(Style::spot, 4), Shape{bitmap, {0, 0}, {1, 1}});
    EXPECT_TRUE(spot.figures.empty());
    EXPECT_FALSE(spot.image);
}

TEST(OverlayLayout, FindRingsAtHalfWay) {
    const Rect screen{0, 0, 1920, 1080};
    const OverlayLayout l =
        overlayLayout(screen, lookOf(Style::arrow, 6), 0.5, true, {500, 400}, 1);
    // Ring 0 grows over the first 0.7 of the progress: 0.5 / 0.7 = 0.714. Ring 1 needs the same
    // span but starts 0.3 s into 1.4 s, at 0.2143, so it has reached (0.5 - 0.2143) / 0.7 = 0.408.
    EXPECT_NEAR(ringGrowth(0, 0.5), 0.714, 5e-4);
    EXPECT_NEAR(ringGrowth(1, 0.5), 0.408, 5e-4);
    const struct {
        double radius;
        double lineWidth;
        double opacity;
    } kWant[] = {{252.9, 2.93, 0.286}, {148.8, 4.46, 0.592}};
    // With growth w, the radius at size 6 is 10 + 340 · w, so ring 0 gives 10 + 340 · 0.714 =
    // 252.9. The opacity is 1 - w, and the expected line widths fit 6.5 - 5 · w, so a ring thins
    // and fades as it widens.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.rings[i].circle.centre, (Point{500, 400}));
        EXPECT_NEAR(l.rings[i].circle.radius, kWant[i].radius, 0.05) << i;
        EXPECT_NEAR(l.rings[i].lineWidth, kWant[i].lineWidth, 0.005) << i;
        EXPECT_NEAR(l.rings[i].opacity, kWant[i].opacity, 0.0005) << i;
    }
}

TEST(OverlayLayout, RingsOnlyWhileGrowing) {
    const Rect screen{0, 0, 1920, 1080};
    const struct {
        double progress;
        bool ringsOn;
        bool ring0;
        bool ring1;
    } kCases[] = {
        {0.0, true, false, false},                             // w = 0: not yet
        {0.1, true, true, false},                              // ring 1 starts at 0.3 s
        {0.3, true, true, true},    {0.7, true, false, true},  // ring 0 done at 0.98 s
        {0.95, true, false, false},                            // ring 1 done at 1.28 s
        {0.5, false, false, false},                            // rings off
    };
    // Progress times 1.4 s gives the times in the table: 0.7 is 0.98 s, the very moment ring 0
    // ends, and there it must already be gone.
    for (const auto& c : kCases) {
        PointerLook look = lookOf(Style::arrow, 1);
        look.on = false;  // the rings play even with the look off, whatever alpha is
        const OverlayLayout l = overlayLayout(screen, look, c.progress, c.ringsOn, {10, 10}, 0);
        EXPECT_EQ(l.rings[0].opacity > 0, c.ring0) << c.progress;
        EXPECT_EQ(l.rings[1].opacity > 0, c.ring1) << c.progress;
        if (!c.ring0) {
            // A ring that is not playing must equal a default one in full, not merely have zero
            // opacity, so no radius or centre is left behind in it.
            EXPECT_EQ(l.rings[0], RingLayout{});
        }
        EXPECT_EQ(l.pointerOpacity, 0);
        EXPECT_FALSE(l.dimmed);
    }
}

TEST(OverlayLayout, OnlyTheScreenWithTheCursorShowsPointerRingsAndHole) {
    const Rect a{0, 0, 1920, 1080};
    const Rect b{1920, 0, 1280, 1024};
    // The cursor is 20 units left of the border between the two screens, so it lies on the first
    // screen, yet close enough that a wrong bounds test would show it on the second.
    const Point cursor{1900, 500};
    const PointerLook spot = lookOf(Style::spot, 4);
    const OverlayLayout onA = overlayLayout(a, spot, 0.5, true, cursor, 0.8);
    const OverlayLayout onB = overlayLayout(b, spot, 0.5, true, cursor, 0.8);
    EXPECT_EQ(onA.pointer, cursor);
    EXPECT_DOUBLE_EQ(onA.pointerOpacity, 0.8);
    EXPECT_TRUE(onA.dimmed);
    EXPECT_EQ(onA.hole, (Circle{cursor, 108}));
    EXPECT_DOUBLE_EQ(onA.dimOpacity, 0.8);
    EXPECT_GT(onA.rings[0].opacity, 0);

    // Positions are local to the screen: 1900 - 1920 = -20. The pointer position is still filled
    // in on a screen without the cursor, and its zero opacity is what hides it there.
    EXPECT_EQ(onB.pointer, (Point{-20, 500}));
    EXPECT_EQ(onB.pointerOpacity, 0);
    EXPECT_TRUE(onB.dimmed);  // dimmed completely, no hole
    EXPECT_FALSE(onB.hole);
    EXPECT_DOUBLE_EQ(onB.dimOpacity, 0.8);
    EXPECT_EQ(onB.rings[0], RingLayout{});
    EXPECT_EQ(onB.rings[1], RingLayout{});

    // The right edge belongs to the next screen.
    const OverlayLayout edge = overlayLayout(a, spot, 0, false, {1920, 10}, 1);
    EXPECT_EQ(edge.pointerOpacity, 0);
    EXPECT_FALSE(edge.hole);

    // Other styles and a look that is off leave the screen undimmed.
    PointerLook off = spot;
    off.on = false;
    EXPECT_FALSE(overlayLayout(a, off, 0, false, cursor, 1).dimmed);
    EXPECT_FALSE(overlayLayout(a, lookOf(Style::dot, 4), 0, false, cursor, 1).dimmed);
}

TEST(OverlayLayout, BigLooksWidenTheRings) {
    // Up to size 3 the rings grow to 180; beyond, in proportion to the size.
    const Rect screen{0, 0, 1920, 1080};
    // Ring 0 needs 0.7 of the progress, so half of that gives w = 0.5. At size 2 the radius is 10
    // + 170 · 0.5 = 95. At size 8 only the 170 is scaled, by 8 / 3, which gives about 236.7; the
    // starting radius of 10 stays.
    const double progress = 0.7 * 0.5;  // ring 0 half grown
    EXPECT_NEAR(overlayLayout(screen, lookOf(Style::dot, 2), progress, true, {5, 5}, 1)
                    .rings[0]
                    .circle.radius,
                95, 1e-9);
    EXPECT_NEAR(overlayLayout(screen, lookOf(Style::dot, 8), progress, true, {5, 5}, 1)
                    .rings[0]
                    .circle.radius,
                10 + 85 * 8 / 3.0, 1e-9);
}

}  // namespace
}  // namespace nivlet
