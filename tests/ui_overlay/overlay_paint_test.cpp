// The overlay's pixels, rendered offscreen: each style's artwork, the spot's darkening and
// hole, the find rings, and what a change repaints.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "overlay/overlay_art.h"
#include "support/qt/qt_app.h"
#include "ui/overlay/overlay_painter.h"

namespace nivlet {
namespace {

using Style = PointerLook::Style;
// The painted area. It matches the default |screen| of render(), so a layout coordinate is also
// the image pixel that check() reads; change the two together.
const QRect kScreen(0, 0, 800, 600);

// The look comes back switched on; tests that want rings alone clear |on| afterwards and still
// keep the colour.
PointerLook lookOf(Style style, double size, std::string color) {
    PointerLook look;
    look.on = true;
    look.style = style;
    look.size = size;
    look.color = std::move(color);
    return look;
}

// Renders |look| with |shape| for the cursor at |cursor| on an 800 × 600 screen.
QImage render(const PointerLook& look, Point cursor, double progress = 0, bool rings = false,
              const Shape& shape = Shape::arrow(), Rect screen = {0, 0, 800, 600}) {
    test::qtApp();
    // The sprite depends on the look and the shape only. The cursor's position, the progress and
    // the rings enter through the layout below.
    const PointerSprite sprite = renderSprite(pointerArt(look, shape), 1);
    QImage image(kScreen.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the kClear checks would read
    // chance values.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintOverlay(p, kScreen, overlayLayout(screen, look, progress, rings, cursor, 1), sprite);
    return image;
}

// One pixel and the colour it should have. The tolerance applies to alpha and to each colour
// channel separately, on the scale of 0 to 255.
struct Expect {
    const char* what;
    int x, y;
    QColor colour;  // not premultiplied
    int tolerance;
};

// Undoes the premultiplication before comparing, so a faint pixel is matched by its full colour
// plus its alpha: stored (73, 0, 73, 73) reads as (255, 0, 255) at alpha 73.
void check(const QImage& image, std::initializer_list<Expect> points) {
    for (const Expect& e : points) {
        const QColor got = QColor::fromRgba(qUnpremultiply(image.pixel(e.x, e.y)));
        const bool clear = e.colour.alpha() == 0;
        SCOPED_TRACE(std::string(e.what) + ": got " + got.name(QColor::HexArgb).toStdString());
        EXPECT_NEAR(got.alpha(), e.colour.alpha(), e.tolerance) << e.what;
        // Colour has no meaning at alpha 0, so it is compared only where both sides have some
        // paint. A pixel that is wrongly empty has already failed the alpha check above, when its
        // expected alpha exceeds the tolerance.
        if (!clear && got.alpha() > 0) {
            EXPECT_NEAR(got.red(), e.colour.red(), e.tolerance) << e.what;
            EXPECT_NEAR(got.green(), e.colour.green(), e.tolerance) << e.what;
            EXPECT_NEAR(got.blue(), e.colour.blue(), e.tolerance) << e.what;
        }
    }
}

// Alpha 0 makes check() skip the colour channels, so the zeros here do not ask for black.
const QColor kClear(0, 0, 0, 0);

// The sample points are offsets from the arrow's tip, which lies on the cursor at (200, 100).
TEST(OverlayPaint, ArrowAtTheCursorWithItsOutlineAndShadow) {
    const QImage image = render(lookOf(Style::arrow, 4, "FF0000"), {200, 100});
    check(image, {
                     {"body", 200 + 12, 100 + 40, QColor(255, 0, 0), 8},
                     {"tail", 200 + 30, 100 + 72, QColor(255, 0, 0), 8},
                     {"outline on the left edge", 200, 100 + 40, QColor(255, 255, 255), 40},
                     {"left of the arrow", 200 - 20, 100 + 40, kClear, 2},
                     {"above the tip", 200, 100 - 12, kClear, 2},
                     {"far away", 600, 500, kClear, 0},
                 });
    // The shadow darkens below the tail, a little.
    const QColor below = QColor::fromRgba(qUnpremultiply(image.pixel(200 + 30, 100 + 83)));
    // The lower bound shows that something is painted, the upper one that it stays under half
    // strength. Low red tells the shadow from the red body and the white outline, which both have
    // red at 255.
    EXPECT_GT(below.alpha(), 5);
    EXPECT_LT(below.alpha(), 128);
    EXPECT_LT(below.red(), 40);
}

// Size 8 doubles the offsets used for size 4: the body is sampled at (25, 80) instead of (12, 40).
// The outline here is near-black, where the red arrow's is white.
TEST(OverlayPaint, YellowGetsADarkOutline) {
    const QImage image = render(lookOf(Style::arrow, 8, "FFFF00"), {100, 100});
    check(image, {
                     {"body", 100 + 25, 100 + 80, QColor(255, 255, 0), 8},
                     {"outline", 100 + 1, 100 + 80, QColor(11, 12, 15), 30},
                 });
}

TEST(OverlayPaint, HaloDotAndSpot) {
    // At size 4 the samples are taken around a centre 4 right of and 7 below the cursor: 20 out
    // for the disc, 46 for the ring, 60 for nothing. The disc's alpha of 71 is about 0.28 of 255.
    const QImage halo = render(lookOf(Style::halo, 4, "00FF00"), {300, 300});
    check(halo, {
                    {"inside the disc", 300 + 4 + 20, 300 + 7, QColor(0, 255, 0, 71), 6},
                    {"the ring itself", 300 + 4 + 46, 300 + 7, QColor(0, 255, 0), 40},
                    {"outside", 300 + 4 + 60, 300 + 7, kClear, 2},
                });
    // The dot is centred on the cursor itself, with no offset. Its glow, 6 out, has alpha 46,
    // about 0.18 of 255.
    const QImage dot = render(lookOf(Style::dot, 1, "0000FF"), {50, 50});
    check(dot, {
                   {"centre", 50, 50, QColor(0, 0, 255), 8},
                   {"glow", 50 + 6, 50, QColor(0, 0, 255, 46), 8},
                   {"beyond the glow", 50 + 10, 50, kClear, 2},
               });

    // The spot darkens the whole screen but for a clear hole of 22·z + 20 at the cursor.
    const QImage spot = render(lookOf(Style::spot, 4, "FFFFFF"), {400, 300});
    // At size 4 the hole's radius is 22·4 + 20 = 108, so 100 lies inside and 116 outside. Alpha
    // 115 is 0.45 of 255.
    check(spot, {
                    {"corner", 5, 5, QColor(0, 0, 0, 115), 3},
                    {"hole centre", 400, 300, kClear, 0},
                    {"inside the hole's edge", 400 + 100, 300, kClear, 2},
                    {"outside the hole", 400 + 116, 300, QColor(0, 0, 0, 115), 3},
                });
    // A screen that does not hold the cursor is dark all over.
    const QImage other = render(lookOf(Style::spot, 4, "FFFFFF"), {1200, 300}, 0, false,
                                Shape::arrow(), {0, 0, 800, 600});
    // The cursor at x 1200 is past this screen's right edge at 800. The point sampled is the
    // hole's centre from the case above.
    check(other, {{"where a hole would be", 400, 300, QColor(0, 0, 0, 115), 3}});
}

// The rings take the look's colour even when the look is off. Expected alphas are opacity times
// 255: 0.286 gives 73 and 0.592 gives 151. The sample at 200 lies between ring 1, which ends near
// 151, and ring 0, which starts near 251.
TEST(OverlayPaint, RingsAtTheirRadiusAndOpacity) {
    PointerLook look = lookOf(Style::arrow, 6, "FF00FF");
    look.on = false;  // rings only
    const QImage image = render(look, {400, 300}, 0.5, true);
    // Ring 0: radius 252.9, width 2.93, opacity 0.286; ring 1: 148.8, 4.46, 0.592.
    check(image, {
                     {"ring 0", 400 + 253, 300, QColor(255, 0, 255, 73), 14},
                     {"ring 1", 400, 300 + 149, QColor(255, 0, 255, 151), 14},
                     {"between", 400 + 200, 300, kClear, 0},
                     {"no pointer", 405, 310, kClear, 0},
                 });
}

TEST(OverlayPaint, RingsOfAWhiteLookHaveADarkEdgeSoTheyShowOverWhitePages) {
    PointerLook look = lookOf(Style::arrow, 6, "FFFFFF");
    look.on = false;
    const QImage image = render(look, {400, 300}, 0.5, true);
    // Ring 1: radius 148.8, width 4.46, opacity 0.592 (151 of 255): white on its line, and
    // the near-black contrast colour just beyond each of its edges, as strong as the ring.
    check(image, {{"the ring", 400, 300 + 149, QColor(255, 255, 255, 151), 14}});
    // Walks down the column through the rings' centre, so y less 300 is the distance from the
    // cursor. It returns the strongest alpha among near-black pixels, or 0 if there are none;
    // white ring pixels fail the colour test.
    auto darkestAlpha = [&](int from, int to) {
        int best = 0;
        for (int y = from; y <= to; ++y) {
            const QColor c = QColor::fromRgba(qUnpremultiply(image.pixel(400, y)));
            if (c.red() < 60 && c.green() < 60 && c.blue() < 60)
                best = std::max(best, c.alpha());
        }
        return best;
    };
    // The white line covers 148.8 ± 2.23, about 146.6 to 151.0, so these ranges lie just beyond
    // its two edges. Each takes the best of four pixels because the edges fall between whole
    // pixels.
    EXPECT_GE(darkestAlpha(300 + 151, 300 + 154), 100) << "outside the ring";
    EXPECT_GE(darkestAlpha(300 + 143, 300 + 146), 100) << "inside the ring";
    check(image, {{"between the rings", 400 + 200, 300, kClear, 0}});
}

TEST(OverlayPaint, ACursorImageStandsAtItsHotSpot) {
    // Sixteen opaque pixels of one green, whose 0xC0 is the 192 expected below. The look's white
    // must not tint them.
    auto bitmap =
        std::make_shared<Bitmap>(Bitmap{4, 4, std::vector<std::uint32_t>(16, 0xFF00C000)});
    // At size 4 the 4 × 4 image becomes 16 wide, and its hot spot (1, 1) lies 4 in from the
    // corner. With the cursor at 100 it spans 96 to 112, so 97 and 111 hit it and 86 misses.
    const Shape shape{bitmap, {1, 1}, {4, 4}};
    const QImage image = render(lookOf(Style::arrow, 4, "FFFFFF"), {100, 100}, 0, false, shape);
    check(image, {
                     {"top-left of the image", 100 - 3, 100 - 3, QColor(0, 192, 0), 6},
                     {"bottom-right", 100 + 11, 100 + 11, QColor(0, 192, 0), 6},
                     {"left of it", 100 - 14, 100 + 4, kClear, 2},
                 });
}

TEST(OverlayPaint, AChangeRepaintsOnlyWhatItTouches) {
    test::qtApp();
    const PointerLook arrow = lookOf(Style::arrow, 4, "FFFFFF");
    // The same sprite is passed as old and new in each comparison below, so a difference can come
    // only from the layouts.
    const PointerSprite sprite = renderSprite(pointerArt(arrow, Shape::arrow()), 1);
    const Rect screen{0, 0, 800, 600};
    const OverlayLayout a = overlayLayout(screen, arrow, 0, false, {100, 100}, 1);
    const OverlayLayout b = overlayLayout(screen, arrow, 0, false, {110, 100}, 1);
    EXPECT_TRUE(changedRegion(kScreen, a, a, sprite, sprite).isEmpty());
    const QRegion moved = changedRegion(kScreen, a, b, sprite, sprite);
    EXPECT_TRUE(moved.contains(QPoint(100, 100)));
    EXPECT_TRUE(moved.contains(QPoint(160, 180)));
    EXPECT_FALSE(moved.contains(QPoint(400, 400)));
    // The limit is 12,000 pixels of the screen's 480,000, enough for the arrow's old and new
    // places together.
    EXPECT_LT(moved.boundingRect().width() * moved.boundingRect().height(), 100 * 120);

    // Fading the spot repaints the whole screen; moving its hole only the two holes.
    const PointerLook spot = lookOf(Style::spot, 4, "FFFFFF");
    const OverlayLayout s1 = overlayLayout(screen, spot, 0, false, {300, 300}, 1);
    const OverlayLayout s2 = overlayLayout(screen, spot, 0, false, {320, 300}, 1);
    const OverlayLayout faded = overlayLayout(screen, spot, 0, false, {300, 300}, 0.5);
    // A new opacity changes the darkness everywhere outside the hole, so a partial repaint would
    // leave two shades on the screen.
    EXPECT_EQ(changedRegion(kScreen, s1, faded, sprite, sprite), QRegion(kScreen));
    const QRegion holes = changedRegion(kScreen, s1, s2, sprite, sprite);
    // With radius 108 the holes span x 192 to 408 and 212 to 428. So 200 lies only in the old hole
    // and 420 only in the new one, which proves that both are repainted.
    EXPECT_TRUE(holes.contains(QPoint(300 - 100, 300)));
    EXPECT_TRUE(holes.contains(QPoint(320 + 100, 300)));
    EXPECT_FALSE(holes.contains(QPoint(20, 20)));
}

}  // namespace
}  // namespace nivlet
