/*
 * Builds the guide and settings controllers around the same permissions object. The constructor
 * works out the site's address and the help link once, and each maker copies them into the Deps it
 * hands over. Facts such as the computer's name or the locale go in as functions, so they are read
 * when a controller asks.
 */
#include "app/gui/windows_kit.h"

#include <QUrl>

#include "platform/linux/host_name.h"
#include "platform/linux/relative_time.h"
#include "platform/qt/qt_platform.h"
#include "update/site.h"

namespace nivlet {

namespace fs = std::filesystem;

std::string downloadPageUrl(const std::string& siteUrl) {
    std::string url = siteUrl;
    // "site" and "site/" both end as "site/#download"; an empty address gives "/#download".
    if (url.empty() || url.back() != '/')
        url += '/';
    return url + "#download";
}

std::string inputHelpUrl(const std::string& siteUrl, const std::optional<fs::path>& executable) {
    std::vector<fs::path> places;
    if (executable) {
        const fs::path dir = executable->parent_path();
        // A bundle keeps it at its root; a build tree two levels up.
        places = {dir / "README.md", dir.parent_path() / "README.md",
                  dir.parent_path().parent_path() / "README.md",
                  dir.parent_path() / "share/doc/nivlet/README.md"};
    }
    places.emplace_back("/usr/share/doc/nivlet/README.md");
    // The first file found wins, so a copy near the program beats the system's. For
    // /opt/n/bin/nivlet the order is /opt/n/bin, /opt/n, /opt, /opt/n/share/doc/nivlet, then
    // /usr/share/doc/nivlet.
    for (const auto& place : places) {
        // With an error code the check does not throw: a place that cannot be read counts as
        // missing and the next is tried.
        std::error_code ec;
        if (fs::is_regular_file(place, ec)) {
            QUrl url = QUrl::fromLocalFile(QString::fromStdString(place.string()));
            // Set on the URL rather than added to the path, where fromLocalFile would take the #
            // as part of the file name.
            url.setFragment(QStringLiteral("allowing-input"));
            return url.toString().toStdString();
        }
    }
    std::string url = siteUrl;
    if (url.empty() || url.back() != '/')
        url += '/';
    return url + "linux/#allowing-input";
}

// inputHelpUrl_ is computed from siteUrl_, so siteUrl_ must stay declared before it. If the
// running program's path is unknown, the autostart entry gets /usr/bin/nivlet.
WindowsKit::WindowsKit(MainQueue& main, const Defaults& defaults,
                       std::function<bool()> canPostInput, std::ostream& out,
                       std::function<void()> quit, std::string uiLanguage)
    : main_(main),
      siteUrl_(siteUrl(defaults)),
      inputHelpUrl_(inputHelpUrl(siteUrl_, runningExecutable())),
      out_(out),
      quit_(std::move(quit)),
      uiLanguage_(std::move(uiLanguage)),
      permissions_(std::move(canPostInput)),
      autostart_(std::make_unique<AutostartEntry>(
          autostartPlaces(), runningExecutable().value_or(fs::path("/usr/bin/nivlet")))) {}

WindowsKit::~WindowsKit() = default;

std::shared_ptr<GuideController> WindowsKit::guide(const std::shared_ptr<Live>& live) {
    GuideController::Deps env{main_, permissions_};
    env.downloadUrl = downloadPageUrl(siteUrl_);
    env.inputHelpUrl = inputHelpUrl_;
    env.computerName = [] { return computerName(); };
    env.quit = quit_;
    env.panelShows = [] { return !qtOnWayland(); };
    env.dashboardWindow = [] { return qtOnWayland(); };
    return GuideController::create(live, env);
}

std::shared_ptr<SettingsController> WindowsKit::settings(
    const std::shared_ptr<Live>& live, const std::shared_ptr<Updater>& updater,
    std::function<std::optional<OverlayRefusal>()> bigPointerRefusal) {
    SettingsController::Deps env{main_, permissions_, *autostart_, out_};
    env.siteUrl = siteUrl_;
    env.inputHelpUrl = inputHelpUrl_;
    // Holds its own copy of the language, while the user's locale is looked up at each call.
    env.locale = [language = uiLanguage_] { return timeLocaleFor(userLocaleName(), language); };
    env.relativeTime = relativeTime;
    env.quit = quit_;
    env.bigPointerRefusal = std::move(bigPointerRefusal);
    env.panelShows = [] { return !qtOnWayland(); };
    return SettingsController::create(live, updater, env);
}

}  // namespace nivlet
