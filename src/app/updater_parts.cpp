/*
 * Puts the updater together from the bundle tools, which know the running copy, and an HTTP client
 * set up from the defaults, then connects it to Live.
 */
#include "app/updater_parts.h"

#include <unistd.h>

#include <iostream>

#include "platform/linux/autostart_entry.h"
#include "update/site.h"

namespace nivlet {

namespace {

LinuxBundleTools::Options toolOptions(std::vector<std::string> arguments) {
    LinuxBundleTools::Options o;
    // An unknown program path is passed on as an empty one.
    o.running = RunningCopy{runningExecutable().value_or(""), std::move(arguments), ::getpid()};
    return o;
}

CurlHttpClient::Options httpOptions(const Defaults& defaults) {
    CurlHttpClient::Options o;
    // An unset or empty setting leaves the client's default.
    if (const auto ca = defaults.stringValue(kUpdateCaFileKey); ca && !ca->empty())
        o.extraCaFile = *ca;
    return o;
}

}  // namespace

UpdaterParts::UpdaterParts(MainQueue& main, Defaults& defaults, const std::shared_ptr<Live>& live,
                           Options options)
    : tools_(toolOptions(std::move(options.arguments))), http_(httpOptions(defaults)) {
    updater_ = Updater::create(Updater::Platform{
        main, defaults, http_, tools_, options.out ? *options.out : std::cout, feedUrl(defaults),
        std::move(options.openUrl), std::move(options.terminate), nullptr});
    // hookup_ is declared last, so it is destroyed first, before updater_ and the parts the
    // updater was given.
    hookup_ = connectUpdater(live, updater_, main);
}

UpdaterParts::~UpdaterParts() = default;

}  // namespace nivlet
