#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "update/updater.h"
#include "update/updater_live.h"

namespace nivlet {

struct LinuxUpdaterOptions {
    std::vector<std::string> arguments;               // argv[1...]: the new copy gets them
    std::function<void(const std::string&)> openUrl;  // absent: nothing opens
    std::function<void()> terminate;                  // quit normally
    std::ostream* out = nullptr;                      // "Update: " lines; null: stdout
    Updater::CheckLines checkLines = Updater::CheckLines::quiet;
    // The program each HTTPS transfer runs in (kFetchHelperArgument); absent: libcurl in
    // this process.
    std::optional<std::filesystem::path> fetchHelper;
};

// The Updater with its Linux parts: HTTPS on the network worker (trusting the
// "updateCaFile" setting's authorities too), the bundle tools for the running copy
// (/proc/self/exe), the feed of siteUrl(). The pointer keeps those parts alive. Main
// thread; |main| and |defaults| outlive it.
std::shared_ptr<Updater> makeLinuxUpdater(MainQueue& main, Defaults& defaults,
                                          LinuxUpdaterOptions options);

// The headless agent's updater: made as above, telling why a check failed or a release
// is not installed here, and tied to Live as start-up ties it.
class UpdaterParts {
  public:
    UpdaterParts(MainQueue& main, Defaults& defaults, const std::shared_ptr<Live>& live,
                 LinuxUpdaterOptions options);
    ~UpdaterParts();
    UpdaterParts(const UpdaterParts&) = delete;
    UpdaterParts& operator=(const UpdaterParts&) = delete;

    const std::shared_ptr<Updater>& updater() const { return updater_; }

  private:
    std::shared_ptr<Updater> updater_;
    UpdaterHookup hookup_;
};

}  // namespace nivlet
