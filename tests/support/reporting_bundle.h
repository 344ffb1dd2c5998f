#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "update/bundle_info.h"

namespace nivlet {

// An application folder at |at| with bundle.json (|identifier|, |version|) and a
// bin/nivlet that writes "<version>|<arguments>" into $NIVLET_TEST_REPORT, so a test
// sees which copy was started, and how.
inline void makeReportingBundle(const std::filesystem::path& at, const std::string& version,
                                const std::string& identifier = "app.nivlet.Nivlet") {
    namespace fs = std::filesystem;
    fs::create_directories(at / "bin");
    std::ofstream(at / "bin" / "nivlet")
        << "#!/bin/sh\n"
           "here=$(dirname \"$0\")\n"
           "v=$(sed -n 's/.*\"version\": \"\\(.*\\)\".*/\\1/p' \"$here/../bundle.json\")\n"
           "printf '%s|%s\\n' \"$v\" \"$*\" > \"$NIVLET_TEST_REPORT\"\n";
    fs::permissions(at / "bin" / "nivlet", fs::perms(0755));
    std::ofstream(at / kBundleInfoFile) << BundleInfo{identifier, version}.encode();
}

}  // namespace nivlet
