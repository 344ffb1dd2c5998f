#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace nivlet::test {

// One user's folders for a nivlet a test launches: config, cache, home and a runtime
// folder of this user's own (mode 0700), under one root removed afterwards.
struct UserFolders {
    UserFolders() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/nivlet-session-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* f : {"config", "cache", "home", "runtime"})
            fs::create_directories(root / f);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~UserFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;

    std::filesystem::path runtime() const { return root / "runtime"; }
    void settings(const std::string& json) const {
        std::filesystem::create_directories(root / "config/nivlet");
        std::ofstream(root / "config/nivlet/settings.json") << json;
    }
    // Not the first launch: the guide opens only when something asks for it.
    void guideSeen() const { settings(R"({"guideShown": true})"); }

    std::filesystem::path root;
};

}  // namespace nivlet::test
