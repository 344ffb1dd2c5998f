#include "ui/menubar/tray_watch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include "ui/menubar/tray_desktop.h"

namespace nivlet {

TrayWatch::TrayWatch(MainQueue& main, std::function<void(bool)> changed, TrayDesktop* desktop)
    : changed_(std::move(changed)), desktop_(desktop) {
    if (desktop_)
        owner_ = desktop_->trayOwner();
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { recheck(); });
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    poll_ = main.repeat(kPollInterval, [this] { poll(); });
}

TrayWatch::~TrayWatch() = default;

void TrayWatch::poll() {
    if (!desktop_)
        return;
    // The toolkit learns that a tray went from the tray window's destruction, which it
    // handles on its own loop: ask again once more at the next poll.
    if (askAgain_) {
        askAgain_ = false;
        recheck();
    }
    const unsigned long owner = desktop_->trayOwner();
    if (owner != owner_) {
        owner_ = owner;
        askAgain_ = true;
        recheck();
    }
}

void TrayWatch::recheck() {
    const bool now = QSystemTrayIcon::isSystemTrayAvailable();
    if (now == available_)
        return;
    available_ = now;
    if (changed_)
        changed_(now);
}

}  // namespace nivlet
