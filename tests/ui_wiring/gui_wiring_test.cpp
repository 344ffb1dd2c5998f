// The wiring with the application's real controllers on a real X server (Xvfb, with
// trayer as the tray): Live on Qt's screens and a declared notch, the notch panel, the
// tray item, the updater on fake network and bundle tools, and the Qt main queue.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "app/gui/gui_makers.h"
#include "app/gui/wiring.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/notch/notch_controller.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/guide_model.h"
#include "update/fake_update_platform.h"

namespace nivlet {
namespace {

using State = Updater::State;
using Phase = Live::Phase;

// Offered by the update tests in encoded form, once as the release remembered in the defaults and
// once as the body of the fake HTTP answer.
const Release kNewer{"1.1", "https://site.example/nivlet-1.1.tar", std::nullopt};

// Runs the Qt loop until |done| holds, at most |seconds|.
bool spinUntil(const std::function<bool()>& done, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so one that already holds returns without running
    // any events, and one that comes true during the last pass still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // A pass handles pending events for at most 20 ms and returns sooner when none are left;
        // it does not sleep until the next one.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// This program's X server (two full-HD widths, so a second monitor fits), its own session
// bus, a tray, and the Qt application on them through xcb.
struct Desktop {
    // Members are destroyed in reverse order, so the tray's handle goes before the bus and the X
    // server that were started ahead of it.
    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<ChildProcess> tray;
    std::string display;
};

// Built once, on the first call, and shared by the tests of this program, because a process can
// have just one Qt application. What a test changes on the server, such as its monitors, is still
// there for the next test, so SetUp puts the monitors back.
Desktop& desktop() {
    static Desktop d = [] {
        Desktop made;
        std::string why;
        made.xvfb = test::Xvfb::start("3840x1080x24", 10, &why);
        // When the server does not start, the returned desktop has an empty display name and no Qt
        // application was made; SetUp tests that name and skips.
        if (!made.xvfb)
            return made;
        made.display = made.xvfb->display();
        made.bus = std::make_unique<PrivateBus>();
        // Qt picks its platform plugin and X server while the application object is constructed,
        // so these variables must be set before qtApp() runs. Set later, they would leave the
        // tests on the display of whoever started them.
        setenv("DBUS_SESSION_BUS_ADDRESS", made.bus->address().c_str(), 1);
        setenv("DISPLAY", made.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // The permission rows ask BlueZ; never the machine's.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nivlet-test-bus", 1);
        test::qtApp();
        made.tray = ChildProcess::start(
            {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "24", "--SetDockType", "false"},
            {{"DISPLAY", made.display}});
        return made;
    }();
    return d;
}

// Exactly these monitors (name, x, width), the first the primary; true once Qt sees them.
bool setMonitors(const std::vector<std::tuple<std::string, int, int>>& monitors) {
    // Callers may use just the names "left" and "right": those are the two deleted first, so a
    // monitor under another name would survive into later calls and upset the count below.
    const std::string& display = desktop().display;
    // The exit status is ignored, since deleting a monitor that was not defined fails harmlessly.
    test::runWithDisplay(display, {"/usr/bin/xrandr", "--delmonitor", "left"});
    test::runWithDisplay(display, {"/usr/bin/xrandr", "--delmonitor", "right"});
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& [name, x, width] = monitors[i];
        // The form xrandr expects is width/mm x height/mm + x + y, so {"right", 1920, 1512}
        // becomes 1512/500x1080/280+1920+0. The physical size is the same whatever the width.
        const std::string geometry =
            std::to_string(width) + "/500x1080/280+" + std::to_string(x) + "+0";
        // The first monitor takes the server's single output, and a further one is defined with no
        // output. The star put before the first name makes that monitor the primary.
        const std::string output = i == 0 ? "screen" : "none";
        if (test::runWithDisplay(display, {"/usr/bin/xrandr", "--setmonitor",
                                           (i == 0 ? "*" : "") + name, geometry, output}) != 0)
            return false;
    }
    // xrandr returning does not mean Qt has handled the change, so the loop runs until Qt's list
    // matches. Comparing the count first rules out a deleted monitor that Qt still lists; height
    // and y are not compared.
    return spinUntil([&] {
        const auto screens = QGuiApplication::screens();
        if (screens.size() != qsizetype(monitors.size()))
            return false;
        for (const auto& [name, x, width] : monitors) {
            bool found = false;
            for (QScreen* q : screens)
                found = found || (q->name().toStdString() == name && q->geometry().x() == x &&
                                  q->geometry().width() == width);
            if (!found)
                return false;
        }
        return true;
    });
}

// Calls |shown| whenever a window is shown.
struct ShowSpy : QObject {
    // A filter on the application object sees the events of the GUI thread's objects before they
    // are delivered, so the spy must exist before the window it is to catch is shown.
    explicit ShowSpy(std::function<void(QObject*)> f) : shown(std::move(f)) {
        qApp->installEventFilter(this);
    }
    ~ShowSpy() override { qApp->removeEventFilter(this); }
    // The callback runs before the window handles its own show event, which lets a test read the
    // state as it was at that moment. Returning false passes the event on unchanged.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<QQuickWindow*>(o))
            shown(o);
        return false;
    }
    std::function<void(QObject*)> shown;
};

// A controller without an item and an item that is hidden both count as no tray item.
bool trayHasItem(GuiMakers& makers) {
    const QSystemTrayIcon* item = makers.menuBarController()->item();
    return item && item->isVisible();
}

// Tests set up the defaults first and then call wire(), so the controllers start from those
// values. Quitting merely raises a counter, which lets a test go on after the application has
// asked to end.
struct GuiWiring : ::testing::Test {
    void SetUp() override {
        if (desktop().display.empty())
            GTEST_SKIP() << "Xvfb cannot start here";
        ASSERT_TRUE(desktop().tray);
        ASSERT_TRUE(spinUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            << "trayer did not take the tray";
        ASSERT_TRUE(setMonitors({{"left", 0, 1920}}));
    }

    // Start-up's second half as the application runs it, on |defaults|.
    void wire() {
        // The order follows the references: live uses the platform, the makers use the platform,
        // and the wiring uses live and the makers. The update traffic goes to the two fakes, so no
        // test reaches the network.
        platform = std::make_unique<QtLivePlatform>(defaults, [] { return true; });
        live = Live::create(*platform, defaults, main);
        makers = std::make_unique<GuiMakers>(GuiMakers::Deps{
            main, defaults, *platform, out, [this] { ++quits; }, nullptr, &http, &tools});
        wiring = std::make_unique<Wiring>(live, defaults, main, *makers);
    }
    void TearDown() override {
        // Teardown runs opposite to wire(). The platform is left in place until the next wire() or
        // the end of the fixture, by when live has been let go. Resetting empty pointers does
        // nothing, so a test may call this itself before gtest does.
        wiring.reset();
        makers.reset();
        live.reset();
    }

    Desktop& server = desktop();  // the Qt application, before anything of Qt's
    QtMainQueue main;
    MemoryDefaults defaults;
    FakeHttp http;
    FakeBundleTools tools;
    std::ostringstream out;
    int quits = 0;
    std::unique_ptr<QtLivePlatform> platform;
    std::shared_ptr<Live> live;
    std::unique_ptr<GuiMakers> makers;
    std::unique_ptr<Wiring> wiring;
};

// A chosen notch gives a panel only if the declared screen exists. The tray item is there whenever
// the panel is not on the first screen, which is why the last row expects both.
TEST_F(GuiWiring, TheHomesFollowTheNotchAndThePlacement) {
    using Monitors = std::vector<std::tuple<std::string, int, int>>;
    const Monitors one{{"left", 0, 1920}};
    const Monitors two{{"left", 0, 1920}, {"right", 1920, 1512}};
    const struct {
        const char* name;
        Monitors monitors;
        const char* notchScreen;  // the declaration; null: none
        const char* placement;
        bool panel;
        bool tray;
    } kCases[] = {
        {"no notch, notch chosen: the tray only", one, nullptr, "notch", false, true},
        {"no notch, menu bar chosen", one, nullptr, "menuBar", false, true},
        {"notch on the first screen", one, "left", "notch", true, false},
        {"notch on the first screen, menu bar chosen", one, "left", "menuBar", false, true},
        {"notch on a second screen: the panel there and the tray", two, "right", "notch", true,
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setMonitors(c.monitors));
        // Fresh defaults keep one row from inheriting another's notchScreen, which a row without a
        // declaration would not overwrite.
        defaults = MemoryDefaults();
        defaults.set(kGuideShownKey, true);
        defaults.set("placement", std::string(c.placement));
        if (c.notchScreen)
            defaults.set("notchScreen", std::string(c.notchScreen));
        wire();
        ASSERT_TRUE(makers->notchController());
        // The panel is settled by the time wire() returns, so it is read directly; the tray item
        // may need turns of the loop to appear.
        EXPECT_EQ(makers->notchController()->shown(), c.panel);
        EXPECT_TRUE(spinUntil([&] { return trayHasItem(*makers) == c.tray; }));
        if (c.panel) {
            const Rect on = makers->notchController()->screen().frame;
            // In both rows with a panel the notch is on the last monitor listed, so the expected x
            // is 0 for "left" alone and 1920 for "right".
            EXPECT_EQ(on.x, std::get<1>(c.monitors.back())) << "the panel is on the notch's screen";
        }
        TearDown();
    }
}

TEST_F(GuiWiring, ANotchScreenPluggedInLaterMovesNivletThere) {
    defaults.set(kGuideShownKey, true);
    // No monitor has this name yet, so the launch starts as if there were no notch and the
    // declaration waits for the screen to come.
    defaults.set("notchScreen", std::string("right"));
    wire();
    EXPECT_FALSE(makers->notchController()->shown());
    EXPECT_TRUE(spinUntil([&] { return trayHasItem(*makers); }));
    ASSERT_TRUE(setMonitors({{"left", 0, 1920}, {"right", 1920, 1512}}));
    EXPECT_TRUE(spinUntil([&] { return makers->notchController()->shown(); }));
    EXPECT_TRUE(trayHasItem(*makers)) << "the notch is not on the first screen";
    ASSERT_TRUE(setMonitors({{"left", 0, 1920}}));
    EXPECT_TRUE(spinUntil([&] { return !makers->notchController()->shown(); }));
    EXPECT_TRUE(trayHasItem(*makers));
}

TEST_F(GuiWiring, ChoosingThePlacementMovesThePanel) {
    defaults.set(kGuideShownKey, true);
    defaults.set("notchScreen", std::string("primary"));
    wire();
    ASSERT_TRUE(makers->notchController()->shown());
    // No events are run between setting the placement and the checks, so the panel has to hide,
    // and below to return, within the call to set().
    live->placement.set(Live::Placement::menuBar);
    EXPECT_FALSE(makers->notchController()->shown());
    EXPECT_TRUE(live->inMenuBar());
    live->placement.set(Live::Placement::notch);
    EXPECT_TRUE(makers->notchController()->shown());
}

TEST_F(GuiWiring, UpdateReadyAlreadyHoldsARememberedReleaseAfterStartUp) {
    defaults.set(kGuideShownKey, true);
    const std::string json = kNewer.encode();
    defaults.set(kUpdateFoundKey, Bytes(json.begin(), json.end()));
    wire();
    // Neither a check nor a turn of the loop comes before this, so the state can come only from
    // the bytes stored in the defaults.
    EXPECT_EQ(wiring->updater()->state(), State::available(kNewer));
    EXPECT_TRUE(live->updateReady());
}

TEST_F(GuiWiring, AReadyUpdateInstallsOnALaterTurnAfterTheRemoteLeaves) {
    defaults.set(kGuideShownKey, true);
    wire();
    auto& updater = *wiring->updater();
    // The phase must be live before the check starts; otherwise the finished download would have
    // nothing holding back its install.
    live->phase.set(Phase::live);
    updater.check();
    ASSERT_EQ(http.gets.size(), 1u);
    http.answer(HttpResponse{200, kNewer.encode()});
    ASSERT_TRUE(spinUntil([&] { return http.downloads.size() == 1; }));
    http.answerDownload(HttpDownload{200, "/cache/nivlet/dl"});
    ASSERT_TRUE(spinUntil([&] { return updater.state() == State::ready(kNewer); }));
    // Everything queued so far has run once a task posted now has.
    bool drained = false;
    main.post([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    EXPECT_EQ(quits, 0) << "not while the remote is live";

    live->phase.set(Phase::waiting);
    // Leaving the live phase only queues the install. Were it run inside set(), quits would
    // already be 1 here.
    EXPECT_EQ(quits, 0) << "only on a later turn of the loop";
    ASSERT_TRUE(spinUntil([&] { return quits == 1; }));
    EXPECT_NE(out.str().find("Update: installing 1.1"), std::string::npos) << out.str();
}

TEST_F(GuiWiring, TheFirstLaunchMarksTheGuideShownThenOpensItOnce) {
    int shows = 0;
    // An empty value means no window was shown, which differs from one shown while the mark was
    // still missing.
    std::optional<bool> markedWhenShown;
    // Installed before wire(), because the guide's window already exists when that returns.
    ShowSpy spy([&](QObject*) {
        ++shows;
        markedWhenShown = defaults.boolValue(kGuideShownKey);
    });
    wire();
    QQuickWindow* guide = makers->guideController()->window();
    ASSERT_TRUE(guide);
    EXPECT_TRUE(spinUntil([&] { return guide->isExposed(); }));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(markedWhenShown, true);
    EXPECT_EQ(defaults.boolValue(kGuideShownKey), true);
}

TEST_F(GuiWiring, ALaterLaunchKeepsTheGuideClosedUntilAReopen) {
    defaults.set(kGuideShownKey, true);
    wire();
    bool drained = false;
    // An opening queued during start-up would run before this task, so a window that is still null
    // afterwards means none was asked for.
    main.post([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    EXPECT_EQ(makers->guideController()->window(), nullptr);

    // A second launch of the program, as the instance socket delivers it.
    ASSERT_TRUE(makers->reopenRequest());
    // The first pair of parentheses fetches the stored callback and the second calls it. The
    // window exists as soon as the call returns, while its exposure needs the X server and the
    // loop.
    makers->reopenRequest()();
    QQuickWindow* guide = makers->guideController()->window();
    ASSERT_TRUE(guide);
    EXPECT_TRUE(spinUntil([&] { return guide->isExposed(); }));
    // Another one brings the same window forward; there is still only one guide.
    makers->reopenRequest()();
    EXPECT_EQ(makers->guideController()->window(), guide);
    EXPECT_TRUE(guide->isVisible());
}

TEST_F(GuiWiring, TheTraysQuitIsTheApplicationsQuit) {
    defaults.set(kGuideShownKey, true);
    wire();
    QAction* quit = nullptr;
    // The action is found by its visible text, so renaming the menu entry makes the assertion
    // below fail.
    for (QAction* a : makers->menuBarController()->menu().actions())
        if (a->text() == QStringLiteral("Quit Nivlet"))
            quit = a;
    ASSERT_TRUE(quit);
    quit->trigger();
    EXPECT_TRUE(spinUntil([&] { return quits == 1; }));
}

TEST_F(GuiWiring, TheTraysMenuIsTheMainMenu) {
    defaults.set(kGuideShownKey, true);
    wire();
    QStringList texts;
    for (QAction* a : makers->menuBarController()->menu().actions())
        if (!a->isSeparator())
            texts << a->text();
    // Order counts as well as wording, while separators were left out above and may move freely.
    // The dots are the single ellipsis character, not three full stops.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Setup Guide…"), QStringLiteral("Settings…"),
                                  QStringLiteral("Check for Updates…"), QStringLiteral("Pause"),
                                  QStringLiteral("Quit Nivlet")}));
}

}  // namespace
}  // namespace nivlet
