/*
 * Runs the settings window from the request to show it until it hides, and adds one entry to a
 * desktop menu. A request from Live or from that entry leads to show(), which builds a
 * SettingsModel with callbacks into this controller and hands it to the OnDemandWindow. While the
 * window exists, poll() pushes fresh permission, Bluetooth and pointer facts into the model, and
 * the user's actions come back through the callbacks. Those callbacks hold the controller weakly,
 * so it has to live in a shared_ptr, as create() arranges.
 */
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
                                                               Deps deps) {
    // The constructor is private, which rules out make_shared. weak_from_this() works only once
    // this shared_ptr owns the object.
    std::shared_ptr<SettingsController> controller(
        new SettingsController(std::move(live), std::move(updater), std::move(deps)));
    std::weak_ptr<SettingsController> weak = controller;
    // The controller owns a share of Live, so a strong capture here would make a cycle that keeps
    // both alive.
    controller->live_->onSettings = [weak] {
        if (auto c = weak.lock())
            c->show();
    };
    return controller;
}

// window_ takes its queue from deps_, not from the moved-from parameter, which works because deps_
// is declared before window_.
SettingsController::SettingsController(std::shared_ptr<Live> live, std::shared_ptr<Updater> updater,
                                       Deps deps)
    : live_(std::move(live)),
      updater_(std::move(updater)),
      deps_(std::move(deps)),
      window_(deps_.main) {
    // Filling the defaults once lets later code call these without a test. bigPointerRefusal,
    // panelShows and relativeTime get none, so each use of them checks first.
    if (!deps_.openUrl)
        deps_.openUrl = openInBrowser;
    if (!deps_.openBluetoothSettings)
        deps_.openBluetoothSettings = [] { openDesktopSettings(SettingsPage::bluetooth); };
    if (!deps_.toolInstalled)
        deps_.toolInstalled = [](SettingsPage page) {
            return desktopSettingsCommand(page).has_value();
        };
    if (!deps_.openPointerSettings)
        deps_.openPointerSettings = [] { openDesktopSettings(SettingsPage::pointerSize); };
    if (!deps_.preferredLanguages)
        deps_.preferredLanguages = preferredLanguagesFromEnvironment;
    if (!deps_.locale)
        deps_.locale = [] { return std::string("en"); };
    if (!deps_.wallClock)
        deps_.wallClock = [] { return std::chrono::system_clock::now(); };
    if (!deps_.quit)
        deps_.quit = [] { QCoreApplication::quit(); };
}

SettingsController::~SettingsController() = default;

void SettingsController::show() {
    // An existing window is reused with its model; if the view fails to load, present() finds no
    // window and does nothing.
    if (!window_.window())
        build();
    window_.present();
}

void SettingsController::open(const std::string& url) {
    std::weak_ptr<SettingsController> weak = weak_from_this();
    // The callback holds up even if it runs after the window or the controller has gone: both are
    // looked up again, and the address is its own copy.
    deps_.openUrl(url, [weak, url] {
        if (auto c = weak.lock(); c && c->model())
            c->model()->showUnopened(QString::fromStdString(url));
    });
}

SettingsModel* SettingsController::model() const {
    return qobject_cast<SettingsModel*>(window_.model());
}

void SettingsController::checkNow() {
    show();
    // No model after show() means the view did not load; the check still runs, without a noted
    // attempt.
    if (SettingsModel* m = model())
        m->checkNow();  // notes the attempt, then checks
    else
        updater_->check();
}

void SettingsController::close() {
    window_.close();
}

void SettingsController::applyOpenAtLogin(bool on) {
    LoginItem& item = deps_.loginItem;
    const bool enabled = item.status() == LoginItem::Status::enabled;
    // Only a difference leads to a call: with the item already enabled and |on| true, nothing is
    // registered again.
    if (on != enabled) {
        const auto error = on ? item.registerItem() : item.unregisterItem();
        if (error)
            deps_.out << "Open at login: " << *error << std::endl;
    }
    // The toggle shows what is true afterwards, whatever was asked.
    if (SettingsModel* m = model())
        m->setOpenAtLogin(item.status() == LoginItem::Status::enabled);
}

std::string SettingsController::legalUrl(const std::string& page) const {
    // Qualified because the member hides the free function of the same name.
    return nivlet::legalUrl(deps_.siteUrl, preferredLocalization(deps_.preferredLanguages()), page);
}

