#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/gui/wiring.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "ui/windows/permission_source.h"
#include "update/bundle_tools.h"
#include "update/http_client.h"

class QQmlEngine;
class QSocketNotifier;

namespace nivlet {

class GuideController;
class SettingsController;
class LiveBridge;
class MenuBarController;
class WindowsKit;
class DesktopBigPointer;
class NotchController;
class SingleInstance;

// Said once where Qt runs straight on a Wayland compositor.
inline constexpr char kPanelUnavailableLine[] =
    "Panel: off in a Wayland session without Xwayland (it is an X11 window); Nivlet shows in "
    "the system tray.";
// Said when neither the panel nor a tray can show Nivlet.
inline constexpr char kNoHomeLine[] =
    "Tray: none on this desktop (no StatusNotifierItem host); the setup guide stands in, and "
    "launching Nivlet again brings it back.";

// The real controllers of the GUI process, for the wiring. Main thread; lives as long as
// the wiring.
class GuiMakers final : public ControllerMakers {
  public:
    struct Deps {
        MainQueue& main;
        Defaults& defaults;
        LivePlatform& platform;
        std::ostream& out;           // status lines ("Update: ...")
        std::function<void()> quit;  // ends the Qt loop; every way out goes through it
        // Re-open requests come from here; null: only through reopenRequest() (tests).
        SingleInstance* instance = nullptr;
        // The updater's network and bundle tools; null: libcurl and the running copy's.
        HttpClient* http = nullptr;
        BundleTools* bundle = nullptr;
        // argv[1...]: what a copy started by the updater's swap gets.
        std::vector<std::string> arguments;
        // The trust query (can this process post input?), for the guide and settings.
        std::function<bool()> trusted;
        // The way in as the input rows tell it, and how they ask the desktop again.
        InputWayText inputWay;
        std::function<void()> askForInput;
        // The language the views' texts are shown in ("de"); times follow it.
        std::string uiLanguage = "en";
    };

    explicit GuiMakers(Deps deps);
    ~GuiMakers() override;

    std::shared_ptr<Home> notch(const std::shared_ptr<Live>& live) override;
    std::shared_ptr<Home> menuBar(const std::shared_ptr<Live>& live) override;
    std::shared_ptr<Guide> guide(const std::shared_ptr<Live>& live) override;
    std::shared_ptr<Updater> updater() override;
    std::shared_ptr<void> settings(const std::shared_ptr<Live>& live,
                                   const std::shared_ptr<Updater>& updater) override;
    std::shared_ptr<void> bigPointer(const std::shared_ptr<Live>& live) override;
    void answerReopen(std::function<void()> reopen) override;

    // What a second launch triggers (empty until the wiring's last step).
    const std::function<void()>& reopenRequest() const { return reopen_; }
    // The controllers made so far (tests look at them).
    NotchController* notchController() const { return notch_; }
    MenuBarController* menuBarController() const { return menuBar_; }
    GuideController* guideController() const { return guide_; }

  private:
    // The one engine and Live bridge of the notch panel's and the popover's views.
    void prepareViews(const std::shared_ptr<Live>& live);

    Deps deps_;
    // The bundle tools first, so that the http worker, which calls them, stops before.
    std::unique_ptr<BundleTools> ownBundle_;
    std::unique_ptr<HttpClient> ownHttp_;
    std::unique_ptr<WindowsKit> windows_;
    std::unique_ptr<LiveBridge> bridge_;
    std::unique_ptr<QQmlEngine> engine_;
    std::function<void()> reopen_;
    std::unique_ptr<QSocketNotifier> reopenNotifier_;
    NotchController* notch_ = nullptr;
    MenuBarController* menuBar_ = nullptr;
    GuideController* guide_ = nullptr;
    std::weak_ptr<SettingsController> settings_;  // once made
    DesktopBigPointer* bigPointer_ = nullptr;     // null where it refused
    bool bigPointerTried_ = false;
};

}  // namespace nivlet
