/*
 * Works out which https address the updater asks, choosing between the stored setting and the
 * build's values.
 */
#include "update/site.h"

#include "update/release.h"

#ifndef NIVLET_SITE_HOST
#define NIVLET_SITE_HOST "nivlet.app"
#endif
#ifndef NIVLET_FEED_SITE
#define NIVLET_FEED_SITE ""
#endif

namespace nivlet {

const char* siteHost() {
    return NIVLET_SITE_HOST;
}

std::string siteUrl(const Defaults& defaults) {
    if (auto site = defaults.stringValue(kUpdateSiteKey)) {
        while (!site->empty() && site->back() == '/') site->pop_back();
        if (isHttpsUrl(*site))
            return *site;
    }
    return std::string("https://") + siteHost();
}

std::string feedUrl(const Defaults& defaults) {
    const std::string built = NIVLET_FEED_SITE;
    // Any stored setting, even one that siteUrl refuses, rules out the built feed site and leaves
    // the choice to siteUrl.
    if (!defaults.stringValue(kUpdateSiteKey) && isHttpsUrl(built))
        return built + "/linux/latest.json";
    return siteUrl(defaults) + "/linux/latest.json";
}

}  // namespace nivlet
