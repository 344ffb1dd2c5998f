// The notch view and its dashboard on a real Live, rendered offscreen: sizes per mode
// and notch, texts per state, the fixed formats, the picker, the map's arrow, the toast's
// expiry on the manual clock, redraws only on change, and pixels where faults would show.
#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <string>

#include "shots/notch_stage.h"
#include "shots/sample_remotes.h"
#include "shots/shot_stage.h"
#include "support/qt/colour_checks.h"
#include "support/qt/markup_bait.h"
#include "support/qt/qt_app.h"
#include "ui/common/live_bridge.h"
#include "ui/common/palette.h"
#include "ui/notch/notch_geometry.h"
#include "ui/notch/notch_items.h"
#include "ui/notch/notch_view.h"

namespace nivlet::test {
namespace {

// Drives the notch view through a Live and reads the result back from item properties, window
// grabs and simulated clicks. Most tests build a ViewRig, change Live, then grab, which brings the
// view up to date before anything is read. Rigs are not animated by default, so a grab shows the
// final state; the tests of motion ask for animation and steer it themselves. Toasts run out on
// the stage's queue, which moves when a test advances it. A few tests call the formats, the
// arrow's clamp and the spring directly, without a view.
void receive(Live& live, const DeviceInfo& d) {
    goLive(live, d);
    live.rate.set(58);
    // Positive values mean left and up, while the dashboard writes right as plus: these two come
    // out as "-3.2° -1.5°".
    live.aimLeft.set(3.2);
    live.aimUp.set(-1.5);
}

// A NotchView in the panel's 820 × 320 window (or the popover's), top-centred.
struct ViewRig {
    // The hook |before| runs on Live ahead of loading the view, so its changes belong to the first
    // display. Changes made after construction reach a view that already exists, and in an
    // animated rig those would move.
    explicit ViewRig(NotchMetrics m = {200, 32}, NotchHome host = NotchHome::panel,
                     bool animated = false, const std::function<void(Live&)>& before = {})
        : metrics(m) {
        if (before)
            before(stage.live());
        view = loadNotchView(stage, m, host, animated);
    }
    Live& live() { return stage.live(); }
    QImage grab() { return stage.grab(); }
    QQuickItem* item(const char* name) { return view->findChild<QQuickItem*>(name); }
    // A missing item gives a text that names it, so a comparison fails with a readable message
    // instead of a null dereference.
    QString text(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    // isVisible() takes hidden ancestors into account, but opacity() is the item's own: an item
    // inside a faded parent still counts as shown here.
    bool shown(const char* name) {
        QQuickItem* i = item(name);
        return i && i->isVisible() && i->opacity() > 0;
    }
    QPointF centreOf(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)) : QPointF(-1, -1);
    }

    NotchMetrics metrics;
    // Members are initialised in the order they are declared, so this has to stay above the stage.
    bool app = (qtApp(), true);  // before the stage's engine
    ShotStage stage;
    QQuickItem* view = nullptr;
};

// The pixel that holds |p| (not the nearest pixel corner).
// The colour of |image| at |p| points, whatever its pixel ratio.
QColor colourAt(const QImage& image, QPointF p) {
    // Points are scaled to pixels and rounded down: 5.5 is pixel 5 at a ratio of 1 and pixel 11 at
    // a ratio of 2. Rounding to the nearest could pick the neighbour across an edge.
    const qreal r = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(p.x() * r)), int(std::floor(p.y() * r)));
}

// What a grab is expected to show around the shape; the outline test tells inside from outside by
// this colour against black.
const QColor kBackdrop(0x3a, 0x3f, 0x4b);
const QColor kBlack(0, 0, 0);

