#pragma once

#include <QQuickWindow>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "ui/windows/desktop_tools.h"
#include "ui/windows/login_item.h"
#include "ui/windows/on_demand_window.h"
#include "ui/windows/overlay_refusal.h"
#include "ui/windows/permission_source.h"
#include "ui/windows/settings_model.h"
#include "update/updater.h"

class QMenu;

namespace nivlet {

// Owns the settings window (built on show, dropped when it closes, its permissions read
// once a second while it exists) and the main menu's entries.
class SettingsController : public std::enable_shared_from_this<SettingsController> {
  public:
    // What the settings window needs besides Live and the updater. Empty functions take the
    // system's way.
    struct Deps {
        MainQueue& main;
        PermissionSource& permissions;
        LoginItem& loginItem;
        std::ostream& out;    // the "Open at login: " lines
        std::string siteUrl;  // the maker's site (also the legal pages' base)
        std::string inputHelpUrl;
        std::function<std::vector<std::string>()> preferredLanguages;  // empty: the environment's
        std::function<std::string()> locale;                           // empty: English
        // |then| relative to |now| in the words of a locale; empty: the last check shows no time.
        std::function<std::string(Date then, Date now, const std::string& locale)> relativeTime;
        std::function<Date()> wallClock;              // empty: the system clock
        OpenUrl openUrl;                              // empty: the default browser
        std::function<void()> openBluetoothSettings;  // empty: the desktop's tool
        std::function<void()> openPointerSettings;    // empty: the desktop's tool
        std::function<void()> quit;                   // empty: quit the Qt loop
        // Why the big pointer cannot show here, asked at each poll; empty: it can.
        std::function<std::optional<OverlayRefusal>()> bigPointerRefusal;
        // Whether the top panel can show on this desktop; empty: it can.
        std::function<bool()> panelShows;
        // Whether the desktop has its own tool for |page|; empty: look on PATH.
        std::function<bool(SettingsPage)> toolInstalled;
    };

    // Installs show() as Live.onSettings (holding the controller weakly).
    static std::shared_ptr<SettingsController> create(std::shared_ptr<Live> live,
                                                      std::shared_ptr<Updater> updater, Deps deps);
    ~SettingsController();
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;

    void show();
    // show(), then the updater's check().
    void checkNow();
    void close();
    // Reconciles the login item with the toggle's new value |on|.
    void applyOpenAtLogin(bool on);
    // A legal page ("terms", "privacy") in the user's language.
    std::string legalUrl(const std::string& page) const;

    // The main menu's entries for a menu of the desktop's (the tray's): "Check for
    // Updates…" after "Settings…", or at the top when that is missing. The main menu's
    // shortcuts (Ctrl+, for the settings, Ctrl+W, Ctrl+Q, Escape) work in each window,
    // not in the tray's menu, which shows none.
    void extendMenu(QMenu& menu);

    QQuickWindow* window() const { return window_.window(); }
    SettingsModel* model() const;

    static constexpr double kPollInterval = 1.0;

    // Opens |url| in a browser; where none opens, the window shows the address instead.
    void open(const std::string& url);

  private:
    SettingsController(std::shared_ptr<Live> live, std::shared_ptr<Updater> updater, Deps deps);
    void build();
    void poll();

    std::shared_ptr<Live> live_;
    std::shared_ptr<Updater> updater_;
    Deps deps_;
    OnDemandWindow window_;
};

}  // namespace nivlet
