#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/sway_rig.h"

namespace nivlet::test {

// One user's folders for a nivlet started on a sway rig, with a runtime folder of this
// user's own (sway's belongs to its user; the compositor is reached by its socket's
// absolute path).
struct WaylandSession {
    using Env = std::map<std::string, std::optional<std::string>>;

    WaylandSession() {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/nivlet-wl-session-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* f : {"config", "cache", "home", "runtime"})
            fs::create_directories(root / f);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~WaylandSession() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    void settings(const std::string& json) const {
        std::filesystem::create_directories(root / "config/nivlet");
        std::ofstream(root / "config/nivlet/settings.json") << json;
    }
    // Not the first launch: the guide opens only when something asks for it.
    void guideSeen() const { settings(R"({"guideShown": true})"); }
    Env env(const SwayRig& sway, const std::optional<std::string>& sessionBus) const {
        Env vars = sway.clientEnv();
        const std::string noBus = "unix:path=" + (root / "no-bus").string();
        vars["WAYLAND_DISPLAY"] = sway.socketPath();
        vars["XDG_RUNTIME_DIR"] = (root / "runtime").string();
        vars["QT_QPA_PLATFORM"] = std::nullopt;
        vars["XDG_CONFIG_HOME"] = (root / "config").string();
        vars["XDG_CACHE_HOME"] = (root / "cache").string();
        vars["HOME"] = (root / "home").string();
        vars["DBUS_SESSION_BUS_ADDRESS"] = sessionBus.value_or(noBus);
        vars["DBUS_SYSTEM_BUS_ADDRESS"] = noBus;
        // Qt's plugins leave what they keep to the end (see the file); their frames are found
        // only by the slow unwinder, as they keep no frame pointers.
        vars["LSAN_OPTIONS"] =
            "suppressions=" NIVLET_SOURCE_DIR "/tests/support/qt_wayland_leaks.supp";
        const char* asan = std::getenv("ASAN_OPTIONS");
        vars["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
        return vars;
    }
    std::filesystem::path root;
};

}  // namespace nivlet::test
