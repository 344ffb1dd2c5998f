#include "ui/menubar/menubar_controller.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ui/menubar/host_click.h"
#include "ui/menubar/popover_placement.h"
#include "ui/menubar/status_notifier_theme.h"
#include "ui/menubar/tray_ink.h"
#include "ui/menubar/tray_mark.h"
#include "ui/menubar/tray_watch.h"
#include "ui/notch/notch_controller.h"

namespace nivlet {

namespace {
QString translated(const char* text) {
    return QCoreApplication::translate("Nivlet", text);
}

Rect toRect(const QRect& r) {
    return {double(r.x()), double(r.y()), double(r.width()), double(r.height())};
}
}  // namespace

std::optional<Rect> MenuBarController::iconGeometry() const {
    if (!item_)
        return std::nullopt;
    // An XEmbed icon is a window of ours inside the tray's; the toolkit does not follow
    // it there and reports it at the desktop's corner, so the window system is asked.
    if (QWidget* w = embeddedIcon()) {
        if (auto at = desktop_->windowOnDesktop(w->winId()))
            return Rect{at->x, at->y, double(w->width()), double(w->height())};
    }
    const QRect g = item_->geometry();
    if (!g.isValid() || g.isEmpty())
        return std::nullopt;
    return toRect(g);
}

QWidget* MenuBarController::embeddedIcon() const {
    if (!item_ || !desktop_)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("QSystemTrayIconSys") && w->isVisible())
            return w;
    }
    return nullptr;
}

bool MenuBarController::readBackdrop() {
    QWidget* icon = embeddedIcon();
    std::optional<QColor> ink;
    backdropKnown_ = false;
    if (icon) {
        const auto foreground = desktop_->trayForeground();
        const auto around = desktop_->pixelsAround(icon->winId());
        backdropKnown_ = foreground || !around.empty();
        if (const auto rgb = chooseTrayInk(foreground, around))
            ink = QColor::fromRgb(QRgb(*rgb));
    }
    if (ink == ink_)
        return false;
    ink_ = ink;
    return true;
}

// Cheap: two round trips a second, and the backdrop read again only when the tray or the
// icon's place changed, then at the few looks after (a tray may paint itself only after it
// has placed the icon), or until it is known.
void MenuBarController::lookAtTray() {
    if (!item_ || !desktop_)
        return;
    const unsigned long owner = desktop_->trayOwner();
    const std::optional<Rect> place = iconGeometry();
    if (owner != lookedOwner_ || place != lookedPlace_) {
        lookedOwner_ = owner;
        lookedPlace_ = place;
        settling_ = kSettlingLooks;
    } else if (settling_ > 0) {
        --settling_;
    } else if (backdropKnown_) {
        return;
    }
    if (readBackdrop() && shownPhase_)
        item_->setIcon(trayIcon(*shownPhase_, ink_));
}

MenuBarController::MenuBarController(Deps deps)
    : live_(std::move(deps.live)),
      standIn_(deps.standIn),
      quit_(std::move(deps.quit)),
      popover_(std::make_unique<PopoverWindow>(deps.popoverView, deps.popoverStyle)),
      menu_(std::make_unique<QMenu>()),
      desktop_(std::move(deps.desktop)),
      iconThemePath_(std::move(deps.iconThemePath)),
      usableAreas_(std::move(deps.usableAreas)),
      atHostClick_(deps.atHostClick) {
    if (atHostClick_)
        watchHostClicks();
    //: Menu item
    connect(menu_->addAction(translated(QT_TRANSLATE_NOOP("Nivlet", "Setup Guide…"))),
            &QAction::triggered, this, [this] {
                if (live_->onGuide)
                    live_->onGuide();
            });
    //: Menu item
    connect(menu_->addAction(translated(QT_TRANSLATE_NOOP("Nivlet", "Settings…"))),
            &QAction::triggered, this, [this] {
                if (live_->onSettings)
                    live_->onSettings();
            });
    //: Menu item
    pause_ = menu_->addAction(translated(QT_TRANSLATE_NOOP("Nivlet", "Pause")));
    connect(pause_, &QAction::triggered, this,
            [this] { live_->pausedHere.set(!live_->pausedHere.get()); });
    // The value arrives before Live stores it, so the label uses the delivered one.
    pauseWatch_ = live_->pausedHere.subscribe([this](const bool& paused) {
        //: Menu item
        const char* resume = QT_TRANSLATE_NOOP("Nivlet", "Resume");
        pause_->setText(translated(paused ? resume : QT_TRANSLATE_NOOP("Nivlet", "Pause")));
    });
    menu_->addSeparator();
    //: Menu item
    connect(menu_->addAction(translated(QT_TRANSLATE_NOOP("Nivlet", "Quit Nivlet"))),
            &QAction::triggered, this, [this] {
                if (quit_)
                    quit_();
                else
                    QCoreApplication::quit();
            });
    tray_ = std::make_unique<TrayWatch>(
        deps.main, [this](bool) { sync(); }, desktop_.get());
    if (desktop_)
        look_ = deps.main.repeat(kLookInterval, [this] { lookAtTray(); });
}

MenuBarController::~MenuBarController() {
    // The phase subscription goes first because its callback draws on the item; the item goes
    // before menu_, which it uses but does not own.
    watch_.reset();
    item_.reset();
}

bool MenuBarController::trayAvailable() const {
    return tray_->available();
}

void MenuBarController::setVisible(bool shown) {
    shown_ = shown;
    sync();
}

void MenuBarController::sync() {
    const bool tray = tray_->available();
    const bool wantItem = shown_ && tray;
    if (wantItem && !item_) {
        item_ = std::make_unique<QSystemTrayIcon>();
        item_->setContextMenu(menu_.get());
        connect(item_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        toggle();
                });
        // Every delivered phase redraws, the current one at once.
        watch_ = live_->phase.subscribe([this](const Live::Phase& p) { updateIcon(p); });
        item_->show();
        if (!iconThemePath_.isEmpty())
            exportIconThemePath(iconThemePath_);
    } else if (!wantItem && item_) {
        popover_->dismiss();
        watch_.reset();
        item_.reset();
        shownPhase_.reset();
        ink_.reset();
        backdropKnown_ = false;
        settling_ = 0;
        lookedPlace_.reset();
    }
    // Always a home: without a tray the top-centre panel stands in.
    if (standIn_)
        standIn_->setStandIn(shown_ && !tray);
}

void MenuBarController::updateIcon(Live::Phase phase) {
    if (!item_)
        return;
    shownPhase_ = phase;
    // The tray may have changed its look since; reading it costs a few round trips.
    if (embeddedIcon())
        readBackdrop();
    item_->setIcon(trayIcon(phase, ink_));
    item_->setToolTip(trayToolTip(phase));
}

void MenuBarController::toggle() {
    if (!item_)
        return;
    if (popover_->isOpen()) {
        popover_->dismiss();
        return;
    }
    // What the desktop's bars leave of each screen.
    std::vector<Rect> screens;
    if (usableAreas_)
        screens = usableAreas_();
    else
        for (QScreen* s : QGuiApplication::screens())
            screens.push_back(toRect(s->availableGeometry()));
    const QRect icon = item_->geometry();
    const QPoint cursor = QCursor::pos();
    const Point pointer = (atHostClick_ ? takeHostClick() : std::nullopt)
                              .value_or(Point{double(cursor.x()), double(cursor.y())});
    popover_->open(
        popoverFrame(
            icon.isValid() && !icon.isEmpty() ? std::optional<Rect>(toRect(icon)) : std::nullopt,
            pointer, screens),
        desktop_ && desktop_->composited());
}

}  // namespace nivlet
