#include "app/gui/gui_makers.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QQmlEngine>
#include <QSocketNotifier>
#include <QString>

#include "app/gui/usable_areas.h"
#include "app/gui/windows_kit.h"
#include "platform/curl/curl_http_client.h"
#include "platform/linux/autostart_entry.h"
#include "platform/linux/input_access.h"
#include "platform/linux/linux_bundle_tools.h"
#include "platform/linux/single_instance.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt/qt_platform.h"
#include "platform/qt_x11/desktop_big_pointer.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "ui/common/live_bridge.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/menubar/status_notifier_theme.h"
#include "ui/notch/notch_controller.h"
#include "ui/notch/notch_panel_window.h"
#include "ui/notch/notch_view.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/guide_model.h"
#include "ui/windows/settings_controller.h"
#include "update/site.h"

namespace nivlet {

namespace {

class NotchPanelHome final : public Home {
  public:
    explicit NotchPanelHome(NotchController::Deps deps) : controller(std::move(deps)) {}
    void setVisible(bool visible) override { controller.setVisible(visible); }
    NotchController controller;
};

// The panel where it cannot show (Qt on a Wayland compositor, no X display): said once,
// never shown; the tray is home.
class UnavailablePanel final : public Home {
  public:
    explicit UnavailablePanel(std::ostream& out) { out << kPanelUnavailableLine << std::endl; }
    void setVisible(bool) override {}
};

class TrayHome final : public Home {
  public:
    explicit TrayHome(MenuBarController::Deps deps) : controller(std::move(deps)) {}
    void setVisible(bool visible) override { controller.setVisible(visible); }
    MenuBarController controller;
};

class GuideWindow final : public Guide {
  public:
    explicit GuideWindow(std::shared_ptr<GuideController> c) : controller(std::move(c)) {}
    void show() override { controller->show(); }
    std::shared_ptr<GuideController> controller;
};

std::unique_ptr<BundleTools> runningCopyTools(std::vector<std::string> arguments) {
    RunningCopy running;
    running.executable = runningExecutable().value_or(std::filesystem::path());
    running.arguments = std::move(arguments);
    running.pid = ::getpid();
    LinuxBundleTools::Options options;
    options.running = std::move(running);
    return std::make_unique<LinuxBundleTools>(std::move(options));
}

}  // namespace

GuiMakers::GuiMakers(Deps deps) : deps_(std::move(deps)) {}

GuiMakers::~GuiMakers() = default;

void GuiMakers::prepareViews(const std::shared_ptr<Live>& live) {
    if (engine_)
        return;
    engine_ = std::make_unique<QQmlEngine>();
    bridge_ = std::make_unique<LiveBridge>(live);
}

std::shared_ptr<Home> GuiMakers::notch(const std::shared_ptr<Live>& live) {
    if (qtOnWayland())
        return std::make_shared<UnavailablePanel>(deps_.out);
    prepareViews(live);
    QtPanelWindow::ViewFactory view = [this](NotchMetrics metrics, QQuickItem* parent) {
        return makeNotchView(*engine_, *bridge_, metrics, NotchHome::panel, parent);
    };
    auto home = std::make_shared<NotchPanelHome>(NotchController::Deps{
        live, deps_.platform, deps_.main,
        std::make_unique<QtPanelWindow>(std::move(view), makeX11PanelSurface()),
        makePointerProbe(PointerWakes::rawEvents), reservedTopOf});
    notch_ = &home->controller;
    return home;
}

std::shared_ptr<Home> GuiMakers::menuBar(const std::shared_ptr<Live>& live) {
    // With no tray host the notch panel stands in, so there is always a home.
    prepareViews(live);
    PopoverWindow::ViewFactory view = [this](QQuickItem* parent) {
        return makeNotchView(*engine_, *bridge_, kPopoverMetrics, NotchHome::popover, parent);
    };
    MenuBarController::Deps tray{live,
                                 deps_.main,
                                 std::move(view),
                                 notch_,
                                 deps_.quit,
                                 makeX11TrayDesktop(),
                                 trayIconThemePath(QCoreApplication::applicationDirPath())};
    tray.usableAreas = usableAreas;
    tray.atHostClick = sessionKind() == SessionKind::wayland;
    if (qtOnWayland())
        tray.popoverStyle = PopoverWindow::Style::window;
    auto home = std::make_shared<TrayHome>(std::move(tray));
    menuBar_ = &home->controller;
    return home;
}

std::shared_ptr<Guide> GuiMakers::guide(const std::shared_ptr<Live>& live) {
    windows_ = std::make_unique<WindowsKit>(deps_.main, deps_.defaults, deps_.trusted, deps_.out,
                                            deps_.quit, deps_.uiLanguage);
    windows_->setInputWay(deps_.inputWay, deps_.askForInput);
    auto guide = std::make_shared<GuideWindow>(windows_->guide(live));
    guide_ = guide->controller.get();
    // With no panel and no tray, nothing else shows that Nivlet runs: the guide opens at
    // each launch, and a later launch brings it back.
    if (!notch_ && menuBar_ && !menuBar_->trayAvailable()) {
        deps_.out << kNoHomeLine << std::endl;
        deps_.main.post([weak = std::weak_ptr<GuideWindow>(guide)] {
            if (const auto g = weak.lock())
                g->show();
        });
    }
    return guide;
}

std::shared_ptr<Updater> GuiMakers::updater() {
    HttpClient* http = deps_.http;
    if (!http) {
        CurlHttpClient::Options options;
        if (const auto ca = deps_.defaults.stringValue(kUpdateCaFileKey))
            options.extraCaFile = *ca;
        ownHttp_ = std::make_unique<CurlHttpClient>(options);
        http = ownHttp_.get();
    }
    BundleTools* bundle = deps_.bundle;
    if (!bundle) {
        ownBundle_ = runningCopyTools(deps_.arguments);
        bundle = ownBundle_.get();
    }
    return Updater::create(Updater::Deps{deps_.main, deps_.defaults, *http, *bundle, deps_.out,
                                         // A release's page, from the settings' button: where no
                                         // browser opens it, the settings show its address.
                                         [this](const std::string& url) {
                                             if (const auto s = settings_.lock())
                                                 s->open(url);
                                             else
                                                 openInBrowser(url, nullptr);
                                         },
                                         deps_.quit, nullptr},
                           {.feedUrl = feedUrl(deps_.defaults)});
}

std::shared_ptr<void> GuiMakers::settings(const std::shared_ptr<Live>& live,
                                          const std::shared_ptr<Updater>& updater) {
    // Asked only once the big pointer was tried (the settings are made before it).
    auto settings = windows_->settings(live, updater, [this]() -> std::optional<OverlayRefusal> {
        if (!bigPointerTried_)
            return std::nullopt;
        return overlayRefusal(bigPointer_);
    });
    settings_ = settings;
    // The tray's menu doubles as the main menu: Check for Updates… sits under Settings….
    if (menuBar_)
        settings->extendMenu(menuBar_->menu());
    return settings;
}

std::shared_ptr<void> GuiMakers::bigPointer(const std::shared_ptr<Live>& live) {
    // Where it cannot work it has said so once; the rest of the application goes on.
    std::shared_ptr<DesktopBigPointer> made(
        DesktopBigPointer::create(*live, deps_.main, deps_.out));
    bigPointer_ = made.get();
    bigPointerTried_ = true;
    return made;
}

void GuiMakers::answerReopen(std::function<void()> reopen) {
    reopen_ = std::move(reopen);
    if (!deps_.instance)
        return;
    // Launches waiting since start-up are answered now, then each as it comes.
    reopenNotifier_ =
        std::make_unique<QSocketNotifier>(deps_.instance->listenFd(), QSocketNotifier::Read);
    QObject::connect(reopenNotifier_.get(), &QSocketNotifier::activated, [this] {
        if (deps_.instance->takeRequests() > 0 && reopen_)
            reopen_();
    });
    if (deps_.instance->takeRequests() > 0)
        reopen_();
}

}  // namespace nivlet
