// The tray icon's pixels per phase, and its words.
#include "ui/menubar/tray_mark.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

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

// How many of the trail's points, sampled along its arc, are drawn.
int drawnAlongTheTrail(const QImage& image, int samples = 40) {
    const double s = 17;
    const double k = image.width() / 18.0;
    int drawn = 0;
    for (int i = 0; i < samples; ++i) {
        const double theta = (186.0 - i * 74.0 / (samples - 1)) * 3.14159265358979 / 180;
        const int cx = int(((0.8 + 0.62 * std::cos(theta)) * s + 0.5) * k);
        const int cy = int(((0.82 - 0.62 * std::sin(theta)) * s + 0.5) * k);
        drawn += image.pixelColor(cx, cy).alpha() > 128 ? 1 : 0;
    }
    return drawn;
}

TEST(TrayMark, TipHollowWhilePausedAndTrailBrokenWhileNothingDrives) {
    // Waiting shows by its shape, not by fading: a faded mark vanished on light panels.
    const struct {
        Phase phase;
        bool hollow;
        bool broken;
    } kCases[] = {
        {Phase::live, false, false},
        {Phase::paused, true, false},
        {Phase::waiting, false, true},
        {Phase::idle, false, true},
    };
    for (const int pixels : {48, 44, 22}) {
        for (const auto& c : kCases) {
            const QImage image = renderTrayMark(pixels, c.phase);
            ASSERT_EQ(image.width(), pixels);
            SCOPED_TRACE(testing::Message() << pixels << " px, phase " << int(c.phase));
            const QColor tip = image.pixelColor(tipCentre(pixels));
            if (c.hollow) {
                EXPECT_LT(tip.alpha(), 40);
                const QPoint ring = tipCentre(pixels) + QPoint(int(0.105 * 17 * pixels / 18.0), 0);
                EXPECT_GT(image.pixelColor(ring).alpha(), 200);
            } else {
                EXPECT_GT(tip.alpha(), 240) << "full strength";
                EXPECT_GT(tip.lightness(), 200) << "light ink";
            }
            const int drawn = drawnAlongTheTrail(image);
            if (c.broken) {
                EXPECT_LT(drawn, 34) << "gaps in the trail";
                EXPECT_GT(drawn, 15);
            } else {
                EXPECT_GE(drawn, 38) << "a whole trail";
            }
            EXPECT_GT(trailAlpha(image), 240);
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        }
    }
}

// With one ink (a tray whose backdrop is known) the mark is that colour alone, no rim,
// in the same shapes: the tip hollow while paused, the trail broken while nothing drives.
TEST(TrayMark, WithAnInkItIsThatColourAloneInTheSameShapes) {
    for (const QColor ink : {QColor(0x1b1b1f), QColor(0xffc857)}) {
        for (const Phase phase : {Phase::live, Phase::paused, Phase::waiting}) {
            SCOPED_TRACE(testing::Message() << ink.name().toStdString() << " phase " << int(phase));
            const QImage one = renderTrayMark(22, phase, ink);
            const QImage twoTone = renderTrayMark(22, phase);
            int opaque = 0;
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 22; ++x) {
                    const QColor p = one.pixelColor(x, y);
                    if (p.alpha() < 250)
                        continue;
                    ++opaque;
                    EXPECT_EQ(p.rgb(), ink.rgb()) << x << "," << y;
                }
            EXPECT_GT(opaque, 22);
            const QPoint tip = tipCentre(22);
            EXPECT_EQ(one.pixelColor(tip).alpha() > 128, twoTone.pixelColor(tip).alpha() > 128);
            EXPECT_NEAR(drawnAlongTheTrail(one), drawnAlongTheTrail(twoTone), 3);
        }
    }
}

