#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/defaults.h"
#include "base/main_queue.h"
#include "live/live.h"
#include "platform/curl/curl_http_client.h"
#include "platform/linux/linux_bundle_tools.h"
#include "update/updater.h"
#include "update/updater_live.h"

namespace nivlet {

// The Updater with its Linux parts (HTTPS on the network worker, the bundle tools),
// tied to Live as start-up ties it. Built once by the GUI and by the headless agent,
// on the main thread; lives until the process ends.
class UpdaterParts {
  public:
    struct Options {
        std::vector<std::string> arguments;               // argv[1...]: the new copy gets them
        std::function<void(const std::string&)> openUrl;  // absent: nothing opens
        std::function<void()> terminate;                  // quit normally
        std::ostream* out = nullptr;                      // "Update: " lines; null: stdout
    };

    UpdaterParts(MainQueue& main, Defaults& defaults, const std::shared_ptr<Live>& live,
                 Options options);
    ~UpdaterParts();
    UpdaterParts(const UpdaterParts&) = delete;
    UpdaterParts& operator=(const UpdaterParts&) = delete;

    const std::shared_ptr<Updater>& updater() const { return updater_; }

  private:
    // Declared so that the http worker stops before the tools it calls go.
    LinuxBundleTools tools_;
    CurlHttpClient http_;
    std::shared_ptr<Updater> updater_;
    UpdaterHookup hookup_;
};

}  // namespace nivlet
