// The tray icon's pixels per phase, and its words.
#include "ui/menubar/tray_mark.h"

#include <gtest/gtest.h>

#include <QColor>

#include "homes_display.h"

namespace nivlet {
namespace {

using Phase = Live::Phase;

// The tip's centre in the 18-point drawing, scaled to |pixels|.
QPoint tipCentre(int pixels) {
    // The factors are fractions of a 17-point square inset by 0.5 in the drawing, and k turns
    // points into pixels. At 48 pixels k is 2.667, so 15.205 * k = 40.5 and 3.951 * k = 10.5 are
    // cut to (40, 10).
    const double s = 17;
    const double k = pixels / 18.0;
    return {int((0.735 * s + 0.5 + 0.13 * s) * k), int((0.073 * s + 0.5 + 0.13 * s) * k)};
}

// The strongest alpha around a point of the trail (its middle, at 149°).
int trailAlpha(const QImage& image) {
    const double s = 17;
    const double k = image.width() / 18.0;
    // The angle runs anticlockwise from the right while image rows grow downwards, hence the minus
    // before the sine. At 48 pixels the point is (13, 24).
    const double theta = 149 * 3.14159265358979 / 180;
    const int cx = int(((0.8 + 0.62 * std::cos(theta)) * s + 0.5) * k);
    const int cy = int(((0.82 - 0.62 * std::sin(theta)) * s + 0.5) * k);
    // Taking the maximum of 3 × 3 pixels absorbs the cut to whole pixels; a single sample could
    // fall beside the stroke.
    int best = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            best = std::max(best, image.pixelColor(cx + dx, cy + dy).alpha());
    return best;
}

TEST(TrayMark, TipHollowWhilePausedAndDimmedWhileNothingDrives) {
    const struct {
        Phase phase;
        bool hollow;
        bool dimmed;
    } kCases[] = {
        {Phase::live, false, false},
        {Phase::paused, true, false},
        {Phase::waiting, false, true},
        {Phase::idle, false, true},
    };
    for (const int pixels : {48, 44}) {
        for (const auto& c : kCases) {
            const QImage image = renderTrayMark(pixels, c.phase);
            ASSERT_EQ(image.width(), pixels);
            const QColor tip = image.pixelColor(tipCentre(pixels));
            const int trail = trailAlpha(image);
            SCOPED_TRACE(testing::Message() << pixels << " px, phase " << int(c.phase));
            if (c.hollow) {
                EXPECT_LT(tip.alpha(), 40);
                // The ring around the hollow tip is drawn.
                const QPoint ring = tipCentre(pixels) + QPoint(int(0.105 * 17 * pixels / 18.0), 0);
                // The offset is 4.76 pixels at 48 and 4.36 at 44, cut to 4 in both.
                EXPECT_GT(image.pixelColor(ring).alpha(), 80);
            } else {
                // Alpha cannot exceed 255, so the upper limit of 256 leaves undimmed phases with a
                // lower limit only; dimmed ones must lie between 61 and 159.
                EXPECT_GT(tip.alpha(), c.dimmed ? 60 : 200);
                EXPECT_LT(tip.alpha(), c.dimmed ? 160 : 256);
            }
            EXPECT_GT(trail, c.dimmed ? 60 : 200);
            EXPECT_LT(trail, c.dimmed ? 160 : 256);
            // The ink is the light primary text colour.
            if (!c.hollow && !c.dimmed) {
                EXPECT_GT(tip.lightness(), 200);
            }
            // Nothing outside the mark: the top-left corner is clear.
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        }
    }
}

// Waiting and idle share one text: the tooltip tells three states apart, not four.
TEST(TrayMark, ToolTipNamesThePhase) {
    EXPECT_EQ(trayToolTip(Phase::live), QStringLiteral("Nivlet · Active"));
    EXPECT_EQ(trayToolTip(Phase::paused), QStringLiteral("Nivlet · Paused"));
    EXPECT_EQ(trayToolTip(Phase::waiting), QStringLiteral("Nivlet · Waiting"));
    EXPECT_EQ(trayToolTip(Phase::idle), QStringLiteral("Nivlet · Waiting"));
}

TEST(TrayMark, IconHasEachTraySizeAtOnceAndTwice) {
    NIVLET_NEED_HOMES_DISPLAY();
    const QIcon icon = trayIcon(Phase::live);
    const auto sizes = icon.availableSizes();
    for (int s : {16, 22, 24, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    // At ratio 2 a 22-point icon needs 44 real pixels; QPixmap::width() counts device pixels, not
    // points.
    const QPixmap dense = icon.pixmap(QSize(22, 22), 2.0);
    EXPECT_EQ(dense.width(), 44);
}

}  // namespace
}  // namespace nivlet
