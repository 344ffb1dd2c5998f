#include "ui/windows/settings_controller.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "platform/linux/relative_time.h"
#include "ui/windows/desktop_tools.h"
#include "ui/windows/settings_model.h"
#include "ui/windows/settings_texts.h"
#include "ui/windows/window_types.h"

namespace nivlet {

namespace {

void openInBrowser(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (u.isValid() && !u.scheme().isEmpty())
        QDesktopServices::openUrl(u);
}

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
    : live_(std::move(live)), updater_(std::move(updater)), env_(std::move(environment)) {
    if (!env_.openUrl)
        env_.openUrl = openInBrowser;
    if (!env_.openBluetoothSettings) {
        env_.openBluetoothSettings = [] {
            if (auto command = desktopSettingsCommand(SettingsPage::bluetooth))
                startDetached(*command);
        };
    }
    if (!env_.openPointerSettings) {
        env_.openPointerSettings = [] {
            if (auto command = desktopSettingsCommand(SettingsPage::pointerSize))
                startDetached(*command);
        };
    }
    if (!env_.preferredLanguages)
        env_.preferredLanguages = preferredLanguagesFromEnvironment;
    if (!env_.locale)
        env_.locale = userLocaleName;
    if (!env_.wallClock)
        env_.wallClock = [] { return std::chrono::system_clock::now(); };
    if (!env_.quit)
        env_.quit = [] { QCoreApplication::quit(); };
}

SettingsController::~SettingsController() {
    tick_.reset();
    delete window_.data();
    delete model_.data();
    engine_.reset();
}

void SettingsController::show() {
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

void SettingsController::checkNow() {
    show();
    updater_->check();
}

void SettingsController::close() {
    if (window_)
        window_->close();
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
    if (model_)
        model_->setOpenAtLogin(item.status() == LoginItem::Status::enabled);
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
            actions[i]->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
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
    facts.checkedAgo = [weak](Date then) -> std::optional<std::string> {
        auto c = weak.lock();
        if (!c)
            return std::nullopt;
        return relativeTime(then, c->env_.wallClock(), c->env_.locale());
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

    auto* window = buildWindow(engine_, "qrc:/nivlet/windows/SettingsWindow.qml", "settings", model,
                               "settings");
    if (!window)
        return;
    window_ = window;
    model_ = model;
    QObject::connect(window, &QWindow::visibleChanged, window, [weak](bool visible) {
        if (auto c = weak.lock(); c && !visible)
            c->windowClosed();
    });
    tick_ = env_.main.repeat(kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void SettingsController::poll() {
    if (!model_)
        return;
    model_->setPermissions(env_.permissions.canPostInput(), env_.permissions.bluetoothReady());
    // "5 minutes ago" moves on with the clock.
    model_->refresh();
}

void SettingsController::windowClosed() {
    tick_.reset();
    if (window_)
        window_->deleteLater();
    window_.clear();
    model_.clear();
}

}  // namespace nivlet
