/*
 * Runs a private KWin compositor for a test and ends it with the rig. Starting it lays out a
 * throwaway directory tree, builds an environment pointing into it, brings up a session bus first
 * if one is wanted (its address belongs in that environment), then forks KWin and polls until it
 * offers enough outputs and, if asked for, an X display. Process ids go into the rig as soon as
 * they are known, so an early return lets the destructor stop whatever was already running. Client
 * programs get the matching runtime directory, socket and bus from clientEnv.
 */
#include "support/kwin_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/wayland/wayland_round_trip.h"
#include "support/process_wait.h"

extern char** environ;

namespace nivlet::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kKwin = "/usr/bin/kwin_wayland";

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// How many outputs the compositor at |socket| announces, from one round trip of at most
// |timeout| seconds; absent when it does not answer. KWin looks each new client's desktop
// entry up first (slow on a loaded machine, when it builds its application index).
std::optional<int> outputsOffered(const std::string& socket, double timeout) {
    wl_display* dpy = wl_display_connect(socket.c_str());
    if (!dpy)
        return std::nullopt;
    int count = 0;
    wl_registry* registry = wl_display_get_registry(dpy);
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static constexpr wl_registry_listener kListener{
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            if (std::string_view(interface) == wl_output_interface.name)
                ++*static_cast<int*>(data);
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &kListener, &count);
    // The count grows while this dispatches the registry's events, so it means something only if
    // the round trip was answered; otherwise a silent compositor would pass for one with no
    // outputs.
    const bool answered = roundTrip(dpy, timeout);
    wl_registry_destroy(registry);
    wl_display_disconnect(dpy);
    if (!answered)
        return std::nullopt;
    return count;
}

// The display (":N") that the Xwayland child of |parent| serves, once it runs.
std::string xwaylandDisplayOf(pid_t parent) {
    // With an error code, an unreadable /proc gives an empty loop instead of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long ppid = 0;
        // The line starts like "4321 (Xwayland) S 4300", which matches for parent 4300. A process
        // name with a space shifts the fields so that the number fails to parse, and that entry is
        // skipped.
        if (!(stat >> pid >> comm >> state >> ppid) || ppid != parent || comm != "(Xwayland)")
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program, display;
        // Arguments in cmdline are separated by NUL bytes: the first is the program, the second is
        // taken as the display only if it looks like ":1".
        std::getline(cmdline, program, '\0');
        std::getline(cmdline, display, '\0');
        if (display.size() > 1 && display[0] == ':')
            return display;
    }
    return {};
}

}  // namespace

std::string fakeInputEntry(const fs::path& program) {
    // KWin ties a client to its desktop entry by executable, so Exec needs the full path while
    // Name is just the file name.
    return "[Desktop Entry]\nType=Application\nName=" + program.filename().string() +
           "\nExec=" + program.string() +
           "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,"
           "org_kde_kwin_keystate\n";
}

