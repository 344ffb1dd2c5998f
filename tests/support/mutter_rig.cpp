/*
 * Brings up a headless GNOME desktop for a test and takes it down again. The constructor points
 * this process's environment at a fresh temporary folder, then starts the session bus, PipeWire,
 * mutter and the portal pair in that order, waiting for a sign of life from the programs before it
 * goes on. Those signs are a socket, a bus name or a line in a log file. The destructor stops the
 * parts in reverse, then puts the old environment back.
 */
#include "support/mutter_rig.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

namespace nivlet {

namespace fs = std::filesystem;

namespace {

// Bounds a single wait, not the whole start: with PipeWire, Xwayland and the portal there are five
// waits in a row, so a slow start may take about 50 seconds.
constexpr double kStartSeconds = 10;
constexpr char kDesktop[] = "nivlettest";
// Saved by the constructor and restored by the destructor. A further variable set there has to be
// listed here too, or it outlives the rig.
constexpr const char* kVariables[] = {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
                                      "XDG_SESSION_TYPE", "DISPLAY"};

// Runs |command| with its output in |log| (so that a chatty program never fills a pipe),
// as the same process (exec), so that its pid is the program's.
std::unique_ptr<ChildProcess> startLogged(
    const std::string& command, const fs::path& log,
    std::map<std::string, std::optional<std::string>> env = {}) {
    // The shell splits |command| into words, so it may carry options; the log's path is quoted to
    // stay one word.
    return ChildProcess::start(
        {"/bin/sh", "-c", "exec " + command + " >'" + log.string() + "' 2>&1"}, env);
}

// Polls |ready| every 10 ms. The last call after the deadline catches what came up during the
// final sleep, and gives a wait of 0 seconds one try.
template <typename Ready>
bool waitUntil(double seconds, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// A file that cannot be opened reads as an empty string, so a log may be asked for before its
// program has written it.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Asks politely, and kills after 2 seconds. The pointer is null afterwards, which makes a second
// call do nothing: the destructor relies on that after stopFrontend().
void stop(std::unique_ptr<ChildProcess>& child) {
    if (!child)
        return;
    child->signal(SIGTERM);
    if (!child->wait(2))
        child->signal(SIGKILL);
    child.reset();
}

}  // namespace

// Connects anew on every call, so it asks the session bus that the environment names at that
// moment. Without a bus it returns false at once instead of waiting.
bool waitForBusName(const std::string& name, double seconds) {
    std::unique_ptr<sdbus::IConnection> bus;
    try {
        bus = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error&) {
        return false;
    }
    auto dbus = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    return waitUntil(seconds, [&] {
        bool has = false;
        // A failed question counts as "no owner yet" and is asked again until the time is up.
        try {
            dbus->callMethod("NameHasOwner")
                .onInterface("org.freedesktop.DBus")
                .withArguments(name)
                .storeResultsTo(has);
        } catch (const sdbus::Error&) {
        }
        return has;
    });
}

MutterRig::MutterRig(Options options) {
    std::string pattern = (fs::temp_directory_path() / "nivlet-mutter-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so |pattern| is the folder's real path
    // from here on.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mutter rig: no temporary folder");
    folder_ = pattern;
    runtime_ = folder_ / "runtime";
    // create_directory leaves the mode to the umask, while a runtime directory must belong to its
    // owner alone, hence the chmod.
    fs::create_directory(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    display_ = "wayland-nivlet";

    // An unset variable is kept as nullopt, apart from one set to "", so that the destructor knows
    // to unset it.
    for (const char* v : kVariables) {
        const char* old = std::getenv(v);
        previous_[v] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", kDesktop, 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");

    bus_ = std::make_unique<PrivateBus>(PrivateBus::Policy::open, PrivateBus::Role::session);

    if (options.pipewire) {
        pipewire_ = startLogged("/usr/bin/pipewire", folder_ / "pipewire.log");
        if (!pipewire_ ||
            !waitUntil(kStartSeconds, [&] { return fs::exists(runtime_ / "pipewire-0"); })) {
            throw std::runtime_error("mutter rig: pipewire did not start: " +
                                     slurp(folder_ / "pipewire.log"));
        }
    }
    mutter_ = startLogged(std::string("/usr/bin/mutter --headless --wayland ") +
                              (options.xwayland ? "" : "--no-x11 ") + "--virtual-monitor " +
                              options.monitor + " --wayland-display " + display_,
                          folder_ / "mutter.log", {{"MUTTER_DEBUG_DISABLE_ANIMATIONS", "1"}});
    if (!mutter_ || !waitUntil(kStartSeconds, [&] { return fs::exists(runtime_ / display_); }) ||
        !waitForBusName("org.gnome.Mutter.RemoteDesktop", kStartSeconds)) {
        throw std::runtime_error("mutter rig: mutter did not start: " +
                                 slurp(folder_ / "mutter.log"));
    }
    ::setenv("WAYLAND_DISPLAY", display_.c_str(), 1);
    // Mutter picks a free X display itself and says which; the cookie is in the runtime
    // folder.
    if (options.xwayland && !waitUntil(kStartSeconds, [&] {
            static const std::regex said("Using public X11 display (:[0-9]+)");
            std::smatch m;
            const std::string log = slurp(folder_ / "mutter.log");
            if (!std::regex_search(log, m, said))
                return false;
            // A poll may find the display before the cookie file exists; it then reports false and
            // the next one reads both again.
            xDisplay_ = m[1];
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(runtime_, ec))
                if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
                    xAuthority_ = entry.path().string();
            return !xAuthority_.empty();
        })) {
        throw std::runtime_error("mutter rig: no Xwayland: " + slurp(folder_ / "mutter.log"));
    }

    if (options.portal) {
        backend_ = std::make_unique<PortalBackendStandIn>(*options.portal);
        const fs::path portals = folder_ / "portals";
        fs::create_directory(portals);
        // The stream is a temporary, so the file is written and closed before the frontend starts
        // and reads it.
        std::ofstream(portals / "nivlettest.portal")
            << PortalBackendStandIn::portalFile(options.portal->busName, kDesktop);
        frontend_ = startLogged("/usr/libexec/xdg-desktop-portal -r", folder_ / "portal.log",
                                {{"XDG_DESKTOP_PORTAL_DIR", portals.string()}});
        if (!frontend_ || !waitForBusName("org.freedesktop.portal.Desktop", kStartSeconds)) {
            throw std::runtime_error("mutter rig: the portal frontend did not start: " +
                                     slurp(folder_ / "portal.log"));
        }
    }
}

MutterRig::~MutterRig() {
    stop(frontend_);
    backend_.reset();
    stop(mutter_);
    stop(pipewire_);
    bus_.reset();
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // A destructor must not throw, so a folder that cannot be removed entirely is left behind.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

// Programs that were not started have no log file and get no section.
std::string MutterRig::log() const {
    std::string all;
    for (const char* name : {"mutter.log", "pipewire.log", "portal.log"}) {
        if (fs::exists(folder_ / name))
            all += std::string("--- ") + name + "\n" + slurp(folder_ / name);
    }
    return all;
}

void MutterRig::stopFrontend() {
    stop(frontend_);
}

// Without Xwayland, DISPLAY and XAUTHORITY are passed as nullopt rather than as empty strings.
std::map<std::string, std::optional<std::string>> MutterRig::clientEnvironment() const {
    return {{"XDG_RUNTIME_DIR", runtime_.string()},
            {"WAYLAND_DISPLAY", display_},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", kDesktop},
            {"DISPLAY", xDisplay_.empty() ? std::nullopt : std::optional(xDisplay_)},
            {"XAUTHORITY", xAuthority_.empty() ? std::nullopt : std::optional(xAuthority_)},
            {"DBUS_SESSION_BUS_ADDRESS", bus_->address()}};
}

}  // namespace nivlet
