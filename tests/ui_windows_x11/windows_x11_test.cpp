// The guide and settings windows on a real X server: they open with focus, come to the
// front when shown again, close with Ctrl+W and are built afresh on the next show.
#include <gtest/gtest.h>

// Qt before Xlib: Xlib's macros break Qt's headers.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <sstream>

#include "ui/windows/guide_controller.h"
#include "ui/windows/settings_controller.h"
#include "ui_windows/window_fixture.h"
#include "update/fake_update_platform.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's Status macro would rename LoginItem::Status.
#undef Status

#include "support/qt/qt_wait.h"
#include "support/qt/xcb_server.h"

namespace nivlet::test {
namespace {

// Waits as test::waitUntil does, and lets a closed window's deferred deletion happen
// meanwhile.
bool waitDeleting(const std::function<bool()>& done, double seconds = 5) {
    // Polling without a running event loop leaves deleteLater deletions pending, so each round
    // sends them by hand before it asks |done|. Without this a closed window's objects would
    // linger and waits for their end would time out.
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return done();
        },
        seconds);
}

// Ctrl+|key| through XTest, to whichever window has the focus.
void pressCtrl(KeySym key) {
    Display* d = xcbServer().connection;
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(d, key);
    // Control goes down first and comes up last, so that it is held for both events of the key.
    // Left down, it would turn later plain presses into shortcuts.
    XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XTestFakeKeyEvent(d, control, False, CurrentTime);
    // Returns once the server has handled the events, not once the window has reacted, so callers
    // still have to wait for the effect.
    XSync(d, False);
}

// A key without modifiers, to whichever window has the focus.
void press(KeySym key) {
    Display* d = xcbServer().connection;
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
}

// Where |window| stands among the root's children: a higher index is nearer the front.
int stackIndex(QWindow* window) {
    Display* d = xcbServer().connection;
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    // Stays -1 when the window is not a direct child of the root, as under a window manager that
    // puts it in a frame. With three children and the window last, the result is 2.
    int index = -1;
    for (unsigned i = 0; i < count; ++i) {
        if (children[i] == static_cast<::Window>(window->winId()))
            index = static_cast<int>(i);
    }
    // Xlib allocates the list, and leaves it null when there are no children.
    if (children)
        XFree(children);
    return index;
}

