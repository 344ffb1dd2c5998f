#include "run/agent_sources.h"

#include <filesystem>
#include <fstream>

namespace nivlet::bench {

std::optional<Agent> startAgent(const Env& env, const std::string& display,
                                const std::string& systemBus, std::string& why,
                                const std::map<std::string, std::optional<std::string>>& extra,
                                const std::string& tag) {
    auto nivlet = env.bin / "nivlet";
    if (!executable(nivlet)) {
        why = "nivlet not built";
        return std::nullopt;
    }
    auto home = env.work / ("agent-home" + tag);
    fs::create_directories(home / "config");
    fs::create_directories(home / "cache");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // No update check: its fetch 8 s after start (a resolver thread, a name lookup that
    // leaves the machine) would land in the 240 Hz idle window.
    fs::create_directories(home / "config" / "nivlet");
    std::ofstream(home / "config" / "nivlet" / "settings.json") << "{\"updateAuto\": false}\n";
    SpawnOptions o;
    o.argv = {nivlet.string(), "--headless"};
    // Never the machine's own system bus: the stand-in's, or one that is not there.
    o.env = {{"DISPLAY", display},
             {"HOME", home.string()},
             {"XDG_CONFIG_HOME", (home / "config").string()},
             {"XDG_CACHE_HOME", (home / "cache").string()},
             {"XDG_RUNTIME_DIR", (home / "runtime").string()},
             {"DBUS_SYSTEM_BUS_ADDRESS",
              systemBus.empty() ? "unix:path=" + (home / "no-system-bus").string() : systemBus}};
    for (const auto& [name, value] : extra) {
        // An empty WAYLAND_SOCKET is not no socket: libwayland refuses to connect.
        if (value) {
            o.env[name] = *value;
        } else {
            o.env.erase(name);
            o.unset.push_back(name);
        }
    }
    o.stdoutPath = env.log("nivlet" + tag + ".out");
    o.stderrPath = env.log("nivlet" + tag + ".err");
    auto c = Child::spawn(o);
    if (!c) {
        why = "nivlet did not start";
        return std::nullopt;
    }
    auto line = c->waitForLine("Listening for Wi-Fi on port ", 10);
    if (!line) {
        why = c->running() ? "nivlet --headless did not listen" : "nivlet --headless not available";
        c->stop();
        return std::nullopt;
    }
    Agent a;
    a.port = std::atoi(line->c_str() + line->find("port ") + 5);
    if (!systemBus.empty())
        a.advertising = c->waitForLine("Advertising.", 10).has_value();
    a.child = std::move(*c);
    return a;
}

}  // namespace nivlet::bench