std::unique_ptr<KwinRig> KwinRig::start(const KwinOptions& options, double timeout,
                                        std::string* why) {
    std::unique_ptr<KwinRig> rig(new KwinRig());
    const fs::path base = rig->folder_.path();
    if (base.empty()) {
        *why = "no temporary folder";
        return nullptr;
    }
    std::error_code ec;
    const fs::path runtime = base / "runtime", config = base / "config", data = base / "data",
                   cache = base / "cache", home = base / "home";
    // Desktop entries go under data, which becomes XDG_DATA_HOME, and must be there before KWin
    // starts looking them up. The runtime directory is then closed to other users, as is expected
    // of XDG_RUNTIME_DIR.
    for (const auto& dir : {runtime, config, data / "applications", cache, home})
        fs::create_directories(dir, ec);
    ::chmod(runtime.c_str(), 0700);
    for (const auto& [name, text] : options.entries) writeFile(data / "applications" / name, text);
    // Copied after the literal entries and overwriting, so a file wins over a text entry of the
    // same name.
    for (const auto& file : options.entryFiles)
        fs::copy_file(file, data / "applications" / file.filename(),
                      fs::copy_options::overwrite_existing, ec);
    if (!options.layouts.empty())
        writeFile(config / "kxkbrc", "[Layout]\nLayoutList=" + options.layouts + "\nUse=true\n");
    // A plain copy: the file capability stays behind.
    const fs::path kwin = base / "kwin_wayland";
    if (!fs::copy_file(kKwin, kwin, ec)) {
        *why = std::string("cannot copy ") + kKwin + ": " + ec.message();
        return nullptr;
    }
    fs::permissions(kwin, fs::perms::owner_all, ec);
    rig->runtimeDir_ = runtime.string();
    // The process id keeps concurrent test programs apart and the counter keeps rigs within one
    // program apart, as in nivlet-kwin-4321-0 and nivlet-kwin-4321-1.
    static std::atomic<int> counter{0};
    rig->socket_ = "nivlet-kwin-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);

    // A map lets the settings below replace inherited values instead of adding duplicates.
    // Splitting at the first '=' keeps any later one in the value.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Inherited values could point KWin at the machine's own display or switch its permission
    // checks off unasked.
    for (const char* gone :
         {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "DISPLAY", "QT_QPA_PLATFORM",
          "KWIN_WAYLAND_NO_PERMISSION_CHECKS", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        vars.erase(gone);
    vars["XDG_RUNTIME_DIR"] = runtime.string();
    vars["XDG_CONFIG_HOME"] = config.string();
    vars["XDG_DATA_HOME"] = data.string();
    vars["XDG_DATA_DIRS"] = "/usr/local/share:/usr/share";
    vars["XDG_CACHE_HOME"] = cache.string();
    vars["HOME"] = home.string();
    // A bus of the rig's own, or none: nothing of the test may reach the machine's.
    vars["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (base / "no-bus").string();
    if (options.sessionBus) {
        const fs::path socket = base / "bus";
        const pid_t bus = ::fork();
        if (bus == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0)
                for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork",
                     ("--address=unix:path=" + socket.string()).c_str(), nullptr);
            ::_exit(127);
        }
        rig->busPid_ = bus;
        // The socket file is the sign that the bus is up; up to 500 naps of 10 ms allow it about
        // five seconds, and a failed fork skips the wait.
        for (int i = 0; i < 500 && bus > 0 && !fs::exists(socket, ec); ++i) ::poll(nullptr, 0, 10);
        if (bus < 0 || !fs::exists(socket, ec)) {
            *why = "dbus-daemon did not start";
            return nullptr;
        }
        rig->busAddress_ = "unix:path=" + socket.string();
        vars["DBUS_SESSION_BUS_ADDRESS"] = rig->busAddress_;
    }
    if (options.noPermissionChecks)
        vars["KWIN_WAYLAND_NO_PERMISSION_CHECKS"] = "1";
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
    // These pointers refer into envStrings, which must not change from here until execve. Building
    // everything before the fork leaves the child little to do but system calls.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {kwin.string(),     "--virtual",
                                     "--socket",        rig->socket_,
                                     "--width",         std::to_string(options.width),
                                     "--height",        std::to_string(options.height),
                                     "--output-count",  std::to_string(options.outputs),
                                     "--no-lockscreen", "--no-global-shortcuts",
                                     "--no-kactivities"};
    if (options.xwayland)
        args.push_back("--xwayland");
    // Taken only once args is complete, since a later push_back could move the strings.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string logPath = (base / "kwin.log").string();

    const pid_t pid = ::fork();
    if (pid < 0) {
        *why = "fork failed";
        return nullptr;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        if (null >= 0)
            ::dup2(null, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);  // either side may get there first
    rig->pid_ = pid;

    using Clock = std::chrono::steady_clock;
    // Covers only the wait for KWin; time spent on the bus has already passed.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The child has been reaped, so its id may be reused and the destructor must not
            // signal it.
            rig->pid_ = -1;
            *why = "kwin_wayland ended: " + rig->log();
            return nullptr;
        }
        if (fs::exists(rig->socketPath(), ec)) {
            // A probe gets all the time that remains, but at least 0.1 s: with 0.03 s left it
            // still gets 0.1, so the deadline can be overrun slightly.
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            if (auto n = outputsOffered(rig->socketPath(), std::max(left, 0.1));
                n && *n >= options.outputs) {
                if (!options.xwayland)
                    return rig;
                // KWin picks a free display itself; its Xwayland child is told which.
                rig->xDisplay_ = xwaylandDisplayOf(pid);
                // Xwayland may come up later than the outputs; an empty result just means another
                // turn of the loop.
                if (!rig->xDisplay_.empty())
                    return rig;
            }
        }
        ::poll(nullptr, 0, 20);
    }
    // This last probe only feeds the message, telling a missing socket, a silent compositor and
    // too few outputs apart.
    const auto offered = outputsOffered(rig->socketPath(), 0.1);
    *why = "kwin_wayland did not serve its outputs in time (socket " +
           std::string(fs::exists(rig->socketPath(), ec) ? "there" : "missing") + ", " +
           (offered ? std::to_string(*offered) + " outputs" : std::string("no answer")) +
           "): " + rig->log();
    return nullptr;
}

KwinRig::~KwinRig() {
    // KWin goes before the bus it may be using. Ids of zero or less are skipped: negating 0 would
    // signal the test's own process group.
    for (pid_t pid : {pid_, busPid_}) {
        if (pid <= 0)
            continue;
        ::kill(-pid, SIGTERM);
        // Signals go to the whole group, so helpers such as Xwayland get them too. SIGKILL cannot
        // be ignored, which lets the final wait block without a limit.
        if (!waitForChild(pid, 3)) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

std::map<std::string, std::optional<std::string>> KwinRig::clientEnv() const {
    // A nullopt removes the variable, so without Xwayland a client cannot fall back to the
    // machine's X display.
    std::map<std::string, std::optional<std::string>> env{
        {"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", socket_},
        {"XDG_SESSION_TYPE", "wayland"},  {"XDG_CURRENT_DESKTOP", "KDE"},
        {"DISPLAY", std::nullopt},        {"WAYLAND_SOCKET", std::nullopt}};
    if (!xDisplay_.empty())
        env["DISPLAY"] = xDisplay_;
    // A client of the rig reaches no session bus but the rig's own.
    env["DBUS_SESSION_BUS_ADDRESS"] =
        busAddress_.empty() ? "unix:path=" + (folder_.path() / "no-bus").string() : busAddress_;
    return env;
}

std::string KwinRig::log() const {
    std::ifstream in(folder_.path() / "kwin.log");
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Keeps the end, where the cause of a failure usually stands: of 10000 bytes, the last 4000. A
    // log that could not be opened gives an empty string.
    return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

}  // namespace nivlet::test