// Builds both controllers on one LiveSetup with the same permissions and quit counter, so a test
// can open a window directly or through Live and change what both of them see.
struct WindowsOnX : ::testing::Test {
    void SetUp() override {
        // A skip here leaves the test body out but still runs TearDown, which then resets pointers
        // that are null.
        if (!xcbServer().connection)
            GTEST_SKIP() << "Xvfb cannot start here";
        setup = std::make_unique<LiveSetup>();
        GuideController::Deps genv{setup->queue, permissions};
        genv.downloadUrl = "https://nivlet.app/#download";
        // Does nothing, so a link followed in a test opens no browser.
        genv.openUrl = [](const std::string&, auto) {};
        genv.computerName = [] { return std::optional<std::string>("Den"); };
        genv.trayAvailable = [] { return false; };
        genv.quit = [this] { ++quits; };
        guide = GuideController::create(setup->live, genv);

        Updater::Deps p{setup->queue, setup->defaults, http, bundle, quiet};
        // Empty, so the updater cannot end the test process through it.
        p.terminate = [] {};
        updater = Updater::create(p, {.feedUrl = "https://nivlet.app/linux/latest.json"});
        SettingsController::Deps senv{setup->queue, permissions, login, quiet};
        senv.siteUrl = "https://nivlet.app";
        senv.quit = [this] { ++quits; };
        settings = SettingsController::create(setup->live, updater, senv);
    }
    void TearDown() override {
        // The controllers go before the updater and the Live they were created with. The deletions
        // they leave behind are then sent at once, so that no old window is around to take focus
        // or a place in the stack in the next test.
        settings.reset();
        guide.reset();
        updater.reset();
        setup.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shows the window through |show| and waits until it is exposed and has the focus.
    template <typename Controller>
    QQuickWindow* showAndFocus(Controller& controller) {
        controller.show();
        QQuickWindow* window = controller.window();
        if (!window)
            return nullptr;
        // Exposure and focus arrive from the server some time after show. Synthetic keys go to
        // whatever has the focus, so a test that pressed one earlier could miss the window. Null
        // means that the wait ran out.
        const bool focused = waitDeleting(
            [&] { return window->isExposed() && QGuiApplication::focusWindow() == window; });
        return focused ? window : nullptr;
    }

    // Reports itself as not registered and ignores both requests, so the tests leave the machine's
    // own login items alone.
    struct NoLogin final : LoginItem {
        LoginItem::Status status() override { return LoginItem::Status::notRegistered; }
        std::optional<std::string> registerItem() override { return std::nullopt; }
        std::optional<std::string> unregisterItem() override { return std::nullopt; }
    };

    std::unique_ptr<LiveSetup> setup;
    FakePermissions permissions;
    FakeHttp http;
    FakeBundleTools bundle;
    NoLogin login;
    std::ostringstream quiet;
    std::shared_ptr<Updater> updater;
    std::shared_ptr<GuideController> guide;
    std::shared_ptr<SettingsController> settings;
    int quits = 0;
};

TEST_F(WindowsOnX, ASecondShowBringsEachWindowToTheFrontWithTheFocus) {
    QQuickWindow* guideWindow = showAndFocus(*guide);
    ASSERT_NE(guideWindow, nullptr);
    QQuickWindow* settingsWindow = showAndFocus(*settings);
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_GT(stackIndex(settingsWindow), stackIndex(guideWindow));

    // Asking for the guide again (Live.onGuide, as the settings' "How to connect" does):
    // the same window, in front, with the focus.
    setup->live->onGuide();
    // The same pointer shows that the open window was raised, not replaced by a new one.
    EXPECT_EQ(guide->window(), guideWindow);
    // Focus and stacking are separate in X and may change at different moments, so each has its
    // own wait.
    EXPECT_TRUE(waitDeleting([&] { return QGuiApplication::focusWindow() == guideWindow; }));
    EXPECT_TRUE(waitDeleting([&] { return stackIndex(guideWindow) > stackIndex(settingsWindow); }));

    setup->live->onSettings();
    EXPECT_EQ(settings->window(), settingsWindow);
    EXPECT_TRUE(waitDeleting([&] { return QGuiApplication::focusWindow() == settingsWindow; }));
    EXPECT_TRUE(waitDeleting([&] { return stackIndex(settingsWindow) > stackIndex(guideWindow); }));
}

TEST_F(WindowsOnX, CtrlWClosesTheFocusedWindowAndTheNextShowBuildsItAfresh) {
    const struct {
        const char* name;
        std::function<QQuickWindow*()> show;
        std::function<QQuickWindow*()> window;
        std::function<QObject*()> model;
    } kWindows[] = {
        {"guide", [&] { return showAndFocus(*guide); }, [&] { return guide->window(); },
         [&] { return static_cast<QObject*>(guide->model()); }},
        {"settings", [&] { return showAndFocus(*settings); }, [&] { return settings->window(); },
         [&] { return static_cast<QObject*>(settings->model()); }},
    };
    for (const auto& w : kWindows) {
        SCOPED_TRACE(w.name);
        QQuickWindow* first = w.show();
        ASSERT_NE(first, nullptr);
        // A QPointer turns null when its object is destroyed, which tells deletion from hiding.
        // Comparing addresses would not do, as a new model may be given the old one's.
        QPointer<QObject> firstModel = w.model();
        pressCtrl(XK_w);
        ASSERT_TRUE(waitDeleting([&] { return w.window() == nullptr; }));
        // The window and its view state are gone, not hidden.
        EXPECT_TRUE(waitDeleting([&] { return firstModel.isNull(); }));

        // Changed between the two shows so that a model kept from the first would give the wrong
        // answer. The flag is not put back: the guide's round takes it from false to true, the
        // settings' round from true to false.
        permissions.input = !permissions.input;
        QQuickWindow* second = w.show();
        ASSERT_NE(second, nullptr);
        EXPECT_NE(w.model(), nullptr);
        // Read by property name because the table holds both models as plain QObjects.
        EXPECT_EQ(w.model()->property("trusted").toBool(), permissions.input);
        // Closed again so that the next round starts with no window holding the focus.
        pressCtrl(XK_w);
        ASSERT_TRUE(waitDeleting([&] { return w.window() == nullptr; }));
    }
}

TEST_F(WindowsOnX, EscapeClosesTheFocusedWindow) {
    const struct {
        const char* name;
        std::function<QQuickWindow*()> show;
        std::function<QQuickWindow*()> window;
    } kWindows[] = {
        {"guide", [&] { return showAndFocus(*guide); }, [&] { return guide->window(); }},
        {"settings", [&] { return showAndFocus(*settings); }, [&] { return settings->window(); }},
    };
    for (const auto& w : kWindows) {
        SCOPED_TRACE(w.name);
        ASSERT_NE(w.show(), nullptr);
        press(XK_Escape);
        EXPECT_TRUE(waitDeleting([&] { return w.window() == nullptr; }));
    }
    // Closing the windows, even the last one open, must not count as quitting.
    EXPECT_EQ(quits, 0);
}

TEST_F(WindowsOnX, TheMainMenusShortcutsWorkInTheWindows) {
    QQuickWindow* guideWindow = showAndFocus(*guide);
    ASSERT_NE(guideWindow, nullptr);
    pressCtrl(XK_comma);  // Settings…
    ASSERT_TRUE(waitDeleting([&] { return settings->window() != nullptr; }));
    // The focus has to arrive before the next key: sent too early, Ctrl+Q would land in the guide
    // and show nothing about the settings.
    EXPECT_TRUE(waitDeleting([&] { return QGuiApplication::focusWindow() == settings->window(); }));
    // Quitting only adds to the counter here, so both windows outlive it and the guide can be
    // tried next, for a total of 2.
    pressCtrl(XK_q);  // Quit, from the settings
    EXPECT_TRUE(waitDeleting([&] { return quits == 1; }));
    // The guide is still open behind the settings, so this only has to bring the focus back to it.
    setup->live->onGuide();
    ASSERT_TRUE(waitDeleting([&] { return QGuiApplication::focusWindow() == guideWindow; }));
    pressCtrl(XK_q);  // and from the guide
    EXPECT_TRUE(waitDeleting([&] { return quits == 2; }));
}

}  // namespace
}  // namespace nivlet::test
