#include "ui/windows/settings_controller.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>

#include "ui/windows/desktop_tools.h"
#include "ui/windows/settings_model.h"
#include "ui/windows/settings_texts.h"

namespace nivlet {

namespace {

// The view, where the module Nivlet.Windows keeps it.
constexpr char kViewUrl[] = "qrc:/qt-project.org/imports/Nivlet/Windows/SettingsWindow.qml";

QString menuText(const char* key) {
    return QCoreApplication::translate("Nivlet", key);
}

}  // namespace

std::shared_ptr<SettingsController> SettingsController::create(std::shared_ptr<Live> live,
                                                               std::shared_ptr<Updater> updater,
                                                               SettingsEnvironment environment) {
    std::shared_ptr<SettingsController> controller(
        new SettingsController(std::move(live), std::move(updater), std::move(environment)));
    std::weak_ptr<SettingsController> weak = controller;
    controller->live_->onSettings = [weak] {
        if (auto c = weak.lock())
            c->show();
    };
    return controller;
}

SettingsController::SettingsController(std::shared_ptr<Live> live, std::shared_ptr<Updater> updater,
                                       SettingsEnvironment environment)
    : live_(std::move(live)),
      updater_(std::move(updater)),
      env_(std::move(environment)),
      window_(env_.main) {
    if (!env_.openUrl)
        env_.openUrl = openInBrowser;
    if (!env_.openBluetoothSettings)
        env_.openBluetoothSettings = [] { openDesktopSettings(SettingsPage::bluetooth); };
    if (!env_.toolInstalled)
        env_.toolInstalled = [](SettingsPage page) {
            return desktopSettingsCommand(page).has_value();
        };
    if (!env_.openPointerSettings)
        env_.openPointerSettings = [] { openDesktopSettings(SettingsPage::pointerSize); };
    if (!env_.preferredLanguages)
        env_.preferredLanguages = preferredLanguagesFromEnvironment;
    if (!env_.locale)
        env_.locale = [] { return std::string("en"); };
    if (!env_.wallClock)
        env_.wallClock = [] { return std::chrono::system_clock::now(); };
    if (!env_.quit)
        env_.quit = [] { QCoreApplication::quit(); };
}

SettingsController::~SettingsController() = default;

void SettingsController::show() {
    if (!window_.window())
        build();
    window_.present();
}

SettingsModel* SettingsController::model() const {
    return qobject_cast<SettingsModel*>(window_.model());
}

void SettingsController::checkNow() {
    show();
    if (SettingsModel* m = model())
        m->checkNow();  // notes the attempt, then checks
    else
        updater_->check();
}

void SettingsController::close() {
    window_.close();
}

void SettingsController::applyOpenAtLogin(bool on) {
    LoginItem& item = env_.loginItem;
    const bool enabled = item.status() == LoginItem::Status::enabled;
    if (on != enabled) {
        const auto error = on ? item.registerItem() : item.unregisterItem();
        if (error)
            env_.out << "Open at login: " << *error << std::endl;
    }
    // The toggle shows what is true afterwards, whatever was asked.
    if (SettingsModel* m = model())
        m->setOpenAtLogin(item.status() == LoginItem::Status::enabled);
}

std::string SettingsController::legalUrl(const std::string& page) const {
    return nivlet::legalUrl(env_.siteUrl, preferredLocalization(env_.preferredLanguages()), page);
}

void SettingsController::extendMenu(QMenu& menu) {
    std::weak_ptr<SettingsController> weak = weak_from_this();
    auto* check = new QAction(menuText("Check for Updates…"), &menu);
    QObject::connect(check, &QAction::triggered, &menu, [weak] {
        if (auto c = weak.lock())
            c->checkNow();
    });
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == menuText("Settings…")) {
            // No shortcut beside it: a tray's menu has no keyboard of its own, so
            // Ctrl+, would never reach it there.
            if (i + 1 < actions.size())
                menu.insertAction(actions[i + 1], check);
            else
                menu.addAction(check);
            return;
        }
    }
    menu.insertAction(actions.isEmpty() ? nullptr : actions.front(), check);
}

void SettingsController::build() {
    std::weak_ptr<SettingsController> weak = weak_from_this();
    SettingsModel::Facts facts;
    facts.siteUrl = QString::fromStdString(env_.siteUrl);
    facts.termsUrl = QString::fromStdString(legalUrl("terms"));
    facts.privacyUrl = QString::fromStdString(legalUrl("privacy"));
    facts.clockTime = [weak] {
        auto c = weak.lock();
        if (!c)
            return std::string();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            c->env_.wallClock().time_since_epoch());
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds.count()).toLocalTime();
        return QLocale().toString(at.time(), QStringLiteral("HH:mm:ss")).toStdString();
    };
    facts.checkedAgo = [weak](Date then) -> std::optional<std::string> {
        auto c = weak.lock();
        if (!c || !c->env_.relativeTime)
            return std::nullopt;
        return c->env_.relativeTime(then, c->env_.wallClock(), c->env_.locale());
    };
    SettingsModel::Actions actions;
    actions.applyOpenAtLogin = [weak](bool on) {
        if (auto c = weak.lock())
            c->applyOpenAtLogin(on);
    };
    actions.openUrl = [weak](const std::string& url) {
        if (auto c = weak.lock())
            c->env_.openUrl(url);
    };
    actions.openInputHelp = [weak] {
        if (auto c = weak.lock())
            c->env_.openUrl(c->env_.inputHelpUrl);
    };
    actions.openBluetoothSettings = [weak] {
        if (auto c = weak.lock())
            c->env_.openBluetoothSettings();
    };
    actions.openPointerSettings = [weak] {
        if (auto c = weak.lock())
            c->env_.openPointerSettings();
    };
    actions.quit = [weak] {
        if (auto c = weak.lock())
            c->env_.quit();
    };
    actions.close = [weak] {
        if (auto c = weak.lock())
            c->close();
    };
    auto* model =
        new SettingsModel(live_, updater_, env_.main, std::move(facts), std::move(actions));
    model->setOpenAtLogin(env_.loginItem.status() == LoginItem::Status::enabled);
    model->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    model->setOverlayRefusal(env_.bigPointerRefusal ? env_.bigPointerRefusal() : std::nullopt);
    model->setBluetoothRow(bluetoothRow(env_.permissions.bluetoothState(),
                                        env_.toolInstalled(SettingsPage::bluetooth)));
    model->setPointerToolInstalled(env_.toolInstalled(SettingsPage::pointerSize));

    window_.build(kViewUrl, "settings", model, "settings", kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void SettingsController::poll() {
    SettingsModel* m = model();
    if (!m)
        return;
    m->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    m->setOverlayRefusal(env_.bigPointerRefusal ? env_.bigPointerRefusal() : std::nullopt);
    m->setBluetoothRow(bluetoothRow(env_.permissions.bluetoothState(),
                                    env_.toolInstalled(SettingsPage::bluetooth)));
    m->setPointerToolInstalled(env_.toolInstalled(SettingsPage::pointerSize));
    // "5 minutes ago" moves on with the clock.
    m->refresh();
}

}  // namespace nivlet
