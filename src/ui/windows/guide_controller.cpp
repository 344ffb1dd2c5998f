/*
 * Shows the setup guide on demand and connects its model to the browser, the desktop's settings
 * and the permission source. show() builds the model and window when there is none; from then on a
 * timer calls poll(), which pushes fresh readings into the model. Button presses travel the other
 * way, from the model through the callbacks set in build() to the functions in deps_. Those
 * callbacks hold the controller weakly, so one that arrives after its destruction does nothing.
 */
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

std::shared_ptr<GuideController> GuideController::create(std::shared_ptr<Live> live, Deps deps) {
    // The constructor is private, which rules out std::make_shared. The shared pointer must exist
    // before show() can run, since build() and open() rely on weak_from_this().
    std::shared_ptr<GuideController> controller(
        new GuideController(std::move(live), std::move(deps)));
    // The controller owns Live, and Live stores this callback: a strong pointer here would form a
    // cycle and neither would be freed.
    std::weak_ptr<GuideController> weak = controller;
    controller->live_->onGuide = [weak] {
        if (auto c = weak.lock())
            c->show();
    };
    return controller;
}

GuideController::GuideController(std::shared_ptr<Live> live, Deps deps)
    : live_(std::move(live)), deps_(std::move(deps)), window_(deps_.main) {
    // These defaults let later code call the functions unchecked. computerName, panelShows and
    // dashboardWindow get none and are tested for emptiness in build().
    if (!deps_.openUrl)
        deps_.openUrl = openInBrowser;
    if (!deps_.openBluetoothSettings)
        deps_.openBluetoothSettings = [] { openDesktopSettings(SettingsPage::bluetooth); };
    if (!deps_.quit)
        deps_.quit = [] { QCoreApplication::quit(); };
    if (!deps_.bluetoothToolInstalled)
        deps_.bluetoothToolInstalled = [] {
            return desktopSettingsCommand(SettingsPage::bluetooth).has_value();
        };
    if (!deps_.trayAvailable)
        deps_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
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

void GuideController::open(const std::string& url) {
    std::weak_ptr<GuideController> weak = weak_from_this();
    deps_.openUrl(url, [weak, url] {
        // The answer may come after the window has closed; with no model left, the address is
        // dropped.
        if (auto c = weak.lock(); c && c->model())
            c->model()->showUnopened(QString::fromStdString(url));
    });
}

GuideModel* GuideController::model() const {
    return qobject_cast<GuideModel*>(window_.model());
}

void GuideController::build() {
    std::weak_ptr<GuideController> weak = weak_from_this();
    GuideModel::Deps modelDeps;
    modelDeps.openInputHelp = [weak] {
        if (auto c = weak.lock())
            c->open(c->deps_.inputHelpUrl);
    };
    modelDeps.askForInput = [weak] {
        if (auto c = weak.lock())
            c->deps_.permissions.askForInput();
    };
    modelDeps.openBluetoothSettings = [weak] {
        if (auto c = weak.lock())
            c->deps_.openBluetoothSettings();
    };
    modelDeps.openDownloadPage = [weak] {
        if (auto c = weak.lock())
            c->open(c->deps_.downloadUrl);
    };
    modelDeps.quit = [weak] {
        if (auto c = weak.lock())
            c->deps_.quit();
    };
    modelDeps.close = [weak] {
        if (auto c = weak.lock())
            c->close();
    };
    const auto name = deps_.computerName ? deps_.computerName() : std::nullopt;
    GuideModel::Options options;
    // The translated "Computer" stands in both when no function was given and when it returned no
    // name.
    options.computerName =
        name ? QString::fromStdString(*name) : QCoreApplication::translate("Guide", "Computer");
    options.downloadUrl = QString::fromStdString(deps_.downloadUrl);
    auto* model = new GuideModel(live_, deps_.main, std::move(modelDeps), std::move(options));
    // The first readings go in before the window is built, so the view need not wait a poll
    // interval for them.
    model->setTrayAvailable(deps_.trayAvailable());
    model->setInputWay(deps_.permissions.inputWay());
    // A missing function counts as true here, but as false for the dashboard window below.
    model->setPanelShows(!deps_.panelShows || deps_.panelShows());
    model->setDashboardWindow(deps_.dashboardWindow && deps_.dashboardWindow());
    model->setPermissions(deps_.permissions.canPostInput(), deps_.permissions.bluetoothReady());
    model->setBluetoothRow(
        bluetoothRow(deps_.permissions.bluetoothState(), deps_.bluetoothToolInstalled()));

    window_.build(kViewUrl, "guide", model, "guide", kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void GuideController::poll() {
    GuideModel* m = model();
    if (!m)
        return;
    // Only what can change while the guide is open is read again; the input way, the panel and the
    // dashboard window keep their values from build(). The default tool check searches PATH anew,
    // so a tool installed meanwhile is noticed.
    m->setPermissions(deps_.permissions.canPostInput(), deps_.permissions.bluetoothReady());
    m->setBluetoothRow(
        bluetoothRow(deps_.permissions.bluetoothState(), deps_.bluetoothToolInstalled()));
    m->setTrayAvailable(deps_.trayAvailable());
}

}  // namespace nivlet