double channel(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Panels as trays paint them: trayer's light default, mid greys, dark bars.
const QColor kPanels[] = {QColor(0xff, 0xff, 0xff), QColor(0xe6, 0xe6, 0xe6),
                          QColor(0xbe, 0xbe, 0xbe), QColor(0x80, 0x80, 0x80),
                          QColor(0x30, 0x30, 0x30), QColor(0x15, 0x15, 0x17)};

// The mark is a light line inside a dark rim, each tracing the whole shape: on any panel
// one of the two stands out at 3:1 or more all along it.
void expectReadsOnEveryPanel(const QImage& mark) {
    const int pixels = mark.width();
    for (const QColor& panel : kPanels) {
        SCOPED_TRACE(testing::Message() << pixels << " px on " << panel.name().toStdString());
        QImage on(mark.size(), QImage::Format_ARGB32);
        on.fill(panel);
        {
            QPainter p(&on);
            p.drawImage(0, 0, mark);
        }
        int ink = 0, inkClear = 0, rim = 0, rimClear = 0;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x) {
                const QColor m = mark.pixelColor(x, y);
                if (m.alpha() < 200)
                    continue;
                const bool clear = contrast(on.pixelColor(x, y), panel) >= 3;
                if (luminance(m) > 0.8) {
                    ++ink;
                    inkClear += clear ? 1 : 0;
                } else if (luminance(m) < 0.05) {
                    ++rim;
                    rimClear += clear ? 1 : 0;
                }
            }
        ASSERT_GT(ink, pixels / 2);
        ASSERT_GT(rim, pixels);
        const double best = std::max(double(inkClear) / ink, double(rimClear) / rim);
        EXPECT_GE(best, 0.95) << "ink " << inkClear << "/" << ink << ", rim " << rimClear << "/"
                              << rim;
    }
}

TEST(TrayMark, ReadsOnLightAndDarkPanelsInEveryPhase) {
    for (const Phase phase : {Phase::live, Phase::paused, Phase::waiting, Phase::idle}) {
        SCOPED_TRACE(testing::Message() << "phase " << int(phase));
        for (const int pixels : {22, 48}) expectReadsOnEveryPanel(renderTrayMark(pixels, phase));
    }
}

// The themed icons as installed, in their own colours (what a host that does not recolour
// shows): each phase's file exists under the name the item exports, renders, reads on
// every panel, and keeps the drawn mark's shapes (tip hollow while paused, trail broken
// while nothing drives).
TEST(TrayMark, ThemedIconOfEveryPhaseRendersAndReadsOnLightAndDarkPanels) {
    for (const Phase phase : {Phase::live, Phase::paused, Phase::waiting, Phase::idle}) {
        const QString path = QStringLiteral(NIVLET_SOURCE_DIR "/packaging/icons/") +
                             trayIconName(phase) + QStringLiteral(".svg");
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFile::exists(path));
        QSvgRenderer svg(path);
        ASSERT_TRUE(svg.isValid());
        for (const int pixels : {22, 48}) {
            QImage mark(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            mark.fill(Qt::transparent);
            {
                QPainter p(&mark);
                svg.render(&p, QRectF(0, 0, pixels, pixels));
            }
            if (pixels == 48)
                mark.save(QStringLiteral("%1/tray-%2.png")
                              .arg(QLatin1String(NIVLET_BINARY_DIR), trayIconName(phase)));
            expectReadsOnEveryPanel(mark);
            const QImage drawn = renderTrayMark(pixels, phase);
            const QPoint tip = tipCentre(pixels);
            EXPECT_EQ(mark.pixelColor(tip).alpha() > 128, drawn.pixelColor(tip).alpha() > 128);
            EXPECT_NEAR(drawnAlongTheTrail(mark), drawnAlongTheTrail(drawn), 3);
        }
    }
}

TEST(TrayMark, EachPhaseHasAThemedIconNameOfItsOwn) {
    NIVLET_NEED_HOMES_DISPLAY();
    const struct {
        Phase phase;
        const char* name;
    } kNames[] = {
        {Phase::live, "app.nivlet.Nivlet-live-symbolic"},
        {Phase::paused, "app.nivlet.Nivlet-paused-symbolic"},
        {Phase::waiting, "app.nivlet.Nivlet-waiting-symbolic"},
        {Phase::idle, "app.nivlet.Nivlet-idle-symbolic"},
    };
    for (const auto& c : kNames) {
        EXPECT_EQ(trayIconName(c.phase).toStdString(), c.name);
        // The icon carries the name, yet paints the drawn mark, not a theme's lookup.
        const QIcon icon = trayIcon(c.phase);
        EXPECT_EQ(icon.name().toStdString(), c.name);
        const QImage painted = icon.pixmap(QSize(22, 22), 1.0)
                                   .toImage()
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(painted, renderTrayMark(22, c.phase));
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
