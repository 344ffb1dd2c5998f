// The tray item over StatusNotifierItem, with a watcher and a panel's host on the
// program's private session bus, as on KDE or GNOME with the AppIndicator extension.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "base/manual_queue.h"
#include "homes_display.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "support/fakes.h"
#include "support/status_notifier_watcher.h"
#include "support/temp_folder.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/menubar/status_notifier_theme.h"
#include "ui/menubar/tray_mark.h"
#include "ui/notch/notch_panel_window.h"

#include <QIcon>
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

int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
    return n;
}

TEST(TrayIconThemePath, IsTheIconsFolderOfAnInstallABundleOrABuildThatHoldsTheTrayIcons) {
    namespace fs = std::filesystem;
    const std::string icon = "hicolor/scalable/apps/app.nivlet.Nivlet-waiting-symbolic.svg";
    const struct {
        const char* name;
        const char* program;   // the program's folder
        const char* icons;     // where the icons folder is, "" for none
        const char* iconFile;  // the file inside it
        const char* expected;  // "" for none
    } kCases[] = {
        {"install or bundle", "Nivlet/bin", "Nivlet/share/icons", icon.c_str(),
         "Nivlet/share/icons"},
        {"build tree", "build", "build/share/icons", icon.c_str(), "build/share/icons"},
        {"icons of others only", "usr/bin", "usr/share/icons", "hicolor/scalable/apps/other.svg",
         ""},
        {"no icons", "opt/bin", "", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        fs::create_directories(tmp.path() / c.program);
        if (*c.icons) {
            const fs::path file = tmp.path() / c.icons / c.iconFile;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "<svg/>";
        }
        const QString found =
            trayIconThemePath(QString::fromStdString((tmp.path() / c.program).string()));
        EXPECT_EQ(found.toStdString(),
                  *c.expected ? (tmp.path() / c.expected).string() : std::string());
    }
}

TEST(TrayOverStatusNotifier, ItemRegistersFollowsThePhaseAndActivateToggles) {
    NIVLET_NEED_HOMES_DISPLAY();
    // The toolkit picks StatusNotifierItem or XEmbed once per process, at its first look.
    if (!test::claimTrayProtocol(test::TrayProtocol::statusNotifier))
        GTEST_SKIP() << "the toolkit chose its tray protocol earlier in this process; "
                        "ctest runs each test in a process of its own";
    auto watcher = std::make_unique<StatusNotifierWatcher>();
    watcher->registerHost();
    // The build tree, which no panel's own search path holds.
    const QString themePath = trayIconThemePath(QStringLiteral(NIVLET_BINARY_DIR));
    ASSERT_EQ(themePath.toStdString(), NIVLET_BINARY_DIR "/share/icons");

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
        makeX11TrayDesktop(),
        themePath});
    ASSERT_TRUE(menubar.trayAvailable());

    menubar.setVisible(true);
    ASSERT_NE(menubar.item(), nullptr);
    EXPECT_FALSE(notch.shown());
    ASSERT_TRUE(waitUntil([&] { return watcher->items().size() == 1; }));
    const std::string item = watcher->items().front();

    EXPECT_EQ(await(watcher->toolTipTitle(item)), "Nivlet · Waiting");
    EXPECT_EQ(await(watcher->iconName(item)), "app.nivlet.Nivlet-waiting-symbolic");
    // Where the panel finds the icons, by Get and by GetAll (what panels read first), with
    // every other property as it was: the pixmaps and the tooltip keep their types.
    EXPECT_EQ(await(watcher->textProperty(item, "IconThemePath")), themePath.toStdString());
    const auto all =
        await(watcher->allProperties(item)).value_or(std::map<std::string, std::string>{});
    const std::map<std::string, std::string> kExpected = {
        {"AttentionIconName", ""},
        {"AttentionIconPixmap", "<a(iiay)>"},
        {"AttentionMovieName", ""},
        {"Category", "ApplicationStatus"},
        {"IconName", "app.nivlet.Nivlet-waiting-symbolic"},
        {"IconPixmap", "<a(iiay)>"},
        {"IconThemePath", themePath.toStdString()},
        {"Id", QCoreApplication::applicationName().toStdString()},
        {"ItemIsMenu", "<b>"},
        {"Menu", "<o>"},
        {"OverlayIconName", ""},
        {"OverlayIconPixmap", "<a(iiay)>"},
        {"Status", "Active"},
        {"Title", QCoreApplication::applicationName().toStdString()},
        {"ToolTip", "<(sa(iiay)ss)>"},
    };
    EXPECT_EQ(all, kExpected);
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
        // A panel looks the name up in its theme with the item's path added, as Qt's icon
        // loader does for a KDE panel; without the path the name finds nothing here.
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QStringList ownPaths = QIcon::themeSearchPaths();
        EXPECT_TRUE(QIcon::fromTheme(QString::fromLatin1(p.icon)).isNull());
        QIcon::setThemeSearchPaths(ownPaths + QStringList{themePath});
        const QImage found = QIcon::fromTheme(QString::fromLatin1(p.icon)).pixmap(22).toImage();
        QIcon::setThemeSearchPaths(ownPaths);
        ASSERT_EQ(found.width(), 22);
        EXPECT_GT(opaquePixels(found), 22) << "the mark, drawn";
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
