#include "ui/windows/guide_controller.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include "ui/windows/desktop_tools.h"
#include "ui/windows/guide_model.h"

namespace nivlet {

namespace {
// The view, where the module Nivlet.Windows keeps it.
constexpr char kViewUrl[] = "qrc:/qt-project.org/imports/Nivlet/Windows/GuideWindow.qml";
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
    : live_(std::move(live)), env_(std::move(environment)), window_(env_.main) {
    if (!env_.openUrl)
        env_.openUrl = openInBrowser;
    if (!env_.openBluetoothSettings)
        env_.openBluetoothSettings = [] { openDesktopSettings(SettingsPage::bluetooth); };
    if (!env_.quit)
        env_.quit = [] { QCoreApplication::quit(); };
    if (!env_.bluetoothToolInstalled)
        env_.bluetoothToolInstalled = [] {
            return desktopSettingsCommand(SettingsPage::bluetooth).has_value();
        };
    if (!env_.trayAvailable)
        env_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

GuideController::~GuideController() = default;

void GuideController::show() {
    if (!window_.window())
        build();
    window_.present();
}

void GuideController::close() {
    window_.close();
}

GuideModel* GuideController::model() const {
    return qobject_cast<GuideModel*>(window_.model());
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
    const auto name = env_.computerName ? env_.computerName() : std::nullopt;
    auto* model = new GuideModel(
        live_, env_.main,
        name ? QString::fromStdString(*name) : QCoreApplication::translate("Guide", "Computer"),
        QString::fromStdString(env_.downloadUrl), std::move(actions));
    model->setTrayAvailable(env_.trayAvailable());
    model->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    model->setBluetoothRow(
        bluetoothRow(env_.permissions.bluetoothState(), env_.bluetoothToolInstalled()));

    window_.build(kViewUrl, "guide", model, "guide", kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void GuideController::poll() {
    GuideModel* m = model();
    if (!m)
        return;
    m->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    m->setBluetoothRow(
        bluetoothRow(env_.permissions.bluetoothState(), env_.bluetoothToolInstalled()));
    m->setTrayAvailable(env_.trayAvailable());
}

}  // namespace nivlet
