#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/gui/system_permissions.h"
#include "base/defaults.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "platform/linux/autostart_entry.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/settings_controller.h"
#include "update/updater.h"

namespace nivlet {

// The download page: the site with the fragment "#download" (also the guide's QR code).
std::string downloadPageUrl(const std::string& siteUrl);

// Where "How to Allow It" leads: the README's section on input, read from the copy the
// user runs (beside the program, or in the documentation folder), else the site's page.
std::string inputHelpUrl(const std::string& siteUrl,
                         const std::optional<std::filesystem::path>& executable);

// The guide and the settings on the running system: the permissions (start-up's own
// answer for input, BlueZ for Bluetooth), the XDG autostart entry of the program the user
// runs now, the host's name and the user's locale and its words for times, the maker's
// site from the settings. Made once at start-up, on the main thread;
// everything it makes lives as long as it does.
class WindowsKit {
  public:
    // |canPostInput| is the trust query start-up uses; |out| takes the status lines; |quit|
    // is the application's way out for Quit and Ctrl+Q (empty: quit the Qt loop).
    WindowsKit(MainQueue& main, const Defaults& defaults, std::function<bool()> canPostInput,
               std::ostream& out, std::function<void()> quit = {}, std::string uiLanguage = "en");
    ~WindowsKit();
    // What the input rows say of the way in, and how they ask the desktop again.
    void setInputWay(InputWayText way, std::function<void()> askAgain) {
        permissions_.setInputWay(std::move(way), std::move(askAgain));
    }

    std::shared_ptr<GuideController> guide(const std::shared_ptr<Live>& live);
    // |bigPointerRefusal| says why the big pointer cannot show (empty: it always can).
    std::shared_ptr<SettingsController> settings(
        const std::shared_ptr<Live>& live, const std::shared_ptr<Updater>& updater,
        std::function<std::optional<OverlayRefusal>()> bigPointerRefusal = {});

  private:
    MainQueue& main_;
    std::string siteUrl_;
    std::string inputHelpUrl_;
    std::ostream& out_;
    std::function<void()> quit_;
    std::string uiLanguage_;  // the views' language, which relative times follow
    SystemPermissions permissions_;
    std::unique_ptr<AutostartEntry> autostart_;
};

}  // namespace nivlet
