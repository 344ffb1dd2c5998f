#include "shots/windows_shots.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQuickItem>
#include <QQuickWindow>
#include <sstream>

#include "platform/linux/relative_time.h"
#include "shots/shot_canvas.h"
#include "shots/shot_stage.h"
#include "shots/text_fit.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/settings_controller.h"
#include "update/bundle_tools.h"
#include "update/http_client.h"
#include "update/updater.h"

namespace nivlet {

namespace {

// 16:00 on 18 December 2026. The updater and the settings window both get this as their wall
// clock, so "two hours ago" reads the same on every run.
const Date kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours(16);

// A screen without a notch: the two optional rectangles beside the notch are left out.
Screen plain() {
    return Screen{1, Rect{0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt};
}
// The rectangles are the strips left and right of the notch. They cover 0 to 660 and 852 to 1512,
// which leaves a notch 192 wide and 32 high in the middle of the top edge.
Screen notched() {
    return Screen{1, Rect{0, 0, 1512, 982}, 32, Rect{0, 0, 660, 32}, Rect{852, 0, 660, 32}};
}

// Permission answers read from plain fields, which a shot fills in before it creates its
// controller.
struct ShotPermissions final : PermissionSource {
    bool canPostInput() override { return input; }
    bool bluetoothReady() override { return bluetooth; }
    BluetoothState bluetoothState() override {
        // Ready follows from the bluetooth flag alone, so the two Bluetooth answers agree as long
        // as notReady is not itself set to ready.
        return bluetooth ? BluetoothState::ready : notReady;
    }
    bool input = false;
    bool bluetooth = false;
    BluetoothState notReady = BluetoothState::off;
};

// Registering and unregistering leave the flag alone, so the status stays as the shot set it.
struct ShotLoginItem final : LoginItem {
    Status status() override { return on ? Status::enabled : Status::notRegistered; }
    std::optional<std::string> registerItem() override { return std::nullopt; }
    std::optional<std::string> unregisterItem() override { return std::nullopt; }
    bool on = false;
};

// The network never answers in a shot.
struct SilentHttp final : HttpClient {
    // The callback is dropped without being called, so a request gets neither a response nor a
    // failure, and nothing from the network can replace the updater state a shot has set.
    void get(HttpRequest, std::function<void(std::optional<HttpResponse>)>) override {}
    void download(HttpRequest, std::filesystem::path,
                  std::function<void(std::optional<HttpDownload>)>) override {}
};

// An installed copy that exists only as answers: the file operations touch no disk and return
// false or nothing. What varies between shots is whether the copy can be updated in place.
struct ShotBundle final : BundleTools {
    std::string currentVersion() const override { return "1.3.0"; }
    InPlace inPlace() const override { return where; }
    std::filesystem::path stagingDirectory() const override { return "/nonexistent/nivlet-shots"; }
    void removeStaging() override {}
    void recreateStaging() override {}
    bool moveFile(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
    bool attach(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
    void detach(const std::filesystem::path&) override {}
    std::optional<std::filesystem::path> firstBundle(const std::filesystem::path&) override {
        return std::nullopt;
    }
    bool copyBundle(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
    std::optional<std::string> bundleVersion(const std::filesystem::path&) override {
        return std::nullopt;
    }
    bool isSignedLikeThisCopy(const std::filesystem::path&) override { return false; }
    bool launchSwap(const std::filesystem::path&) override { return false; }
    InPlace where = InPlace::yes;
};

// The one paired device the guide shots use. Its family is not set here; fields left out keep
// their defaults.
DeviceInfo phone() {
    DeviceInfo info;
    info.model = "iPhone16,1";
    info.os = "iOS 18.1";
    info.name = "Ana's iPhone";
    info.battery = 76;
    return info;
}

// Queue tasks can post Qt events and Qt events can queue tasks, so one pass over both may leave
// work behind; three rounds let such chains run out. A longer chain would need more rounds.
void settle(ShotStage& stage) {
    for (int i = 0; i < 3; ++i) {
        stage.queue().runUntilIdle();
        // Deferred deletes are sent explicitly because processEvents does not deliver them when no
        // event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The desktop the windows open on: its palette, and what its panels leave of the screen
// (empty: the whole offscreen screen).
struct Desktop {
    // Chooses between darkDesktop() and the default palette.
    bool dark = false;
    QRectF area;
    BluetoothState bluetooth = BluetoothState::off;  // why it is not ready, where it is not
    // Compared with the objectName of the items in the window; null presses nothing.
    const char* press = nullptr;  // a button or link to press once shown (a help sheet's)
    bool noBrowser = false;       // links find no browser to open them
};

// Sets six roles, each for the active, inactive and disabled groups alike, so the picture does not
// depend on whether the offscreen window has focus. Other roles stay as the default palette has
// them.
QPalette darkDesktop() {
    QPalette p;
    const QColor window(0x2b, 0x2d, 0x31), text(0xee, 0xef, 0xf1);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1f, 0x20, 0x23));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x36, 0x38, 0x3d));
    p.setColor(QPalette::ButtonText, text);
    return p;
}

// Shows the window as the desktop would have it and grabs it, then puts the palette back.
QImage onDesktop(ShotStage& stage, const Desktop& desktop, const std::function<void()>& show,
                 const std::function<QQuickWindow*()>& window) {
    // The palette goes in before show(), so the window is already drawn in these colors when it
    // first appears.
    QGuiApplication::setPalette(desktop.dark ? darkDesktop() : QPalette());
    show();
    // Asked for after show(). If there is still no window, the steps below are skipped, the
    // palette is put back and a null image is returned, which writeShots counts as a failure.
    QQuickWindow* w = window();
    // Set before settling, so that the layout that follows from the area is finished when the
    // picture is taken.
    if (w && !desktop.area.isEmpty())
        w->setProperty("area", desktop.area);
    settle(stage);
    if (w && desktop.press) {
        // Items inside components are children by item, not by object.
        QList<QQuickItem*> stack{w->contentItem()};
        // Searches depth first, taking the last child first, and stops at the first item with the
        // name. If none has it, the window is grabbed unpressed.
        while (!stack.isEmpty()) {
            QQuickItem* item = stack.takeLast();
            if (item->objectName() == QLatin1String(desktop.press)) {
                // Emits the item's own signal by name, so no mouse position is needed: an item
                // with a clicked() signal counts as a button, any other as a link with activated.
                const bool button = item->metaObject()->indexOfSignal("clicked()") >= 0;
                QMetaObject::invokeMethod(item, button ? "clicked" : "activated");
                break;
            }
            stack.append(item->childItems());
        }
        // What the press opened needs its own rounds before it can be grabbed.
        settle(stage);
    }
    if (w)
        aboutToGrab(*w);
    QImage image = w ? grabbed(*w) : QImage();
    // Without this, dark colors would carry over into whatever the application draws next.
    QGuiApplication::setPalette(QPalette());
    return image;
}

// The strings are literals, so a copy of the case held by a render function stays valid after the
// table is gone.
struct GuideCase {
    const char* name;
    const char* caption;
    // Filled by position in the table: false, false, false, true, true means no input, no
    // Bluetooth, no phone, a notch and a tray.
    bool input, bluetooth, remote, notch, tray;
    Desktop desktop = {};
    bool waylandNative = false;  // Qt straight on a compositor: no panel, the dashboard a window
};

// The stage and the permissions are declared before the guide that uses them, so they are
// destroyed after this function lets go of it.
QImage guideShot(const GuideCase& c) {
    ShotStage stage;
    stage.platform().setScreens({c.notch ? notched() : plain()});
    // setScreens tells its watchers through the queue, which has not run yet, so Live is told
    // directly and knows the screens before the guide is created.
    stage.live().screenParametersChanged();
    if (c.remote)
        stage.live().devices.set({phone()});
    ShotPermissions permissions;
    permissions.input = c.input;
    permissions.bluetooth = c.bluetooth;
    // Has an effect only while bluetooth is false.
    permissions.notReady = c.desktop.bluetooth;
    GuideController::Deps env{stage.queue(), permissions};
    env.downloadUrl = "https://nivlet.app/#download";
    // Failure is reported at once, within the call; success is silent. The case with noBrowser
    // uses this to bring up the address to copy.
    env.openUrl = [noBrowser = c.desktop.noBrowser](const std::string&,
                                                    std::function<void()> failed) {
        if (noBrowser)
            failed();
    };
    env.openBluetoothSettings = [] {};
    env.bluetoothToolInstalled = [] { return false; };
    // A fixed name, so that the picture does not depend on the machine it is made on.
    env.computerName = [] { return std::optional<std::string>("Den"); };
    env.trayAvailable = [tray = c.tray] { return tray; };
    // This and dashboardWindow are opposites: a native Wayland case has no panel and opens the
    // dashboard as a window instead.
    env.panelShows = [native = c.waylandNative] { return !native; };
    env.dashboardWindow = [native = c.waylandNative] { return native; };
    env.quit = [] {};
    auto guide = GuideController::create(stage.livePtr(), env);
    return onDesktop(
        stage, c.desktop, [&] { guide->show(); }, [&] { return guide->window(); });
}

// The defaults describe a copy that updates in place on a notched screen with everything allowed
// and no check made yet, so a row can stop after the last field it changes.
struct SettingsCase {
    const char* name;
    const char* caption;
    Updater::State state;
    InPlace where = InPlace::yes;
    bool notch = true;
    bool menuBar = false;
    bool allowed = true;
    bool checked = false;
    Desktop desktop = {};
    std::optional<OverlayRefusal> refusal = std::nullopt;
};

// Builds an updater next to the settings controller and puts it straight into the state to show,
// so "ready" or "failed" appears without a check or a download having run.
QImage settingsShot(const SettingsCase& c) {
    ShotStage stage;
    stage.platform().setScreens({c.notch ? notched() : plain()});
    stage.live().screenParametersChanged();
    if (c.menuBar)
        stage.live().placement.set(Live::Placement::menuBar);
    // The pointer look and the speed are the same in all settings shots: look on, size 2.5, speed
    // 1.2.
    PointerLook look;
    look.on = true;
    look.size = 2.5;
    stage.live().look.set(look);
    stage.live().speed.set(1.2);
    SilentHttp http;
    ShotBundle bundle;
    bundle.where = c.where;
    // Takes the messages of the updater and the settings controller, and is discarded with the
    // shot.
    std::ostringstream quiet;
    Updater::Deps p{stage.queue(), stage.defaults(), http, bundle, quiet};
    p.openUrl = [](const std::string&) {};
    p.terminate = [] {};
    p.wallClock = [] { return kNow; };
    auto updater = Updater::create(p, {.feedUrl = "https://nivlet.app/linux/latest.json"});
    updater->automatic.set(false);
    // 14:00 on the fixed clock. Without the flag the updater's own starting value stays.
    if (c.checked)
        updater->lastChecked.set(kNow - std::chrono::hours(2));
    updater->state.set(c.state);
    ShotPermissions permissions;
    // One flag drives both permissions, so settings shots show input and Bluetooth either both
    // allowed or both not.
    permissions.input = c.allowed;
    permissions.bluetooth = c.allowed;
    permissions.notReady = c.desktop.bluetooth;
    ShotLoginItem login;
    login.on = true;
    SettingsController::Deps env{stage.queue(), permissions, login, quiet};
    env.siteUrl = "https://nivlet.app";
    env.preferredLanguages = [] { return std::vector<std::string>{"en_US.UTF-8"}; };
    env.locale = [] { return QLocale().name().toStdString(); };
    env.relativeTime = relativeTime;
    env.wallClock = [] { return kNow; };
    env.openUrl = [](const std::string&, auto) {};
    env.openBluetoothSettings = [] {};
    env.openPointerSettings = [] {};
    env.quit = [] {};
    // Empty in most rows; a row that sets it shows why the big pointer cannot appear.
    env.bigPointerRefusal = [refusal = c.refusal] { return refusal; };
    // Reporting no tool is what makes the pointer size case show commands after its press.
    env.toolInstalled = [](SettingsPage) { return false; };
    auto settings = SettingsController::create(stage.livePtr(), updater, env);
    return onDesktop(
        stage, c.desktop, [&] { settings->show(); }, [&] { return settings->window(); });
}

}  // namespace

// Adds the guide rows first, then the settings rows, which is also the order of the two areas on
// the index page when both have pictures.
void addWindowsShots(Shots& shots) {
    // Trailing fields may be left out. Desktop{true, {}} is a dark desktop with an empty area,
    // thus the whole screen. In the small-screen row the height is 614 − 24 = 590.
    const GuideCase guides[] = {
        {"guide-first-launch", "Setup guide at first launch: nothing allowed yet, a notch declared",
         false, false, false, true, true},
        {"guide-input-allowed-tray", "Input allowed, Bluetooth off; Nivlet lives in the tray", true,
         false, false, false, true},
        {"guide-done-top-panel", "All done with a phone paired; no tray host, so the top panel",
         true, true, true, false, false},
        {"guide-dark-desktop", "On a dark desktop: nothing allowed yet, Nivlet in the tray", false,
         false, false, false, true, Desktop{true, {}}},
        // 1366 × 768 at 125 %: 1093 × 614 points, less a 24-point bar.
        {"guide-small-screen", "A small screen (1366×768 at 125 %, a bar at the top): it scrolls",
         false, false, false, false, true, Desktop{false, QRectF(0, 24, 1093, 590)}},
        {"guide-input-help", "How to Allow It: the commands in a sheet, with Copy", false, false,
         false, false, true, Desktop{false, {}, BluetoothState::off, "inputRowButton"}},
        {"guide-no-browser", "A link where no browser opens: the address, to copy", true, false,
         false, false, true, Desktop{false, {}, BluetoothState::off, "downloadLink", true}},
        {"guide-no-bluetooth-service", "BlueZ not running: what to do, and Wi-Fi still works", true,
         false, false, false, true, Desktop{false, {}, BluetoothState::noService}},
        {"guide-tray-wayland",
         "Straight on Wayland: the tray's icon opens the dashboard as a window", true, false, false,
         false, true, Desktop{}, true},
    };
    // Captured by value, because the table is local and the render function runs after this
    // function has returned.
    for (const auto& g : guides)
        shots.add("guide", g.name, g.caption, [g] { return guideShot(g); });

    // Newer than the 1.3.0 that ShotBundle reports. The available, downloading, ready and
    // install-failed rows share it.
    const Release release{"1.4.2", "https://nivlet.app/linux/Nivlet-1.4.2.tar.gz",
                          "A steadier aim on big screens and a smoother pointer."};
    using State = Updater::State;
    // The booleans after the in-place answer are, in order, notch, menu bar chosen, allowed and
    // checked. The small-screen row uses the same 1093 × 590 area as the guide's.
    const SettingsCase settings[] = {
        {"settings-idle", "Settings: idle, last checked two hours ago; a notch declared",
         State::idle(), InPlace::yes, true, false, true, true},
        {"settings-no-notch", "No notch: no placement picker, no Keep panel open; never checked",
         State::idle(), InPlace::yes, false},
        {"settings-tray-chosen", "A notch, the tray chosen: the picker without Keep panel open",
         State::current(), InPlace::yes, true, true},
        {"settings-checking", "Checking for updates", State::checking()},
        {"settings-current", "Up to date", State::current()},
        {"settings-failed", "The check failed; permissions not given", State::failed(),
         InPlace::yes, true, false, false},
        {"settings-available", "A release that installs here", State::available(release)},
        {"settings-available-package", "A release for a copy the package manager owns",
         State::available(release), InPlace::packageManager},
        {"settings-downloading", "Downloading", State::downloading(release)},
        {"settings-ready", "Ready to install", State::ready(release)},
        {"settings-install-failed", "The install failed", State::installFailed(release)},
        {"settings-dark-desktop", "On a dark desktop: the check failed, nothing allowed",
         State::failed(), InPlace::yes, false, false, false, false, Desktop{true, {}}},
        {"settings-dark-checking", "On a dark desktop: checking", State::checking(), InPlace::yes,
         false, false, true, true, Desktop{true, {}}},
        {"settings-no-compositor", "No compositing manager: the big pointer cannot show, and why",
         State::current(), InPlace::yes, false, false, true, true, Desktop{},
         OverlayRefusal::noCompositor},
        {"settings-no-adapter", "No Bluetooth adapter: said so, no dead button", State::current(),
         InPlace::yes, false, false, false, true, Desktop{false, {}, BluetoothState::noAdapter}},
        {"settings-small-screen",
         "A small screen (1366×768 at 125 %, a bar at the top): all of it fits", State::current(),
         InPlace::yes, true, false, true, true, Desktop{false, QRectF(0, 24, 1093, 590)}},
        {"settings-pointer-help", "Pointer Size… where the desktop has no tool: the commands",
         State::current(), InPlace::yes, false, false, true, true,
         Desktop{false, {}, BluetoothState::off, "pointerSize"}},
    };
    for (const auto& s : settings)
        shots.add("settings", s.name, s.caption, [s] { return settingsShot(s); });
}

}  // namespace nivlet
