// The notch panel on a real X server: window roles, hover from real pointer motion, and
// clicks that fall through to the window below except on the hot rectangle.
#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "homes_display.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "support/fakes.h"
#include "support/x_recorder.h"
#include "ui/notch/notch_panel_window.h"

// Qt before Xlib: Xlib's macros (None, Status, Bool) break Qt's headers.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nivlet {
namespace {

using test::clickButton;
using test::movePointer;
using test::testConnection;
using test::waitUntil;

std::vector<std::string> atomList(Display* d, Window w, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, atoms[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(data);
    }
    return names;
}

bool has(const std::vector<std::string>& list, const std::string& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

// A view that counts the presses reaching it, over the whole panel.
constexpr char kCountingView[] = R"(import QtQuick
Item {
    width: 820; height: 320
    property int presses: 0
    MouseArea { anchors.fill: parent; onPressed: parent.presses += 1 }
})";

struct NotchPanelX11 : ::testing::Test {
    void SetUp() override {
        NIVLET_NEED_HOMES_DISPLAY();
        std::string why;
        below = test::XRecorder::open(test::homesDisplay(), &why);
        ASSERT_TRUE(below) << why;
        platform.screenList = {Screen{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt}};
        live = Live::create(platform, defaults, queue);
        engine = std::make_unique<QQmlEngine>();
        component = std::make_unique<QQmlComponent>(engine.get());
        component->setData(kCountingView, QUrl());
        auto window = std::make_unique<QtPanelWindow>(
            [this](NotchMetrics, QQuickItem*) {
                return qobject_cast<QQuickItem*>(component->create());
            },
            makeX11PanelSurface());
        panel = window.get();
        controller = std::make_unique<NotchController>(NotchController::Deps{
            live, platform, queue, std::move(window), makePointerProbe(wakes())});
        controller->setVisible(true);
        ASSERT_TRUE(waitUntil([&] { return panel->window().isExposed(); }));
    }
    virtual PointerWakes wakes() const { return PointerWakes::none; }
    int presses() { return panel->view()->property("presses").toInt(); }
    // One hover step once the server has the pointer where the test put it.
    void tick() { queue.advance(NotchController::kHoverInterval); }
    std::size_t pressesBelow() {
        below->pump();
        return below->only(test::XRecorder::Event::Kind::buttonPress).size();
    }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
    std::unique_ptr<test::XRecorder> below;
    std::unique_ptr<QQmlEngine> engine;  // made once the application exists
    std::unique_ptr<QQmlComponent> component;
    QtPanelWindow* panel = nullptr;
    std::unique_ptr<NotchController> controller;
};

TEST_F(NotchPanelX11, IsADockAboveEverythingOnEveryWorkspaceThatNeverTakesFocus) {
    Display* d = testConnection();
    const Window w = panel->window().winId();
    EXPECT_TRUE(has(atomList(d, w, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DOCK"));
    const auto state = atomList(d, w, "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                          "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(state, s)) << s;
    XWMHints* hints = XGetWMHints(d, w);
    ASSERT_NE(hints, nullptr);
    EXPECT_TRUE(hints->flags & InputHint);
    EXPECT_FALSE(hints->input);
    XFree(hints);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, w, &attributes));
    EXPECT_FALSE(attributes.override_redirect);
    EXPECT_EQ(attributes.x, 550);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 820);
    EXPECT_EQ(attributes.height, 320);
}

TEST_F(NotchPanelX11, ClicksFallThroughExceptOnTheHotRectangle) {
    // On the panel's window but off the 68 × 24 strip: the click reaches the window below.
    movePointer(1160, 100);
    tick();
    EXPECT_FALSE(live->hovered.get());
    clickButton();
    ASSERT_TRUE(below->waitForCount(test::XRecorder::Event::Kind::buttonPress, 1));
    EXPECT_EQ(presses(), 0);

    // On the strip: the panel expands and its first click acts.
    movePointer(960, 10);
    tick();
    EXPECT_TRUE(live->hovered.get());
    clickButton();
    EXPECT_TRUE(waitUntil([&] { return presses() == 1; }));
    EXPECT_EQ(pressesBelow(), 1u);

    // Leaving by the margin collapses it and clicks fall through again.
    movePointer(960, 600);
    tick();
    EXPECT_FALSE(live->hovered.get());
    movePointer(1160, 100);
    tick();
    clickButton();
    ASSERT_TRUE(below->waitForCount(test::XRecorder::Event::Kind::buttonPress, 2));
    EXPECT_EQ(presses(), 1);
}

TEST_F(NotchPanelX11, HeldButtonAndPinFromRealMotion) {
    movePointer(960, 5);
    tick();
    ASSERT_TRUE(live->hovered.get());
    test::pressButton(1, true);
    movePointer(960, 700);
    tick();
    EXPECT_TRUE(live->hovered.get());
    test::pressButton(1, false);
    tick();
    EXPECT_FALSE(live->hovered.get());

    live->pinned.set(true);
    movePointer(1200, 200);  // on the expanded panel, which pinning keeps open
    tick();
    EXPECT_TRUE(live->hovered.get());
    movePointer(1200, 236 + 10);  // past the margin below it
    tick();
    EXPECT_FALSE(live->hovered.get());
}

// The probe the application uses: the tracking rests while the pointer does, and XTest
// motion or a button, through the server's raw events, starts it again.
struct NotchPanelX11Resting : NotchPanelX11 {
    PointerWakes wakes() const override { return PointerWakes::rawEvents; }
    bool tickUntilResting() {
        for (int i = 0; i < 5 && controller->ticking(); ++i) tick();
        return !controller->ticking();
    }
};

TEST_F(NotchPanelX11Resting, RawMotionAndButtonsWakeTheRestingProbe) {
    movePointer(1500, 700);
    ASSERT_TRUE(tickUntilResting());
    // Nothing tells of a pointer that stays where it is.
    EXPECT_FALSE(waitUntil([&] { return controller->ticking(); }, 0.3));

    movePointer(960, 10);
    ASSERT_TRUE(waitUntil([&] { return controller->ticking(); }));
    tick();
    EXPECT_TRUE(live->hovered.get());
    ASSERT_TRUE(tickUntilResting());
    EXPECT_TRUE(live->hovered.get());

    // A press where it rests, then a drag off the panel with the button held.
    test::pressButton(1, true);
    ASSERT_TRUE(waitUntil([&] { return controller->ticking(); }));
    movePointer(960, 700);
    tick();
    EXPECT_TRUE(live->hovered.get());
    ASSERT_TRUE(tickUntilResting());
    test::pressButton(1, false);
    ASSERT_TRUE(waitUntil([&] { return controller->ticking(); }));
    tick();
    EXPECT_FALSE(live->hovered.get());
}

TEST_F(NotchPanelX11Resting, AWarpedPointerWakesItToo) {
    movePointer(1500, 700);
    ASSERT_TRUE(tickUntilResting());
    // A warp, as xdotool or another remote tool makes: no raw events at all.
    Display* d = testConnection();
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 960, 10);
    XSync(d, False);
    ASSERT_TRUE(waitUntil([&] { return controller->ticking(); }, 2));
    tick();
    EXPECT_TRUE(live->hovered.get());
}

}  // namespace
}  // namespace nivlet
