// The tray item over StatusNotifierItem, with a watcher and a panel's host on the
// program's private session bus, as on KDE or GNOME with the AppIndicator extension.
#include <gtest/gtest.h>

#include <future>

#include "base/manual_queue.h"
#include "homes_display.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "support/fakes.h"
#include "support/status_notifier_watcher.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/notch/notch_panel_window.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSystemTrayIcon>

namespace nivlet {
namespace {

using test::waitUntil;

template <class T>
std::optional<T> await(std::future<T> f) {
    if (!waitUntil(
            [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        return std::nullopt;
    return f.get();
}

TEST(TrayOverStatusNotifier, ItemRegistersFollowsThePhaseAndActivateToggles) {
    NIVLET_NEED_HOMES_DISPLAY();
    // The toolkit picks StatusNotifierItem or XEmbed once per process, at its first look.
    if (!test::claimTrayProtocol(test::TrayProtocol::statusNotifier))
        GTEST_SKIP() << "the toolkit chose its tray protocol earlier in this process; "
                        "ctest runs each test in a process of its own";
    auto watcher = std::make_unique<StatusNotifierWatcher>();
    watcher->registerHost();

    ManualQueue queue{0};
    FakeLivePlatform platform;
    platform.screenList = {Screen{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt}};
    MemoryDefaults defaults;
    auto live = Live::create(platform, defaults, queue);
    QQmlEngine engine;
    QQmlComponent dashboard(&engine);
    dashboard.setData("import QtQuick\nRectangle { width: 600; height: 248; color: 'black' }",
                      QUrl());
    NotchController notch(NotchController::Deps{
        live, platform, queue, std::make_unique<QtPanelWindow>(nullptr, makeX11PanelSurface()),
        makePointerProbe()});
    MenuBarController menubar(MenuBarController::Deps{
        live,
        queue,
        [&](QQuickItem*) { return qobject_cast<QQuickItem*>(dashboard.create()); },
        &notch,
        {},
        makeX11TrayDesktop()});
    ASSERT_TRUE(menubar.trayAvailable());

    menubar.setVisible(true);
    ASSERT_NE(menubar.item(), nullptr);
    EXPECT_FALSE(notch.shown());
    ASSERT_TRUE(waitUntil([&] { return watcher->items().size() == 1; }));
    const std::string item = watcher->items().front();

    EXPECT_EQ(await(watcher->toolTipTitle(item)), "Nivlet · Waiting");
    EXPECT_EQ(await(watcher->iconName(item)), "app.nivlet.Nivlet-waiting-symbolic");
    // The theme's icon is named for the phase, so the panel can recolour it; it follows
    // every change of phase.
    const struct {
        Live::Phase phase;
        const char* title;
        const char* icon;
    } kPhases[] = {
        {Live::Phase::paused, "Nivlet · Paused", "app.nivlet.Nivlet-paused-symbolic"},
        {Live::Phase::idle, "Nivlet · Waiting", "app.nivlet.Nivlet-idle-symbolic"},
        {Live::Phase::waiting, "Nivlet · Waiting", "app.nivlet.Nivlet-waiting-symbolic"},
        {Live::Phase::live, "Nivlet · Active", "app.nivlet.Nivlet-live-symbolic"},
    };
    for (const auto& p : kPhases) {
        SCOPED_TRACE(p.icon);
        live->phase.set(p.phase);
        EXPECT_EQ(await(watcher->toolTipTitle(item)), p.title);
        EXPECT_EQ(await(watcher->iconName(item)), p.icon);
    }
    const auto widths = await(watcher->iconWidths(item)).value_or(std::vector<int>{});
    EXPECT_NE(std::find(widths.begin(), widths.end(), 22), widths.end());
    EXPECT_NE(std::find(widths.begin(), widths.end(), 44), widths.end());

    // A click on the panel's icon: Activate, once to open, once more to close.
    watcher->activate(item, 1800, 10);
    ASSERT_TRUE(waitUntil([&] { return menubar.popover().isExposed(); }));
    const QRect frame = menubar.popover().geometry();
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame));
    watcher->activate(item, 1800, 10);
    EXPECT_TRUE(waitUntil([&] { return !menubar.popover().isOpen(); }));

    // Removed with setVisible(false): its bus name goes and the watcher forgets it.
    menubar.setVisible(false);
    EXPECT_EQ(menubar.item(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return watcher->items().empty(); }));

    // The watcher goes away (the panel is gone): the top-centre panel stands in.
    menubar.setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return watcher->items().size() == 1; }));
    watcher.reset();
    EXPECT_TRUE(waitUntil([&] { return menubar.item() == nullptr; }));
    EXPECT_TRUE(notch.shown());
}

}  // namespace
}  // namespace nivlet
