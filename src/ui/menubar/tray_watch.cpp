#include "ui/menubar/tray_watch.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <string>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace nivlet {

TrayWatch::TrayWatch(MainQueue& main, std::function<void(bool)> changed)
    : changed_(std::move(changed)) {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        x11_ = x11->display();
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x11_));
        selection_ = XInternAtom(x11_, name.c_str(), False);
        owner_ = XGetSelectionOwner(x11_, selection_);
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
        QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { recheck(); });
    available_ = QSystemTrayIcon::isSystemTrayAvailable();
    poll_ = main.repeat(kPollInterval, [this] { poll(); });
}

TrayWatch::~TrayWatch() = default;

void TrayWatch::poll() {
    if (!x11_)
        return;
    // The toolkit learns that a tray went from the tray window's destruction, which it
    // handles on its own loop: ask again once more at the next poll.
    if (askAgain_) {
        askAgain_ = false;
        recheck();
    }
    const unsigned long owner = XGetSelectionOwner(x11_, selection_);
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
