#include "app/agent/updater_parts.h"

#include <unistd.h>

#include <iostream>

#include "platform/curl/child_http_client.h"
#include "platform/curl/curl_http_client.h"
#include "platform/linux/autostart_entry.h"
#include "platform/linux/linux_bundle_tools.h"
#include "update/site.h"

namespace nivlet {

namespace {

LinuxBundleTools::Options toolOptions(std::vector<std::string> arguments) {
    LinuxBundleTools::Options o;
    o.running = RunningCopy{runningExecutable().value_or(""), std::move(arguments), ::getpid()};
    return o;
}

CurlHttpClient::Options httpOptions(const Defaults& defaults) {
    CurlHttpClient::Options o;
    if (const auto ca = defaults.stringValue(kUpdateCaFileKey); ca && !ca->empty())
        o.extraCaFile = *ca;
    return o;
}

std::unique_ptr<HttpClient> httpClient(const Defaults& defaults,
                                       const std::optional<std::filesystem::path>& helper) {
    if (helper)
        return std::make_unique<ChildHttpClient>(
            ChildHttpClient::Options{*helper, httpOptions(defaults)});
    return std::make_unique<CurlHttpClient>(httpOptions(defaults));
}

// Declared so that the http worker stops before the tools it calls go.
struct Parts {
    Parts(std::vector<std::string> arguments, const Defaults& defaults,
          const std::optional<std::filesystem::path>& helper)
        : tools(toolOptions(std::move(arguments))), http(httpClient(defaults, helper)) {}
    LinuxBundleTools tools;
    std::unique_ptr<HttpClient> http;
    std::shared_ptr<Updater> updater;
};

// A headless copy has only its output to say why no update comes.
LinuxUpdaterOptions told(LinuxUpdaterOptions options) {
    options.checkLines = Updater::CheckLines::told;
    return options;
}

}  // namespace

std::shared_ptr<Updater> makeLinuxUpdater(MainQueue& main, Defaults& defaults,
                                          LinuxUpdaterOptions options) {
    auto parts =
        std::make_shared<Parts>(std::move(options.arguments), defaults, options.fetchHelper);
    Updater::Deps deps{main,
                       defaults,
                       *parts->http,
                       parts->tools,
                       options.out ? *options.out : std::cout,
                       std::move(options.openUrl),
                       std::move(options.terminate),
                       nullptr};
    parts->updater = Updater::create(
        std::move(deps), {.feedUrl = feedUrl(defaults), .checkLines = options.checkLines});
    Updater* updater = parts->updater.get();
    return std::shared_ptr<Updater>(std::move(parts), updater);
}

UpdaterParts::UpdaterParts(MainQueue& main, Defaults& defaults, const std::shared_ptr<Live>& live,
                           LinuxUpdaterOptions options)
    : updater_(makeLinuxUpdater(main, defaults, told(std::move(options)))),
      hookup_(connectUpdater(live, updater_, main)) {}

UpdaterParts::~UpdaterParts() = default;

}  // namespace nivlet
