/*
 * Runs a headless sway in a temporary folder for one test and hands out what clients need to reach
 * it. start() writes a configuration, spawns sway in a process group of its own, then polls until
 * its Wayland socket accepts, its IPC socket exists, Xwayland has named its display if wanted, and
 * the outputs have the requested geometry. Each failure returns null with a reason, and destroying
 * the unfinished rig cleans up. The process id is the key state: the destructor signals that group
 * unless the id has been set to -1.
 */
#include "support/sway_rig.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

extern char** environ;

namespace nivlet::test {

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

// The user sway runs as when we are root, and its group.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Tells a socket that is being served from a mere file: the connection is made and closed at once.
bool connects(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves its last zero in place as the terminator.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Returns the first name with the prefix, or nothing when the folder cannot be read, as the error
// code keeps the iterator from throwing. With prefix "wayland-" and ending ".lock", "wayland-1"
// matches and "wayland-1.lock" does not.
std::optional<std::string> findFile(const std::string& dir, const std::string& prefix,
                                    const std::string& notEnding) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && (notEnding.empty() || !name.ends_with(notEnding)))
            return name;
    }
    return std::nullopt;
}

// Whether sway's outputs are laid out as asked (it applies its configuration after its
// socket appears).
bool laidOut(const std::string& json, const std::vector<SwayOutput>& outputs) {
    // Parsing without exceptions gives a discarded value for broken JSON, which is no array and so
    // counts as not ready yet.
    auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (!parsed.is_array() || parsed.size() != outputs.size())
        return false;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // sway numbers headless outputs from 1, so outputs[0] is compared with HEADLESS-1. They
        // are looked up by name, since the order of the reply is not relied on.
        const std::string name = "HEADLESS-" + std::to_string(i + 1);
        bool found = false;
        for (const auto& o : parsed) {
            if (o.value("name", "") != name || !o.contains("rect"))
                continue;
            const auto& r = o["rect"];
            found = r.value("x", -1) == outputs[i].x && r.value("y", -1) == outputs[i].y &&
                    r.value("width", -1) == outputs[i].width &&
                    r.value("height", -1) == outputs[i].height;
        }
        if (!found)
            return false;
    }
    return true;
}

}  // namespace

