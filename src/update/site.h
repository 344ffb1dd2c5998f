#pragma once

#include <string>

#include "base/defaults.h"
#include "base/settings_keys.h"

namespace nivlet {

// The maker's web site: "https://" + the build's site host, unless the setting
// "updateSite" holds another https base URL (tests point it at a local server).
std::string siteUrl(const Defaults& defaults);

// The Linux feed on that site.
std::string feedUrl(const Defaults& defaults);

// The build's site host.
const char* siteHost();

}  // namespace nivlet