void SettingsController::extendMenu(QMenu& menu) {
    std::weak_ptr<SettingsController> weak = weak_from_this();
    //: Menu item
    auto* check = new QAction(menuText(QT_TRANSLATE_NOOP("Nivlet", "Check for Updates…")), &menu);
    QObject::connect(check, &QAction::triggered, &menu, [weak] {
        if (auto c = weak.lock())
            c->checkNow();
    });
    const QList<QAction*> actions = menu.actions();
    // Finds the entry by its translated text, so the menu must have been filled with the same key
    // in the same language. With "Settings…" at index 1 of 3, the new action goes in before index
    // 2.
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->text() == menuText(QT_TRANSLATE_NOOP("Nivlet", "Settings…"))) {
            // No shortcut beside it: a tray's menu has no keyboard of its own, so
            // Ctrl+, would never reach it there.
            if (i + 1 < actions.size())
                menu.insertAction(actions[i + 1], check);
            else
                menu.addAction(check);
            return;
        }
    }
    // Reached when nothing matched; in an empty menu the null position makes insertAction append.
    menu.insertAction(actions.isEmpty() ? nullptr : actions.front(), check);
}

void SettingsController::build() {
    std::weak_ptr<SettingsController> weak = weak_from_this();
    SettingsModel::Options options;
    options.siteUrl = QString::fromStdString(deps_.siteUrl);
    // The legal addresses stay fixed for the life of this window; the languages are read again at
    // the next build.
    options.termsUrl = QString::fromStdString(legalUrl("terms"));
    options.privacyUrl = QString::fromStdString(legalUrl("privacy"));
    SettingsModel::Deps modelDeps;
    modelDeps.clockTime = [weak] {
        auto c = weak.lock();
        if (!c)
            return std::string();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            c->deps_.wallClock().time_since_epoch());
        const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds.count()).toLocalTime();
        return QLocale().toString(at.time(), QStringLiteral("HH:mm:ss")).toStdString();
    };
    modelDeps.checkedAgo = [weak](Date then) -> std::optional<std::string> {
        auto c = weak.lock();
        if (!c || !c->deps_.relativeTime)
            return std::nullopt;
        return c->deps_.relativeTime(then, c->deps_.wallClock(), c->deps_.locale());
    };
    modelDeps.applyOpenAtLogin = [weak](bool on) {
        if (auto c = weak.lock())
            c->applyOpenAtLogin(on);
    };
    modelDeps.openUrl = [weak](const std::string& url) {
        if (auto c = weak.lock())
            c->open(url);
    };
    modelDeps.openInputHelp = [weak] {
        if (auto c = weak.lock())
            c->open(c->deps_.inputHelpUrl);
    };
    modelDeps.openBluetoothSettings = [weak] {
        if (auto c = weak.lock())
            c->deps_.openBluetoothSettings();
    };
    modelDeps.openPointerSettings = [weak] {
        if (auto c = weak.lock())
            c->deps_.openPointerSettings();
    };
    modelDeps.quit = [weak] {
        if (auto c = weak.lock())
            c->deps_.quit();
    };
    modelDeps.close = [weak] {
        if (auto c = weak.lock())
            c->close();
    };
    // Nobody owns this pointer until window_.build(), which parents the model to the window or
    // deletes it, so it must not be used after that call.
    auto* model =
        new SettingsModel(live_, updater_, deps_.main, std::move(modelDeps), std::move(options));
    model->setOpenAtLogin(deps_.loginItem.status() == LoginItem::Status::enabled);
    // bluetoothReady() asks anew and bluetoothState() explains that answer, so this has to stay
    // ahead of setBluetoothRow().
    model->setPermissions(deps_.permissions.canPostInput(), deps_.permissions.bluetoothReady());
    model->setOverlayRefusal(deps_.bigPointerRefusal ? deps_.bigPointerRefusal() : std::nullopt);
    model->setPanelShows(!deps_.panelShows || deps_.panelShows());
    model->setBluetoothRow(bluetoothRow(deps_.permissions.bluetoothState(),
                                        deps_.toolInstalled(SettingsPage::bluetooth)));
    model->setPointerToolInstalled(deps_.toolInstalled(SettingsPage::pointerSize));

    window_.build(kViewUrl, "settings", model, "settings", kPollInterval, [weak] {
        if (auto c = weak.lock())
            c->poll();
    });
}

void SettingsController::poll() {
    SettingsModel* m = model();
    if (!m)
        return;
    // The setters called here stay silent on equal values, so a tick without news causes no
    // redraw.
    m->setPermissions(deps_.permissions.canPostInput(), deps_.permissions.bluetoothReady());
    m->setOverlayRefusal(deps_.bigPointerRefusal ? deps_.bigPointerRefusal() : std::nullopt);
    m->setBluetoothRow(bluetoothRow(deps_.permissions.bluetoothState(),
                                    deps_.toolInstalled(SettingsPage::bluetooth)));
    m->setPointerToolInstalled(deps_.toolInstalled(SettingsPage::pointerSize));
    // "5 minutes ago" moves on with the clock.
    m->refresh();
}

}  // namespace nivlet