// The outputs must be given in the order of their HEADLESS numbers. The timeout, in seconds,
// covers only the wait after the spawn, and why may be null.
std::unique_ptr<SwayRig> SwayRig::start(const std::vector<SwayOutput>& outputs, double timeout,
                                        std::string* why, bool xwayland,
                                        const std::optional<SwayBar>& bar) {
    auto fail = [why](std::string text) -> std::unique_ptr<SwayRig> {
        if (why)
            *why = std::move(text);
        return nullptr;
    };
    std::unique_ptr<SwayRig> rig(new SwayRig);
    if (rig->folder_.path().empty())
        return fail("no temporary folder");
    const bool root = ::geteuid() == 0;
    rig->runtimeDir_ = (rig->folder_.path() / "run").string();
    fs::create_directory(rig->runtimeDir_);
    if (root && ::chown(rig->runtimeDir_.c_str(), kNobody, kNoGroup) != 0)
        return fail("cannot give the runtime folder to nobody");
    ::chmod(rig->runtimeDir_.c_str(), 0700);
    // The folder above must be passable for nobody.
    ::chmod(rig->folder_.path().c_str(), 0755);

    const std::string config = (rig->folder_.path() / "config").string();
    {
        std::ofstream out(config);
        out << (xwayland ? "xwayland enable\n" : "xwayland disable\n");
        // sway names its X display only in its clients' environment. Xwayland admits only
        // its own user: root's test clients are let in first.
        if (xwayland)
            out << "exec /bin/sh -c '" << (root ? "xhost +si:localuser:root >/dev/null; " : "")
                << "printf %s \"$DISPLAY\" > " << rig->runtimeDir_ << "/x-display'\n";
        // Positions are written out, so two 1920 wide outputs at x 0 and 1920 lie side by side
        // whatever sway would choose by itself.
        for (std::size_t i = 0; i < outputs.size(); ++i)
            out << "output HEADLESS-" << i + 1 << " resolution " << outputs[i].width << "x"
                << outputs[i].height << " position " << outputs[i].x << " " << outputs[i].y << "\n";
        if (bar)
            out << "bar {\n  position " << (bar->top ? "top" : "bottom") << "\n  tray_output "
                << (bar->tray ? "*" : "none") << "\n}\n";
    }
    ::chmod(config.c_str(), 0644);
    const std::string logPath = (rig->folder_.path() / "sway.log").string();

    std::vector<std::string> argv;
    if (root)
        argv = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    // setpriv replaces itself with sway, so the spawned process id is sway's own in both cases.
    argv.insert(argv.end(), {"/usr/bin/sway", "-c", config});
    // This is the whole environment, with nothing inherited, so a desktop session around the test
    // cannot leak in through DISPLAY or WAYLAND_DISPLAY. The pixman renderer draws in software and
    // needs no GPU.
    std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + rig->runtimeDir_,
        "HOME=" + rig->runtimeDir_,
        "PATH=/usr/bin:/bin",
        "WLR_BACKENDS=headless",
        "WLR_HEADLESS_OUTPUTS=" + std::to_string(outputs.size()),
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman",
    };
    if (bar)
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bar->sessionBus);
    // The pointers refer into the strings of argv and env, so neither vector may change before the
    // spawn. Both lists end with a null pointer, as exec requires.
    std::vector<char*> argp, envp;
    for (auto& s : argv) argp.push_back(s.data());
    argp.push_back(nullptr);
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Comes after descriptor 1 is opened, so that errors land in the same log, which the failure
    // messages quote.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals that the test program blocks or ignores would otherwise stay so in sway, and SIGTERM
    // might not end it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 means a new group with the child's own id. The destructor can then signal sway and
    // the helpers that stay in its group together.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int rc =
        ::posix_spawn(&rig->pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        // Keeps the destructor from signalling a process that was never started.
        rig->pid_ = -1;
        return fail(std::string("cannot start sway: ") + std::strerror(rc));
    }

    const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                   std::chrono::duration<double>(timeout));
    while (SteadyClock::now() < deadline) {
        int status = 0;
        // This call has already reaped sway, so its id may be reused and must be forgotten before
        // the rig is destroyed.
        if (::waitpid(rig->pid_, &status, WNOHANG) == rig->pid_) {
            rig->pid_ = -1;
            return fail("sway ended: " + rig->log());
        }
        // Each value is kept once found, so later rounds look only for what is still absent.
        if (rig->socket_.empty()) {
            if (auto name = findFile(rig->runtimeDir_, "wayland-", ".lock");
                name && connects(rig->runtimeDir_ + "/" + *name))
                rig->socket_ = *name;
        }
        if (rig->ipc_.empty()) {
            if (auto name = findFile(rig->runtimeDir_, "sway-ipc.", ""))
                rig->ipc_ = rig->runtimeDir_ + "/" + *name;
        }
        if (xwayland && rig->xDisplay_.empty()) {
            std::ifstream in(rig->runtimeDir_ + "/x-display");
            // Until the shell command has written the file, the string stays empty and the next
            // round tries again.
            std::getline(in, rig->xDisplay_);
        }
        if (!rig->socket_.empty() && !rig->ipc_.empty() && (!xwayland || !rig->xDisplay_.empty())) {
            // A failed swaymsg or an unfinished layout is no error here, just a reason for another
            // round.
            if (auto json = rig->swaymsg({"-t", "get_outputs", "-r"});
                json && laidOut(*json, outputs))
                return rig;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The log is read into the message before the rig, and its folder with it, is destroyed.
    return fail("sway did not serve clients in time: " + rig->log());
}

// Asks the group to end, allows it two seconds, then kills what is left of it and reaps sway. A
// rig without a process does nothing.
SwayRig::~SwayRig() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // Left a zombie (WNOWAIT) until the group is gone, so that its id names nobody else.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    for (;;) {
        // With WNOHANG, waitid also returns 0 when nothing has ended yet. The zeroed si_pid tells
        // the two cases apart.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            break;
        if (SteadyClock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-pid_, SIGKILL);
    // Collects the zombie, and only now is the id free for reuse.
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

// DISPLAY is listed even without Xwayland, then with no value, so the map has the same keys in
// both cases.
std::map<std::string, std::optional<std::string>> SwayRig::clientEnv() const {
    return {{"XDG_RUNTIME_DIR", runtimeDir_},
            {"WAYLAND_DISPLAY", socket_},
            {"XDG_SESSION_TYPE", "wayland"},
            {"SWAYSOCK", ipc_},
            {"DISPLAY", xDisplay_.empty() ? std::nullopt : std::optional(xDisplay_)},
            {"XDG_CURRENT_DESKTOP", "sway"}};
}

// Gives the command's standard output, or nothing when it cannot start, does not end within the
// wait, is killed by a signal or exits with a code other than 0. The socket is passed as an
// argument, so the caller's SWAYSOCK does not matter.
std::optional<std::string> SwayRig::swaymsg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/swaymsg", "-s", ipc_};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::start(argv);
    if (!child)
        return std::nullopt;
    auto status = child->wait(5);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return child->out();
}

// Reads the file anew on each call, so it shows what has been written so far; without a file the
// text is empty.
std::string SwayRig::log() const {
    std::ifstream in(folder_.path() / "sway.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace nivlet::test
