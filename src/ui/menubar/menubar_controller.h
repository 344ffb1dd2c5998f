#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "base/main_queue.h"
#include "base/observable.h"
#include "live/live.h"
#include "ui/menubar/popover_window.h"
#include "ui/menubar/tray_desktop.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace nivlet {

class NotchController;
class TrayWatch;

// The tray home: a tray item showing the mark (its tip hollow while paused, its trail
// broken while no remote drives input; on an XEmbed tray in an ink that reads on the
// tray's backdrop) and "Nivlet · <phase>" as its tooltip; a click opens the dashboard in
// a popover, a right click the menu. Where no tray exists (or it goes away),
// the top-centre panel stands in until one appears. Main thread.
class MenuBarController final : public QObject {
    Q_OBJECT
  public:
    struct Deps {
        std::shared_ptr<Live> live;
        MainQueue& main;
        // The standalone dashboard for the popover.
        PopoverWindow::ViewFactory popoverView;
        // The panel that stands in while there is no tray; none leaves no home then.
        NotchController* standIn = nullptr;
        // Quit in the menu; the application's quit when empty.
        std::function<void()> quit;
        // The window system's side of the tray; none: only what Qt tells.
        std::unique_ptr<TrayDesktop> desktop;
        // Where a StatusNotifierItem panel finds the themed icons (trayIconThemePath);
        // empty: only where the panel looks itself.
        QString iconThemePath;
        // What the bars leave of each screen; empty: Qt's available geometry.
        std::function<std::vector<Rect>()> usableAreas = {};
        // The popover opens at the point the tray's host says it was clicked, not at the
        // pointer (a Wayland session: Xwayland's pointer is stale there).
        bool atHostClick = false;
        // The dashboard is an ordinary window the desktop places (straight on Wayland,
        // where a client cannot place a window or open a popup on another's icon).
        PopoverWindow::Style popoverStyle = PopoverWindow::Style::popup;
    };
    explicit MenuBarController(Deps deps);
    ~MenuBarController() override;

    // Creates or removes the tray item (or its stand-in while there is no tray).
    void setVisible(bool shown);
    // The item's click: opens or closes the popover.
    void toggle();
    // Draws the icon and sets the tooltip for |phase|.
    void updateIcon(Live::Phase phase);

    QSystemTrayIcon* item() const { return item_.get(); }
    PopoverWindow& popover() { return *popover_; }
    QMenu& menu() { return *menu_; }
    bool trayAvailable() const;
    // Where the tray shows the item (desktop coordinates), when it says.
    std::optional<Rect> iconGeometry() const;
    // The phase the icon shows, while the item exists.
    std::optional<Live::Phase> shownPhase() const { return shownPhase_; }
    // The one ink the drawn mark has on an XEmbed tray whose backdrop we know; none: the
    // two-tone mark.
    std::optional<QColor> ink() const { return ink_; }
    // How often the tray's owner and the icon's place are looked at: a change of either
    // reads the tray's backdrop again.
    static constexpr double kLookInterval = 1.0;

  private:
    void sync();
    // The icon's own window in an XEmbed tray, once docked.
    QWidget* embeddedIcon() const;
    // Reads the tray's colours and backdrop; true when the ink changed.
    bool readBackdrop();
    void lookAtTray();

    std::shared_ptr<Live> live_;
    NotchController* standIn_;
    std::function<void()> quit_;
    std::unique_ptr<PopoverWindow> popover_;
    std::unique_ptr<QMenu> menu_;
    QAction* pause_ = nullptr;
    Subscription pauseWatch_;
    std::unique_ptr<QSystemTrayIcon> item_;
    Subscription watch_;  // the phase, exactly while the item exists
    std::optional<Live::Phase> shownPhase_;
    bool shown_ = false;
    std::unique_ptr<TrayDesktop> desktop_;
    QString iconThemePath_;
    std::function<std::vector<Rect>()> usableAreas_;
    bool atHostClick_ = false;
    std::unique_ptr<TrayWatch> tray_;
    std::optional<QColor> ink_;
    // What the backdrop was last read for: the tray's owner and the icon's place.
    unsigned long lookedOwner_ = 0;
    std::optional<Rect> lookedPlace_;
    bool backdropKnown_ = false;
    static constexpr int kSettlingLooks = 3;
    int settling_ = 0;  // looks left that read the backdrop again after a change
    std::unique_ptr<Cancelable> look_;
};

}  // namespace nivlet
