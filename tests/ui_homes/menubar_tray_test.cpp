// The tray home on a real X server: an XEmbed tray (trayer), no tray at all (the panel
// stands in), and a tray that comes and goes.
#include <gtest/gtest.h>

#include "base/manual_queue.h"
#include "homes_display.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "support/child_process.h"
#include "support/fakes.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/menubar/tray_watch.h"
#include "ui/notch/notch_panel_window.h"

// Qt before Xlib: Xlib's macros (None, Status, Bool) break Qt's headers.
#include <QApplication>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace nivlet {
namespace {

using test::testConnection;
using test::waitUntil;

// Windows that carry _XEMBED_INFO inside another application's window: tray icons. (Qt
// marks all its top-level windows so; only a docked icon sits deeper than the root.)
int embeddedIcons(Display* d, Window w, int depth = 0) {
    int n = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_XEMBED_INFO", False), 0, 2, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
        XFree(data);
        if (type != None && depth >= 2)
            ++n;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int nChildren = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &nChildren)) {
        for (unsigned i = 0; i < nChildren; ++i) n += embeddedIcons(d, children[i], depth + 1);
        if (children)
            XFree(children);
    }
    return n;
}

int trayIcons() {
    return embeddedIcons(testConnection(), DefaultRootWindow(testConnection()));
}

bool trayOwned() {
    Display* d = testConnection();
    return XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != None;
}

std::unique_ptr<ChildProcess> startTrayer() {
    auto trayer =
        ChildProcess::start({"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "24", "--SetDockType", "false"},
                            {{"DISPLAY", test::homesDisplay()}});
    if (trayer && !waitUntil(trayOwned, 10))
        return nullptr;
    return trayer;
}

constexpr char kDashboard[] = R"(import QtQuick
Rectangle { width: 600; height: 248; color: "black" })";

struct TrayHome : ::testing::Test {
    void SetUp() override {
        NIVLET_NEED_HOMES_DISPLAY();
        platform.screenList = {Screen{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt}};
        live = Live::create(platform, defaults, queue);
        engine = std::make_unique<QQmlEngine>();
        dashboard = std::make_unique<QQmlComponent>(engine.get());
        dashboard->setData(kDashboard, QUrl());
        auto window = std::make_unique<QtPanelWindow>(nullptr, makeX11PanelSurface());
        panel = window.get();
        notch = std::make_unique<NotchController>(
            NotchController::Deps{live, platform, queue, std::move(window), makePointerProbe()});
    }
    void makeController() {
        xembed = test::claimTrayProtocol(test::TrayProtocol::xembed);
        menubar = std::make_unique<MenuBarController>(MenuBarController::Deps{
            live, queue,
            [this](QQuickItem*) { return qobject_cast<QQuickItem*>(dashboard->create()); },
            notch.get(), [this] { ++quits; }, makeX11TrayDesktop()});
    }
    // Tray polls, with the toolkit's events handled in between.
    void poll(int times = 2) {
        for (int i = 0; i < times; ++i) {
            waitUntil([] { return false; }, 0.05);
            queue.advance(TrayWatch::kPollInterval);
        }
    }
    void clickAt(int x, int y) {
        test::movePointer(x, y);
        test::clickButton();
    }
    // A click as a hand gives it: the pointer arrives on the icon, then presses. (A press
    // sent in the same instant as the motion into trayer's socket gets lost.)
    void clickIcon() {
        struct EnterSpy : QObject {
            bool entered = false;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Enter &&
                    o->objectName() == QLatin1String("QSystemTrayIconSys"))
                    entered = true;
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        const QPoint at = iconCentre();
        test::movePointer(at.x(), at.y());
        waitUntil([&] { return spy.entered; });
        qApp->removeEventFilter(&spy);
        test::clickButton();
    }
    QPoint iconCentre() {
        const Rect r = menubar->iconGeometry().value_or(Rect{});
        return {int(r.midX()), int(r.midY())};
    }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQmlComponent> dashboard;
    QtPanelWindow* panel = nullptr;
    std::unique_ptr<NotchController> notch;
    std::unique_ptr<MenuBarController> menubar;
    int quits = 0;
    bool xembed = false;
};

#define NIVLET_NEED_XEMBED() \
    if (!xembed)             \
    GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process"

