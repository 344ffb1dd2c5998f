#pragma once

#include <QQuickWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/main_queue.h"
#include "live/live.h"
#include "ui/windows/desktop_tools.h"
#include "ui/windows/guide_model.h"
#include "ui/windows/on_demand_window.h"
#include "ui/windows/permission_source.h"

namespace nivlet {

// Owns the setup guide window: built on first show, dropped when it closes. While it
// exists the two permissions are read once a second.
class GuideController : public std::enable_shared_from_this<GuideController> {
  public:
    // What the guide needs besides Live. Empty functions take the system's way.
    struct Deps {
        MainQueue& main;
        PermissionSource& permissions;
        // The download page (the site with "#download"); also the QR code's content.
        std::string downloadUrl;
        // Where the input help sheet's "more" link leads: the README's section on input.
        std::string inputHelpUrl;
        OpenUrl openUrl;                                           // empty: the default browser
        std::function<void()> openBluetoothSettings;               // empty: the desktop's own tool
        std::function<std::optional<std::string>()> computerName;  // empty: none ("Computer")
        std::function<bool()> trayAvailable;                       // empty: ask Qt
        std::function<bool()> panelShows;                          // empty: it does
        // Whether the tray's dashboard is a window of its own (straight on Wayland).
        std::function<bool()> dashboardWindow;
        std::function<void()> quit;  // empty: quit the Qt loop
        // Whether the desktop has its own Bluetooth tool; empty: look on PATH.
        std::function<bool()> bluetoothToolInstalled;
    };

    // Installs show() as Live.onGuide (holding the controller weakly).
    static std::shared_ptr<GuideController> create(std::shared_ptr<Live> live, Deps deps);
    ~GuideController();
    GuideController(const GuideController&) = delete;
    GuideController& operator=(const GuideController&) = delete;

    // Builds the window if there is none, then brings it to the front with focus.
    void show();
    // Closes the window as its close button does.
    void close();

    // The window while it exists (tests, shots).
    QQuickWindow* window() const { return window_.window(); }
    GuideModel* model() const;

    static constexpr double kPollInterval = 1.0;

  private:
    // Opens |url| in a browser; where none opens, the window shows the address instead.
    void open(const std::string& url);
    GuideController(std::shared_ptr<Live> live, Deps deps);
    void build();
    void poll();

    std::shared_ptr<Live> live_;
    Deps deps_;
    OnDemandWindow window_;
};

}  // namespace nivlet
