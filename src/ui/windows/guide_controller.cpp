#include "ui/windows/guide_controller.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QUrl>

#include "platform/linux/host_name.h"
#include "ui/windows/desktop_tools.h"
#include "ui/windows/guide_model.h"
#include "ui/windows/window_types.h"

namespace nivlet {

namespace {

void openInBrowser(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    // An address that does not form a URL opens nothing.
    if (u.isValid() && !u.scheme().isEmpty())
        QDesktopServices::openUrl(u);
}

}  // namespace

std::shared_ptr<GuideController> GuideController::create(std::shared_ptr<Live> live,
                                                         GuideEnvironment environment) {
    std::shared_ptr<GuideController> controller(
        new GuideController(std::move(live), std::move(environment)));
    std::weak_ptr<GuideController> weak = controller;
    controller->live_->onGuide = [weak] {
        if (auto c = weak.lock())
            c->show();
    };
    return controller;
}

GuideController::GuideController(std::shared_ptr<Live> live, GuideEnvironment environment)
    : live_(std::move(live)), env_(std::move(environment)) {
    if (!env_.openUrl)
        env_.openUrl = openInBrowser;
    if (!env_.openBluetoothSettings) {
        env_.openBluetoothSettings = [] {
            if (auto command = desktopSettingsCommand(SettingsPage::bluetooth))
                startDetached(*command);
        };
    }
    if (!env_.computerName)
        env_.computerName = [] { return nivlet::computerName(); };
    if (!env_.quit)
        env_.quit = [] { QCoreApplication::quit(); };
    if (!env_.trayAvailable)
        env_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

GuideController::~GuideController() {
    tick_.reset();
    delete window_.data();
    delete model_.data();
    engine_.reset();
}

void GuideController::show() {
    if (!window_)
        build();
    if (!window_)
        return;
    window_->show();
    // Offscreen (tests, shots) there is no stacking to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window_->raise();
    window_->requestActivate();
}

void GuideController::close() {
    if (window_)
        window_->close();
}

void GuideController::build() {
    std::weak_ptr<GuideController> weak = weak_from_this();
    GuideModel::Actions actions;
    actions.openInputHelp = [weak] {
        if (auto c = weak.lock())
            c->env_.openUrl(c->env_.inputHelpUrl);
    };
    actions.openBluetoothSettings = [weak] {
        if (auto c = weak.lock())
            c->env_.openBluetoothSettings();
    };
    actions.openDownloadPage = [weak] {
        if (auto c = weak.lock())
            c->env_.openUrl(c->env_.downloadUrl);
    };
    actions.quit = [weak] {
        if (auto c = weak.lock())
            c->env_.quit();
    };
    actions.close = [weak] {
        if (auto c = weak.lock())
            c->close();
    };
    const auto name = env_.computerName();
    auto* model = new GuideModel(
        live_, env_.main,
        name ? QString::fromStdString(*name) : QCoreApplication::translate("Guide", "Computer"),
        QString::fromStdString(env_.downloadUrl), std::move(actions));
    model->setTrayAvailable(env_.trayAvailable());
    model->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());

    auto* window =
        buildWindow(engine_, "qrc:/nivlet/windows/GuideWindow.qml", "guide", model, "guide");
    if (!window)
        return;
    window_ = window;
    model_ = model;
    // However it closes (Done, Ctrl+W, the title bar), a hidden guide is a closed one.
    QObject::connect(window, &QWindow::visibleChanged, window, [weak](bool visible) {
        if (auto c = weak.lock(); c && !visible)
            c->windowClosed();
    });
    tick_ = env_.main.repeat(kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void GuideController::poll() {
    if (!model_)
        return;
    model_->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    model_->setTrayAvailable(env_.trayAvailable());
}

void GuideController::windowClosed() {
    // Everything goes with the window: the view, its state and its tick.
    tick_.reset();
    if (window_)
        window_->deleteLater();
    window_.clear();
    model_.clear();
}

}  // namespace nivlet