// A toast adds 44 to the notch's height (32 + 44 = 76, 24 + 44 = 68) and 200 to the width of the
// two real notches, yet without a notch it is 380 wide. Expanded, the width is 600 for a notch of
// 200 and 640 for one of 300.
TEST(NotchView, SizeFollowsModeAndNotch) {
    const struct {
        const char* name;
        NotchMetrics metrics;
        NotchHome host;
        std::function<void(Live&)> setup;
        QSizeF expected;
    } cases[] = {
        {"collapsed, W 200", {200, 32}, NotchHome::panel, [](Live&) {}, {238, 32}},
        {"collapsed, W 0", {0, 24}, NotchHome::panel, [](Live&) {}, {68, 24}},
        {"toast, W 200",
         {200, 32},
         NotchHome::panel,
         [](Live& l) { l.showToast(Live::Toast::lost); },
         {400, 76}},
        {"toast, W 300",
         {300, 32},
         NotchHome::panel,
         [](Live& l) { l.showToast(Live::Toast::lost); },
         {500, 76}},
        {"toast, W 0",
         {0, 24},
         NotchHome::panel,
         [](Live& l) { l.showToast(Live::Toast::lost); },
         {380, 68}},
        {"hovered, W 200",
         {200, 32},
         NotchHome::panel,
         [](Live& l) { l.hovered.set(true); },
         {600, 244}},
        {"pinned, W 300",
         {300, 32},
         NotchHome::panel,
         [](Live& l) { l.pinned.set(true); },
         {640, 244}},
        {"hovered over a toast",
         {200, 32},
         NotchHome::panel,
         [](Live& l) {
             l.showToast(Live::Toast::lost);
             // Hovering while the toast is still set: the expanded size must win over the toast's
             // 400 × 76.
             l.hovered.set(true);
         },
         {600, 244}},
        {"popover", kPopoverMetrics, NotchHome::popover, [](Live&) {}, {600, 248}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig(c.metrics, c.host);
        ASSERT_NE(rig.view, nullptr);
        // Applied after the view is loaded, so the size has to follow a change in Live and not
        // just the state at load.
        c.setup(rig.live());
        rig.grab();
        EXPECT_EQ(QSizeF(rig.view->width(), rig.view->height()), c.expected);
        // The same mode and size worked out without the view. If the two drifted apart, the area
        // that reacts to the pointer would no longer match what is drawn.
        const ViewSize s =
            notchViewSize(notchMode(c.host == NotchHome::popover, rig.live().hovered.get(),
                                    rig.live().pinned.get(), rig.live().toast.get().has_value()),
                          c.metrics, c.host == NotchHome::popover);
        EXPECT_EQ(QSizeF(s.width, s.height), c.expected) << "the hot area reads the same sizes";
    }
}

TEST(NotchView, DotAndInsetsOnANotchAndWithoutOne) {
    const struct {
        NotchMetrics metrics;
        double dot;
        double rightGap;  // from the dot's right edge to the view's
    } cases[] = {
        {{200, 32}, 5, 11},
        // 18 + 14 + 8 + 8 + 6 + 18 = 72 in 68: the row overflows by 4, centred.
        {{0, 24}, 6, 16},
    };
    for (const auto& c : cases) {
        ViewRig rig(c.metrics);
        rig.grab();
        QQuickItem* dot = rig.item("statusDot");
        ASSERT_NE(dot, nullptr);
        EXPECT_EQ(dot->width(), c.dot);
        const QPointF right = dot->mapToItem(rig.view, QPointF(dot->width(), 0));
        // Without a notch the row's end padding is 18, and half of the overflow of 4 hangs out on
        // each side, which leaves 18 - 2 = 16.
        EXPECT_NEAR(rig.view->width() - right.x(), c.rightGap, 0.01);
        // Half a point of tolerance, since an odd height cannot be centred on whole points: a dot
        // of 5 in a row of 32 is one such case.
        EXPECT_NEAR(dot->mapToItem(rig.view, QPointF(0, dot->height() / 2)).y(),
                    c.metrics.height / 2, 0.5)
            << "centred in the header row";
    }
}

// A charge of -1 means not reported and hides the battery, while 0 is a real charge and reads
// "0%". With no active remote the connected toast falls back to "Connected". Centering with a
// watch at 87 shows no battery: that belongs to the connected toast.
TEST(NotchView, ToastTexts) {
    const struct {
        Live::Toast toast;
        std::optional<DeviceInfo> active;
        const char* tag;
        const char* message;
        const char* battery;  // "" when absent
        QColor tagColour;
    } cases[] = {
        {Live::Toast::connected, sampleWatch(87), "LINKED", "Ana's Watch", "87%",
         palette::accent.toQColor()},
        {Live::Toast::connected, sampleWatch(-1), "LINKED", "Ana's Watch", "",
         palette::accent.toQColor()},
        {Live::Toast::connected, sampleWatch(0), "LINKED", "Ana's Watch", "0%",
         palette::accent.toQColor()},
        {Live::Toast::connected, std::nullopt, "LINKED", "Connected", "",
         palette::accent.toQColor()},
        {Live::Toast::lost, std::nullopt, "OFFLINE", "Disconnected", "",
         palette::secondaryText.toQColor()},
        {Live::Toast::centered, sampleWatch(87), "CENTER", "Centered", "",
         palette::accent.toQColor()},
        {Live::Toast::paused, sampleWatch(87), "PAUSED", "Paused", "", palette::accent.toQColor()},
        {Live::Toast::resumed, sampleWatch(87), "LIVE", "Resumed", "", palette::accent.toQColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag + std::string(" ") + c.message);
        ViewRig rig;
        if (c.active)
            goLive(rig.live(), *c.active);
        rig.live().showToast(c.toast);
        rig.grab();
        EXPECT_EQ(rig.text("toastTag"), c.tag);
        EXPECT_EQ(rig.text("toastMessage"), c.message);
        // Visibility is compared for each case, the text just where a battery is expected, so an
        // absent one may hold anything.
        EXPECT_EQ(rig.shown("toastBattery"), std::string(c.battery) != "");
        if (std::string(c.battery) != "") {
            EXPECT_EQ(rig.text("toastBattery"), c.battery);
        }
        EXPECT_EQ(rig.item("toastTag")->property("color").value<QColor>(), c.tagColour);
    }
}

// The first toast starts at 0 and would end at 1.8 s; the second starts at 1.0 and ends at 2.8.
// The checks fall at 2.0 (past the first expiry), 2.79 (just before the second) and 2.81 (just
// after it).
TEST(NotchView, ToastExpiresAfterItsTimeOnTheManualClock) {
    ViewRig rig;
    rig.live().showToast(Live::Toast::lost);
    rig.grab();
    EXPECT_EQ(rig.view->height(), 76);
    rig.stage.queue().advance(1.0);
    rig.live().showToast(Live::Toast::centered);  // a second toast gets its own 1.8 s
    rig.stage.queue().advance(1.0);
    rig.grab();
    EXPECT_EQ(rig.view->height(), 76) << "the first toast's expiry does not clear the second";
    EXPECT_EQ(rig.text("toastMessage"), "Centered");
    rig.stage.queue().advance(0.79);
    rig.grab();
    EXPECT_EQ(rig.view->height(), 76);
    rig.stage.queue().advance(0.02);
    rig.grab();
    EXPECT_EQ(rig.view->property("mode").toString(), "collapsed");
    EXPECT_EQ(QSizeF(rig.view->width(), rig.view->height()), QSizeF(238, 32));
    EXPECT_FALSE(rig.shown("toastTag"));
}

// The offset and rate turn to a dash together, when the phase is not live or the rate is 0. The
// button says "Resume" if the pause was made here; a pause from the phone leaves it at "Pause".
// Lost input access replaces the model line but leaves the values alone.
TEST(Dashboard, TextsPerState) {
    const struct {
        const char* name;
        std::function<void(Live&)> setup;
        const char* title;
        const char* chip;
        const char* battery;
        const char* rate;
        const char* offset;
        const char* pause;
        const char* line;  // which second line shows
    } cases[] = {
        {"no remote", [](Live&) {}, "No remote connected", "Waiting", "\u2014", "\u2014", "\u2014",
         "Pause", "connectLine"},
        {"watch live", [](Live& l) { receive(l, sampleWatch(64)); }, "Ana's Watch", "Active", "64%",
         "58 Hz", "-3.2\u00B0 -1.5\u00B0", "Pause", "modelLine"},
        {"paused here",
         [](Live& l) {
             receive(l, sampleWatch(64));
             // Set after receive(), which makes the remote live; the other order would leave the
             // phase live.
             l.phase.set(Live::Phase::paused);
             l.pausedHere.set(true);
         },
         "Ana's Watch", "Paused", "64%", "\u2014", "\u2014", "Resume", "modelLine"},
        {"paused from the phone",
         [](Live& l) {
             receive(l, sampleWatch(64));
             l.phase.set(Live::Phase::paused);
         },
         "Ana's Watch", "Paused", "64%", "\u2014", "\u2014", "Pause", "modelLine"},
        {"live, rate 0",
         [](Live& l) {
             receive(l, sampleWatch(64));
             // Overrides the 58 that receive() has just set. The chip stays "Active", so a rate of
             // 0 alone is enough to blank the rate and the offset.
             l.rate.set(0);
         },
         "Ana's Watch", "Active", "64%", "\u2014", "\u2014", "Pause", "modelLine"},
        {"battery not reported", [](Live& l) { receive(l, sampleWatch(-1)); }, "Ana's Watch",
         "Active", "\u2014", "58 Hz", "-3.2\u00B0 -1.5\u00B0", "Pause", "modelLine"},
        {"idle", [](Live& l) { l.phase.set(Live::Phase::idle); }, "No remote connected", "Waiting",
         "\u2014", "\u2014", "\u2014", "Pause", "connectLine"},
        {"no input access with a remote",
         [](Live& l) {
             receive(l, sampleWatch(64));
             l.trusted.set(false);
         },
         "Ana's Watch", "Active", "64%", "58 Hz", "-3.2\u00B0 -1.5\u00B0", "Pause", "accessLine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        // Opens the dashboard, as its lines do not count as shown while the view is collapsed.
        rig.live().hovered.set(true);
        c.setup(rig.live());
        rig.grab();
        EXPECT_EQ(rig.text("remoteName"), c.title);
        EXPECT_EQ(rig.text("phaseChipText"), c.chip);
        EXPECT_EQ(rig.text("batteryValue"), c.battery);
        EXPECT_EQ(rig.text("rateValue"), c.rate);
        EXPECT_EQ(rig.text("offsetValue"), c.offset);
        EXPECT_EQ(rig.text("pauseLabel"), c.pause);
        // Checks the three candidates for the second line, so two of them showing at once fails as
        // well as the wrong one.
        for (const char* line : {"modelLine", "connectLine", "accessLine"})
            EXPECT_EQ(rig.shown(line), std::string(line) == c.line) << line;
    }
}

// Collapsed, the dashboard follows neither the pointer nor the aim, which change 15 times
// a second while a remote moves; it shows both as they are when it opens.
TEST(Dashboard, HiddenItFollowsNeitherPointerNorAimAndShowsThemAsItOpens) {
    ViewRig rig;
    receive(rig.live(), sampleWatch(64));
    rig.grab();
    auto* map = qobject_cast<ScreenMapItem*>(rig.item("screenMap"));
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(rig.shown("screenMap"));
    int mapMoves = 0;
    // Counts change signals on the map itself. Comparing the pointer property before and after
    // would miss a map that moved and came back.
    QObject::connect(map, &ScreenMapItem::pointerChanged, map, [&] { ++mapMoves; });
    const QString offsetBefore = rig.text("offsetValue");
    for (int i = 0; i < 5; ++i) {
        rig.live().pointer.set({0.1 * i, 0.2});
        rig.live().aimLeft.set(1.0 + i);
        // Grabbing in each round gives a binding that still followed Live the chance to show it.
        rig.grab();
    }
    EXPECT_EQ(mapMoves, 0);
    EXPECT_EQ(rig.text("offsetValue"), offsetBefore);

    rig.live().hovered.set(true);
    rig.grab();
    ASSERT_TRUE(rig.shown("screenMap"));
    // The last round had i = 4: pointer 0.1 × 4 = 0.4 and aimLeft 1.0 + 4 = 5.0, shown as -5.0.
    // The upward aim is still the one receive() set.
    EXPECT_EQ(map->property("pointer").toPointF(), QPointF(0.4, 0.2));
    EXPECT_EQ(rig.text("offsetValue"), QString::fromUtf8("-5.0\u00B0 -1.5\u00B0"));
}

TEST(Dashboard, ModelLineAndChipColours) {
    ViewRig rig;
    rig.live().hovered.set(true);
    receive(rig.live(), sampleWatch(64));
    rig.grab();
    // Built from the same functions the rest of the program uses for a remote, so a change in
    // their wording does not break the test, while a different separator does.
    EXPECT_EQ(rig.text("modelLine"),
              QString::fromStdString(modelName(sampleWatch(64)) + " \u00B7 " +
                                     subtitle(sampleWatch(64))));
    EXPECT_EQ(rig.item("phaseChip")->property("color").value<QColor>(),
              palette::accentStrong.toQColor());
    rig.live().phase.set(Live::Phase::paused);
    rig.grab();
    EXPECT_EQ(rig.item("phaseChip")->property("color").value<QColor>(),
              palette::controlFill.toQColor());
}

TEST(DashboardFormat, FixedFormats) {
    FormatObject f;
    // An invalid QVariant stands for no remote at all, as opposed to wNone, a remote whose charge
    // is unknown. Both give a dash on the dashboard.
    const QVariant none;
    const QVariant w64 = LiveBridge::deviceRecord(sampleWatch(64));
    const QVariant w0 = LiveBridge::deviceRecord(sampleWatch(0));
    const QVariant wNone = LiveBridge::deviceRecord(sampleWatch(-1));
    EXPECT_EQ(f.battery(w64), "64%");
    EXPECT_EQ(f.battery(w0), "0%");
    EXPECT_EQ(f.battery(wNone), "\u2014");
    EXPECT_EQ(f.battery(none), "\u2014");
    EXPECT_EQ(f.toastBattery(LiveBridge::deviceRecord(sampleWatch(87))), "87%");
    // The toast leaves the space empty where the dashboard would put a dash.
    EXPECT_EQ(f.toastBattery(wNone), "");

    // The horizontal aim is negated: -12.34 to the left reads "+12.3°". Zero must read "+0.0°",
    // although negating 0.0 gives a negative zero that plain formatting would print with a minus.
    const struct {
        LivePhase::Value phase;
        qint64 rate;
        double aimLeft, aimUp;
        const char* rateText;
        const char* offsetText;
    } cases[] = {
        {LivePhase::Live, 58, 3.2, -1.5, "58 Hz", "-3.2\u00B0 -1.5\u00B0"},
        {LivePhase::Live, 240, -12.34, 7.0, "240 Hz", "+12.3\u00B0 +7.0\u00B0"},
        {LivePhase::Live, 1, 0.0, 0.0, "1 Hz", "+0.0\u00B0 +0.0\u00B0"},
        {LivePhase::Live, 0, 3.2, -1.5, "\u2014", "\u2014"},
        {LivePhase::Paused, 58, 3.2, -1.5, "\u2014", "\u2014"},
        {LivePhase::Waiting, 58, 3.2, -1.5, "\u2014", "\u2014"},
        {LivePhase::Idle, 58, 3.2, -1.5, "\u2014", "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.phase) + " " + std::to_string(c.rate));
        EXPECT_EQ(f.rate(c.phase, c.rate), c.rateText);
        EXPECT_EQ(f.offset(c.phase, c.rate, c.aimLeft, c.aimUp), c.offsetText);
    }
    EXPECT_EQ(f.speed(1.0), "1.0\u00D7");
    EXPECT_EQ(f.speed(0.5), "0.5\u00D7");
    EXPECT_EQ(f.speed(2.0), "2.0\u00D7");
}

// A segment is enabled by a remote of its family in the list, and selected by the family of the
// active one. With both listed and the phone active, the watch stays enabled but is not selected.
TEST(Dashboard, PickerSegmentsFollowTheRemotes) {
    const struct {
        const char* name;
        std::vector<DeviceInfo> devices;
        std::optional<DeviceInfo> active;
        bool watchEnabled, phoneEnabled;
        const char* selected;
    } cases[] = {
        {"none", {}, std::nullopt, false, false, ""},
        {"a watch", {sampleWatch(64)}, sampleWatch(64), true, false, "watch"},
        {"a phone", {samplePhone(80)}, samplePhone(80), false, true, "phone"},
        {"both, phone active",
         {sampleWatch(64), samplePhone(80)},
         samplePhone(80),
         true,
         true,
         "phone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        rig.live().hovered.set(true);
        rig.live().devices.set(c.devices);
        rig.live().active.set(c.active);
        rig.grab();
        QQuickItem* w = rig.item("watchSegment");
        QQuickItem* p = rig.item("phoneSegment");
        ASSERT_TRUE(w && p);
        EXPECT_EQ(w->isEnabled(), c.watchEnabled);
        EXPECT_EQ(p->isEnabled(), c.phoneEnabled);
        EXPECT_EQ(w->property("selected").toBool(), std::string(c.selected) == "watch");
        EXPECT_EQ(p->property("selected").toBool(), std::string(c.selected) == "phone");
    }
}

// The pointer is a fraction of the screen, held to 0.04–0.94 across and 0.05–0.86 down, then
// shifted by 3 and 1. On a map of 204 × 128, (1, 1) gives 191.76 - 3 = 188.76 and 110.08 - 1 =
// 109.08. Values outside 0–1, such as (-3, 7), end at the same limits.
TEST(ScreenMap, ArrowIsClampedInsideTheMap) {
    const QSizeF map(204, 128);
    const struct {
        QPointF pointer;
        QPointF expected;
    } cases[] = {
        {{1.0, 1.0}, {0.94 * 204 - 3, 0.86 * 128 - 1}},
        {{0.0, 0.0}, {0.04 * 204 - 3, 0.05 * 128 - 1}},
        {{0.5, 0.5}, {102 - 3, 64 - 1}},
        {{-3.0, 7.0}, {0.04 * 204 - 3, 0.86 * 128 - 1}},
        {{0.94, 0.05}, {0.94 * 204 - 3, 0.05 * 128 - 1}},
    };
    for (const auto& c : cases) {
        const QPointF at = screenMapArrow(c.pointer, map);
        EXPECT_NEAR(at.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(at.y(), c.expected.y(), 1e-9);
    }
}

TEST(ScreenMap, ArrowIsDrawnWhereTheClampPutsItAndOnlyWhileLive) {
    ViewRig rig;
    rig.live().hovered.set(true);
    receive(rig.live(), sampleWatch(64));
    const QColor accent = palette::accent.toQColor();
    const struct { QPointF pointer; } cases[] = {{{1.0, 1.0}}, {{0.0, 0.0}}, {{0.3, 0.6}}};
    QQuickItem* map = rig.item("screenMap");
    ASSERT_NE(map, nullptr);
    for (const auto& c : cases) {
        rig.live().pointer.set({c.pointer.x(), c.pointer.y()});
        const QImage image = rig.grab();
        // A point a few pixels down the arrow's left edge, inside the glyph.
        const QPointF corner = screenMapArrow(c.pointer, QSizeF(map->width(), map->height()));
        // Adding 3 and 1 undoes the shift in screenMapArrow and gives the arrow's tip; 1.5 to the
        // right and 6 down from there lies within the filled glyph.
        const QPointF inside = map->mapToScene(corner + QPointF(3 + 1.5, 1 + 6));
        EXPECT_TRUE(near(colourAt(image, inside), accent, 40)) << describe(colourAt(image, inside));
    }
    rig.live().phase.set(Live::Phase::paused);
    const QImage paused = rig.grab();
    // The pointer still stands where the last case of the loop put it, so this looks at the very
    // spot that was accent coloured a moment ago.
    const QPointF corner = screenMapArrow({0.3, 0.6}, QSizeF(map->width(), map->height()));
    const QPointF inside = map->mapToScene(corner + QPointF(3 + 1.5, 1 + 6));
    EXPECT_FALSE(near(colourAt(paused, inside), accent, 40)) << "no arrow unless live";
}

TEST(NotchViewPixels, OutlineHasEarsAtTheTopAndRoundCornersBelow) {
    ViewRig rig({200, 32});
    const QImage image = rig.grab();
    // The view is centred in the window, so the collapsed shape runs from 291 to 529. The cases
    // add .5 to land in the middle of a pixel at a ratio of 1.
    const double left = (820 - 238) / 2.0, right = left + 238, bottom = 32;
    const struct {
        const char* where;
        QPointF at;
        QColor expected;
    } cases[] = {
        // The top edge spans the full width, the ears bend into it...
        {"top-left ear", {left + 5.5, 0.5}, kBlack},
        {"top-right ear", {right - 5.5, 0.5}, kBlack},
        {"under the left ear", {left + 5.5, 4.5}, kBackdrop},
        {"under the right ear", {right - 5.5, 4.5}, kBackdrop},
        // ...and below them the shape is 2 × 6 narrower.
        {"left of the body", {left + 2.5, 12.5}, kBackdrop},
        {"right of the body", {right - 2.5, 12.5}, kBackdrop},
        {"inside the body", {left + 8.5, 12.5}, kBlack},
        // The lower corners are rounded with radius 10.
        {"lower-left corner", {left + 6.5, bottom - 1.5}, kBackdrop},
        {"lower-right corner", {right - 6.5, bottom - 1.5}, kBackdrop},
        {"bottom edge", {left + 30.5, bottom - 1.5}, kBlack},
        {"below the shape", {left + 30.5, bottom + 2.5}, kBackdrop},
    };
    for (const auto& c : cases) {
        const QColor got = colourAt(image, c.at);
        EXPECT_TRUE(near(got, c.expected, 30)) << c.where << ": " << describe(got);
    }

    // Expanded: radius 26, the ears stay.
    rig.live().hovered.set(true);
    const QImage open = rig.grab();
    const double l2 = (820 - 600) / 2.0;
    EXPECT_TRUE(near(colourAt(open, QPointF(l2 + 5, 0)), kBlack, 30));
    EXPECT_TRUE(near(colourAt(open, QPointF(l2 + 5, 4)), kBackdrop, 30));
    // This point is 4 in from the body's side and 3 up. A radius of 26 has its centre 22 and 23
    // away, a distance of about 31.8, so the point is cut off; with a radius of 10 the distance is
    // about 9.2 and it would still be black.
    EXPECT_TRUE(near(colourAt(open, QPointF(l2 + 6 + 4, 244 - 3)), kBackdrop, 30))
        << "a radius of 26 cuts deeper than 10";
    // At 30 from the body's side the curve of 26 has ended and the bottom edge is straight.
    EXPECT_TRUE(near(colourAt(open, QPointF(l2 + 6 + 30, 244 - 3)), kBlack, 30));
}

TEST(NotchViewPixels, DotColourPerPhase) {
    const struct {
        const char* name;
        std::function<void(Live&)> setup;
        Rgb expected;
    } cases[] = {
        {"waiting", [](Live&) {}, palette::muted},
        {"idle", [](Live& l) { l.phase.set(Live::Phase::idle); }, palette::muted},
        {"live", [](Live& l) { goLive(l, sampleWatch(64)); }, palette::accent},
        {"paused",
         [](Live& l) {
             goLive(l, sampleWatch(64));
             l.phase.set(Live::Phase::paused);
         },
         palette::primaryText},
        {"live without input access",
         [](Live& l) {
             // The remote is live here, so the warning colour has to take precedence over the
             // accent.
             goLive(l, sampleWatch(64));
             l.trusted.set(false);
         },
         palette::warning},
    };
    // Both layouts are tried because the dot has a different size and place in each, and a wrong
    // centre would sample the wrong colour.
    for (NotchMetrics m : {NotchMetrics{200, 32}, NotchMetrics{0, 24}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " W " + std::to_string(int(m.width)));
            ViewRig rig(m);
            c.setup(rig.live());
            const QImage image = rig.grab();
            const QPointF centre = rig.centreOf("statusDot");
            const QColor got = colourAt(image, centre);
            EXPECT_TRUE(near(got, c.expected.toQColor(), 16)) << describe(got);
        }
    }
}

// Covers both halves of the blink: that each click enlarges the dot anew, and that it returns to
// exactly its old size. The painted width is measured as well as the scale, since the scale alone
// would not show a dot drawn from a stale frame.
TEST(NotchViewPixels, AClickBlinksTheDotAndItShrinksBack) {
    // Live before the view is made: the first display does not animate.
    ViewRig rig({200, 32}, NotchHome::panel, /*animated=*/true,
                [](Live& l) { goLive(l, sampleWatch(64)); });
    rig.grab();
    QQuickItem* dot = rig.item("statusDot");
    ASSERT_NE(dot, nullptr);
    QObject* blink = rig.view->findChild<QObject*>("blink");
    ASSERT_NE(blink, nullptr);
    EXPECT_EQ(dot->scale(), 1.0) << "no blink on first display";

    // The dot's painted width along the row through its centre.
    const QColor accent = palette::accent.toQColor();
    // In points: the pixels painted, over the pixel ratio.
    auto paintedWidth = [&](const QImage& image) {
        // Looks 10 points to each side of the centre and counts pixels close to the accent. The
        // loose tolerance of 70 takes in part of the smoothed rim. At a ratio of 2, ten such
        // pixels make 5 points.
        const QPointF c = rig.centreOf("statusDot");
        const qreal r = image.devicePixelRatio();
        int n = 0;
        for (int x = int((c.x() - 10) * r); x <= int((c.x() + 10) * r); ++x)
            n += near(image.pixelColor(x, int(c.y() * r)), accent, 70) ? 1 : 0;
        return int(std::lround(n / r));
    };
    const int still = paintedWidth(rig.grab());
    // The dot is 5 wide on this notch; the smoothed rim may add or lose one.
    EXPECT_NEAR(still, 5, 1);

    for (int i = 1; i <= 10; ++i) {
        rig.live().clicks.set(i);
        // Read straight after the change, without a turn of the loop, so the scale must jump to
        // its peak at once. Without the restart, quick clicks would find the dot somewhere on its
        // way back.
        EXPECT_NEAR(dot->scale(), 1.6, 0.05) << "click " << i << " restarts the blink";
    }
    // Enlarged 1.6 times, 5 becomes 8; two more than at rest leaves room for the smoothed rim and
    // for a blink already shrinking.
    EXPECT_GE(paintedWidth(rig.grab()), still + 2);
    // Jumps to the end of the animation, so the test need not wait for real time to pass.
    QMetaObject::invokeMethod(blink, "complete");
    EXPECT_EQ(dot->scale(), 1.0);
    EXPECT_EQ(paintedWidth(rig.grab()), still) << "the dot never stays enlarged";
}

// Counts the frames the window renders.
struct FrameCounter {
    explicit FrameCounter(QQuickWindow* w) {
        // The signal can come from the render thread. A direct connection counts in that thread at
        // once, where a queued one would wait for the event loop and arrive late.
        QObject::connect(
            w, &QQuickWindow::afterRendering, &context, [this] { ++frames; }, Qt::DirectConnection);
    }
    int frames = 0;
    // The connection lives as long as this object, so the window cannot call into a counter that
    // is gone.
    QObject context;
};

// Turns the loop long enough for a requested frame to be drawn (a frame is asked for on
// the window's update timer), and stops early once |until| holds. Bounded.
void settle(const std::function<bool()>& until = {}) {
    // At most 40 turns of 5 ms, about 0.2 s. The condition is looked at before each turn, so one
    // that already holds costs nothing; without a condition all the turns are taken.
    for (int i = 0; i < 40 && !(until && until()); ++i) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TEST(NotchView, RedrawsOnAChangeAndOnlyThen) {
    ViewRig rig;
    rig.live().hovered.set(true);
    receive(rig.live(), sampleWatch(64));
    rig.grab();
    // Lets frames still pending from the setup be drawn before the counter is attached; they would
    // otherwise count as redraws without a cause.
    settle();
    FrameCounter counter(rig.stage.window());
    settle();
    EXPECT_EQ(counter.frames, 0) << "nothing changed, nothing drawn";

    rig.live().rate.set(59);
    settle([&] { return counter.frames > 0; });
    EXPECT_GE(counter.frames, 1);
    EXPECT_EQ(rig.text("rateValue"), "59 Hz");

    const int before = counter.frames;
    // Setting an equal value must not ask for a frame. The list of devices is written back too,
    // since comparing a list is easier to get wrong than comparing a number.
    rig.live().rate.set(59);  // the same value
    rig.live().devices.set(rig.live().devices.get());
    settle();
    EXPECT_EQ(counter.frames, before);

    rig.live().clicks.set(1);  // not animated here: the blink ends at once
    rig.live().pointer.set({0.2, 0.2});
    // Stops at the first new frame; the two changes above may share one, so no exact number is
    // expected.
    settle([&] { return counter.frames > before; });
    EXPECT_GT(counter.frames, before);
}

// Each control is clicked at its centre and judged by what reaches Live: a callback, a changed
// value or a stored setting. Pinning has to arrive in both Live and the defaults.
TEST(NotchView, ControlsActThroughLive) {
    ViewRig rig;
    rig.live().hovered.set(true);
    receive(rig.live(), sampleWatch(64));
    // The phone must be in the list, or its segment would be disabled and the click on it lost.
    rig.live().devices.set({sampleWatch(64), samplePhone(80)});
    std::vector<DeviceInfo::Family> picks;
    int settings = 0;
    rig.live().onSelect = [&](DeviceInfo::Family f) { picks.push_back(f); };
    rig.live().onSettings = [&] { ++settings; };
    rig.grab();
    // Click through the items' own mouse areas, as a pointer would.
    auto click = [&](const char* name) {
        QQuickItem* item = rig.item(name);
        // ASSERT leaves just the lambda, so the test goes on after a missing control, with the
        // failure recorded under its name.
        ASSERT_NE(item, nullptr) << name;
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(rig.stage.window(), Qt::LeftButton, {}, at.toPoint());
    };
    click("phoneSegment");
    click("pauseButton");
    EXPECT_TRUE(rig.live().pausedHere.get());
    click("pinButton");
    EXPECT_TRUE(rig.live().pinned.get());
    EXPECT_EQ(rig.stage.defaults().boolValue("pinned"), true);
    click("settingsButton");
    EXPECT_EQ(picks, std::vector<DeviceInfo::Family>{DeviceInfo::Family::phone});
    EXPECT_EQ(settings, 1);

    rig.live().devices.set({});
    // Lets the segments take in the emptied list, so the click meets a segment that is already
    // disabled.
    rig.grab();
    click("watchSegment");  // disabled: no remote of that family
    EXPECT_EQ(picks.size(), 1u);
}

TEST(NotchView, PopoverHasNoPinAndAPlainBackground) {
    // The same view as in the panel, but open from the start without hovering or pinning, so a pin
    // would have nothing to do.
    ViewRig rig(kPopoverMetrics, NotchHome::popover);
    const QImage image = rig.grab();
    EXPECT_EQ(QSizeF(rig.view->width(), rig.view->height()), QSizeF(600, 248));
    EXPECT_FALSE(rig.shown("pinButton"));
    EXPECT_TRUE(rig.shown("settingsButton"));
    // A plain rectangle: the corners are black, no ears, no rounding.
    for (QPoint p : {QPoint(0, 0), QPoint(599, 0), QPoint(0, 247), QPoint(599, 247)})
        EXPECT_TRUE(near(colourAt(image, p), kBlack, 4)) << p.x() << "," << p.y();
}

// Guards against controls sized by their current label: "Resume" is longer than "Pause", and a
// chosen segment uses a heavier weight. If the width followed the label, neighbours would shift
// under the pointer.
TEST(Dashboard, ChangingTextsMoveNothingBesideThem) {
    ViewRig rig;
    rig.live().hovered.set(true);
    rig.grab();
    auto widths = [&] {
        std::vector<double> w;
        for (const char* name : {"pauseButton", "watchSegment", "phoneSegment", "speedSlider"})
            w.push_back(rig.item(name) ? rig.item(name)->width() : -1);
        return w;
    };
    // Taken with no remote and not paused; each later state is compared with this one and not with
    // the state before it.
    const auto before = widths();
    // Paused here ("Resume"), then a watch that connects and is chosen (a semibold label).
    rig.live().pausedHere.set(true);
    rig.grab();
    EXPECT_EQ(widths(), before) << "paused";
    rig.live().pausedHere.set(false);
    receive(rig.live(), sampleWatch(64));
    rig.live().devices.set({sampleWatch(64), samplePhone(80)});
    rig.grab();
    EXPECT_EQ(widths(), before) << "a watch chosen";
    rig.live().active.set(samplePhone(80));
    rig.grab();
    EXPECT_EQ(widths(), before) << "the phone chosen";
}

TEST(NotchView, HeaderButtonsKeepClearOfTheTopEdgeInALowStrip) {
    for (const NotchMetrics m : {NotchMetrics{0, 24}, NotchMetrics{200, 32}}) {
        SCOPED_TRACE(m.height);
        ViewRig rig(m);
        rig.live().hovered.set(true);
        rig.grab();
        for (const char* name : {"pinButton", "settingsButton"}) {
            SCOPED_TRACE(name);
            QQuickItem* b = rig.item(name);
            ASSERT_NE(b, nullptr);
            const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
            EXPECT_GE(r.top(), 2);
            // With the top limit this leaves 24 - 4 = 20 for a button in the low strip. In the
            // strip of 32 there would be room for 28, but the cap of 24 below holds.
            EXPECT_LE(r.bottom(), m.height - 2);
            EXPECT_LE(r.height(), 24);
        }
    }
}

// Follows a pointer through hover, click, leaving and return. The tip must stay away after the
// click even though the pointer has not left the button.
TEST(NotchView, AClickPutsTheButtonsTipAwayUntilThePointerComesBack) {
    ViewRig rig;
    rig.live().hovered.set(true);
    rig.live().onSettings = [] {};
    rig.grab();
    QQuickItem* gear = rig.item("settingsButton");
    ASSERT_NE(gear, nullptr);
    const QPoint at = gear->mapToScene(QPointF(12, 12)).toPoint();
    QTest::mouseMove(rig.stage.window(), at);
    EXPECT_TRUE(gear->property("tipShown").toBool());
    QTest::mouseClick(rig.stage.window(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(gear->property("tipShown").toBool());
    // Moves 60 points down, well out of the header, so that the next move enters the button
    // afresh.
    QTest::mouseMove(rig.stage.window(), at + QPoint(0, 60));
    QTest::mouseMove(rig.stage.window(), at);
    EXPECT_TRUE(gear->property("tipShown").toBool());
}

// Every animation of this thread, on a clock the test moves.
struct ManualAnimationClock final : QAnimationDriver {
    // Installing takes over from Qt's default driver for this thread, so an animation runs as far
    // as step() takes it, however slow the machine is.
    ManualAnimationClock() { install(); }
    ~ManualAnimationClock() override { uninstall(); }
    // Counted from each start, as Qt's own driver counts.
    qint64 elapsed() const override { return now - origin; }
    void start() override {
        // Set before the base class starts, so the first reading after a start is 0 and an
        // animation does not skip the time that passed while nothing ran.
        origin = now;
        QAnimationDriver::start();
    }
    // Animations start on the loop's next turn: it turns before each step.
    void step(int ms) {
        // Moves in slices of 10 ms, as frames would, so 120 makes 12 advances. A length that is no
        // multiple of 10 is rounded up.
        for (int t = 0; t < ms; t += 10) {
            QCoreApplication::processEvents();
            now += 10;
            // Has Qt read elapsed() and move the running animations; raising |now| alone changes
            // nothing on screen.
            advance();
        }
        // Finished animations stop the driver on the next turn: a later start counts anew.
        QCoreApplication::processEvents();
    }
    qint64 now = 0;
    qint64 origin = 0;
};

TEST(NotchView, CollapsingFadesTheContentOutBeforeTheShapeShrinksOverIt) {
    // Live reaches the view on the loop's next turn; then the clock moves.
    auto set = [](ViewRig& rig, bool hovered) {
        rig.live().hovered.set(hovered);
        QCoreApplication::processEvents();
    };
    {
        // Declared before the rig, so it is in charge before the view can start an animation and
        // stays until the view is gone.
        ManualAnimationClock clock;
        // Expanded from the start: its first display does not animate.
        ViewRig rig({200, 32}, NotchHome::panel, /*animated=*/true,
                    [](Live& l) { l.hovered.set(true); });
        rig.grab();
        ASSERT_EQ(rig.view->width(), 600);
        // Kept from the open state for the comparison while the view is narrowing.
        const double dashboardWidth = rig.item("dashboard")->width();
        set(rig, false);
        clock.step(120);
        // The shape is still well on its way, its content already gone.
        EXPECT_GT(rig.view->width(), 300);
        for (const char* name : {"pinButton", "settingsButton", "dashboard"}) {
            SCOPED_TRACE(name);
            EXPECT_LE(rig.item(name)->opacity(), 0.02);
        }
        // Nothing reflows to fit the narrowing view.
        EXPECT_EQ(rig.item("dashboard")->width(), dashboardWidth);
        // Much longer than the longest spring duration in the NotchMotion test, 558 ms, so the
        // motion is over.
        clock.step(1500);
        EXPECT_EQ(rig.view->width(), 238);
    }
    {
        // Opening fades in over the whole spring.
        ManualAnimationClock clock;
        ViewRig rig({200, 32}, NotchHome::panel, /*animated=*/true);
        rig.grab();
        set(rig, true);
        clock.step(60);
        // Early in the opening the content must not be fully there yet; a fade as quick as the
        // closing one could be near its end by now.
        EXPECT_LT(rig.item("dashboard")->opacity(), 0.9);
        clock.step(1500);
        EXPECT_EQ(rig.item("dashboard")->opacity(), 1);
    }
}

TEST(NotchView, SettingsButtonBadgeAndTooltip) {
    ViewRig rig;
    rig.live().hovered.set(true);
    rig.grab();
    QQuickItem* gear = rig.item("settingsButton");
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->property("tip").toString(), "Settings");
    // Searched below the gear, so a badge elsewhere in the view would not satisfy the test.
    QQuickItem* badge = gear->findChild<QQuickItem*>("badge");
    ASSERT_NE(badge, nullptr);
    EXPECT_FALSE(badge->isVisible());
    rig.live().updateReady.set(true);
    rig.grab();
    // The tip and the badge both come from updateReady and have to change together, or the dot
    // would appear with no words to explain it.
    EXPECT_EQ(gear->property("tip").toString(), "Update available");
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(rig.item("pinButton")->property("tip").toString(), "Keep open");
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

// Follows a drag from the control to Live, the stored setting and the text beside the slider. From
// 0.5 to 2.0 in steps of 0.1 there are 15 steps.
TEST(Dashboard, SpeedSliderRangeStepAndValue) {
    ViewRig rig;
    rig.live().hovered.set(true);
    rig.grab();
    QQuickItem* slider = rig.item("speedSlider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->property("from").toDouble(), 0.5);
    EXPECT_EQ(slider->property("to").toDouble(), 2.0);
    EXPECT_NEAR(slider->property("stepSize").toDouble(), 0.1, 1e-12);
    EXPECT_EQ(rig.text("speedValue"), "1.0\u00D7");
    std::vector<double> speeds;
    rig.live().onSpeed = [&](double v) { speeds.push_back(v); };
    // Dragging the handle to the right end: each step lands in Live, the last at 2.0.
    const QPointF from = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    // Aims 40 points past the right end, so the value has to be held at 2.0 while the pointer goes
    // on.
    const QPointF to = slider->mapToScene(QPointF(slider->width() + 40, slider->height() / 2));
    QTest::mousePress(rig.stage.window(), Qt::LeftButton, {}, from.toPoint());
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(rig.stage.window(), (from + (to - from) * (i / 10.0)).toPoint());
    QTest::mouseRelease(rig.stage.window(), Qt::LeftButton, {}, to.toPoint());
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(rig.live().speed.get(), 2.0);
    EXPECT_EQ(rig.stage.defaults().doubleValue("speed"), 2.0);
    // Ten times a whole step is a whole number, as 1.7 gives 17; 1.25 would give 12.5 and fail.
    // The tolerance is for tenths, which a double cannot hold exactly.
    for (double v : speeds) EXPECT_NEAR(v * 10, std::round(v * 10), 1e-9) << "a step of 0.1: " << v;
    rig.grab();
    EXPECT_EQ(rig.text("speedValue"), "2.0\u00D7");
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

// The view's motion is an easing curve cut from a spring, so its shape and its length are checked
// apart. The curve has to rise steadily from 0 to 1, and the length has to follow from the
// response time.
TEST(NotchMotion, CriticallyDampedSpringFromRestToItsTarget) {
    NotchLayoutObject layout;
    const QEasingCurve spring = layout.spring();
    EXPECT_NEAR(spring.valueForProgress(0), 0, 1e-9);
    // At the cut-off a critically damped spring is still 0.1 % short of its target. The curve has
    // to make that up, or the shape would end slightly off or jump at the end.
    EXPECT_NEAR(spring.valueForProgress(1), 1, 1e-9);
    double last = 0;
    for (int i = 1; i <= 100; ++i) {
        const double v = spring.valueForProgress(i / 100.0);
        EXPECT_GE(v, last) << "a critically damped spring never overshoots or turns back";
        EXPECT_LE(v, 1 + 1e-9);
        last = v;
    }
    // Settled within 0.1 % at ωt = 9.23, ω = 2π / response.
    const struct {
        double response;
        int ms;
    } cases[] = {{0.38, 558}, {0.3, 441}, {0.25, 367}};
    // For a response of 0.38 s, ω is 2π / 0.38 ≈ 16.53, and 9.23 / 16.53 ≈ 0.558 s. A shorter
    // response gives a proportionally shorter motion.
    for (const auto& c : cases) EXPECT_EQ(layout.duration(c.response), c.ms);
}

// A remote's name and system come from its hello: shown as their letters, never as markup
// (an <img> in them would have the view fetch its URL).
TEST(NotchView, WhatARemoteSaysOfItselfIsShownAsLettersAndNothingIsFetched) {
    MarkupBait bait;
    // Stops here if the bait could not be set up, since nothing fetched would then prove nothing.
    ASSERT_TRUE(bait.ready());
    DeviceInfo remote = sampleWatch(50);
    // Both fields a remote fills in freely carry the markup, so the title, the model line and the
    // toast are all put to the test.
    remote.name = bait.utf8();
    remote.os = bait.utf8();
    const struct {
        const char* name;
        std::function<void(Live&)> setup;
        std::vector<const char*> texts;  // items that show it
    } kCases[] = {
        {"dashboard",
         [&](Live& l) {
             l.hovered.set(true);
             receive(l, remote);
         },
         {"remoteName", "modelLine"}},
        {"toast",
         [&](Live& l) {
             goLive(l, remote);
             l.showToast(Live::Toast::connected);
         },
         {"toastMessage"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ViewRig rig;
        c.setup(rig.live());
        rig.grab();
        // Gathers the items in the view that hold the bait, listed in the case or not. The loop
        // below makes sure the expected ones are among them, and the one after it checks how each
        // of them is drawn.
        const auto texts = textsHolding(rig.view, bait.text());
        for (const char* name : c.texts) {
            ASSERT_NE(rig.item(name), nullptr) << name;
            EXPECT_TRUE(rig.shown(name)) << name;
            EXPECT_TRUE(texts.contains(rig.item(name)))
                << name << ": " << rig.text(name).toStdString();
        }
        for (QQuickItem* t : texts) EXPECT_TRUE(drawnAsLetters(t)) << t->objectName().toStdString();
        // Draws once more before asking, so a load begun by the first frame has had another chance
        // to show.
        rig.grab();
        EXPECT_FALSE(bait.fetched()) << "the view fetched the <img> in a remote's name";
    }
}

}  // namespace
}  // namespace nivlet::test
