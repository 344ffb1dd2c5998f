#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "support/sway_rig.h"
#include "support/user_folders.h"

namespace nivlet::test {

// One user's folders for a nivlet started on a sway rig (sway's runtime folder belongs to
// its user; the compositor is reached by its socket's absolute path).
struct WaylandSession : UserFolders {
    using Env = std::map<std::string, std::optional<std::string>>;

    Env env(const SwayRig& sway, const std::optional<std::string>& sessionBus) const {
        Env vars = sway.clientEnv();
        vars["WAYLAND_DISPLAY"] = sway.socketPath();
        return env(std::move(vars), sessionBus);
    }
    // Over a compositor's client environment, whose WAYLAND_DISPLAY is an absolute path.
    Env env(Env vars, const std::optional<std::string>& sessionBus) const {
        const std::string noBus = "unix:path=" + (root / "no-bus").string();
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
};

}  // namespace nivlet::test