TEST_F(TrayHome, XEmbedTrayShowsTheIconAndTheClicksToggleThePopover) {
    auto trayer = startTrayer();
    ASSERT_TRUE(trayer) << "trayer did not take the tray";
    makeController();
    NIVLET_NEED_XEMBED();
    ASSERT_TRUE(menubar->trayAvailable());
    EXPECT_EQ(menubar->item(), nullptr);
    menubar->setVisible(true);
    ASSERT_NE(menubar->item(), nullptr);
    EXPECT_FALSE(notch->shown());
    const bool docked = waitUntil([&] { return trayIcons() == 1 && menubar->iconGeometry(); });
    ASSERT_TRUE(docked) << trayIcons() << " icons, geometry " << menubar->item()->geometry().width()
                        << "x" << menubar->item()->geometry().height();
    // The icon shows the phase it was made in at once.
    EXPECT_EQ(menubar->shownPhase(), Live::Phase::waiting);
    EXPECT_EQ(menubar->item()->toolTip(), QStringLiteral("Nivlet · Waiting"));
    live->phase.set(Live::Phase::paused);
    EXPECT_EQ(menubar->item()->toolTip(), QStringLiteral("Nivlet · Paused"));

    const QPoint icon = iconCentre();
    clickIcon();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    const QRect frame = menubar->popover().geometry();
    EXPECT_EQ(frame.size(), QSize(600, 248));
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame));
    // Under the icon, in trayer's 24-point strip at the top right; the popover's right edge
    // stays on the screen, 8 points clear of its edge.
    const Rect at = menubar->iconGeometry().value_or(Rect{});
    EXPECT_GE(at.x, 1880);
    EXPECT_LE(at.maxY(), 24);
    EXPECT_EQ(frame, QRect(1312, int(at.maxY()) + 4, 600, 248));
    clickAt(icon.x(), icon.y());  // a second click on the icon closes it
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));

    // Escape and a click elsewhere close it too.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    XTestFakeKeyEvent(testConnection(), XKeysymToKeycode(testConnection(), XK_Escape), True, 0);
    XTestFakeKeyEvent(testConnection(), XKeysymToKeycode(testConnection(), XK_Escape), False, 0);
    XSync(testConnection(), False);
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    clickAt(300, 900);
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
    // So does a window of ours coming forward, as the settings do from the gear: it would
    // open under the popover.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    {
        QWindow settings;
        settings.setGeometry(600, 300, 400, 300);
        settings.show();
        settings.requestActivate();
        EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &settings; }));
    }

    // Removing the item while the popover is open closes it first.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    menubar->setVisible(false);
    EXPECT_EQ(menubar->item(), nullptr);
    EXPECT_FALSE(menubar->popover().isOpen());
    EXPECT_TRUE(waitUntil([&] { return trayIcons() == 0; }));
    // Without the item the phase is no longer watched.
    live->phase.set(Live::Phase::live);
    EXPECT_EQ(menubar->shownPhase(), std::nullopt);
}

TEST_F(TrayHome, WithoutATrayThePanelStandsInUntilOneAppears) {
    if (!test::claimTrayProtocol(test::TrayProtocol::xembed))
        GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process";
    ASSERT_FALSE(trayOwned());
    // A tray of an earlier test in this process may still be gone only on the server.
    ASSERT_TRUE(waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    makeController();
    NIVLET_NEED_XEMBED();
    EXPECT_FALSE(menubar->trayAvailable());
    menubar->setVisible(true);
    EXPECT_EQ(menubar->item(), nullptr);
    ASSERT_TRUE(notch->shown());
    EXPECT_TRUE(waitUntil([&] { return panel->window().isExposed(); }));
    EXPECT_EQ(panel->frame(), (Rect{550, 0, 820, 320}));
    EXPECT_EQ(notch->metrics(), (NotchMetrics{0, 24}));
    // A placement change without a notch hides the notch home, not the stand-in.
    notch->setVisible(false);
    EXPECT_TRUE(notch->shown());

    auto trayer = startTrayer();
    ASSERT_TRUE(trayer);
    poll();
    ASSERT_NE(menubar->item(), nullptr);
    EXPECT_FALSE(notch->shown());
    EXPECT_TRUE(waitUntil([&] { return trayIcons() == 1; }));

    trayer.reset();  // the tray goes away
    ASSERT_TRUE(waitUntil([] { return !trayOwned(); }));
    poll();
    EXPECT_EQ(menubar->item(), nullptr);
    EXPECT_TRUE(notch->shown());

    menubar->setVisible(false);
    EXPECT_FALSE(notch->shown());
}

TEST_F(TrayHome, MenuHasWhatATrayAppOffers) {
    makeController();
    int guides = 0, settings = 0;
    live->onGuide = [&] { ++guides; };
    live->onSettings = [&] { ++settings; };
    QStringList texts;
    for (QAction* a : menubar->menu().actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Setup Guide…", "Settings…", "Pause", "Quit Nivlet"}));
    const auto actions = menubar->menu().actions();
    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(settings, 1);
    actions[2]->trigger();
    EXPECT_TRUE(live->pausedHere.get());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Resume"));
    actions[2]->trigger();
    EXPECT_FALSE(live->pausedHere.get());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Pause"));
    actions.back()->trigger();
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace nivlet
