/*
 * Runs a dbus-daemon as a child process on a generated configuration, learns its address through a
 * pipe and puts that address in an environment variable for the object's lifetime. A process-wide
 * set of live addresses lets requireSystemBusIsPrivate() tell such a bus from any other. The
 * destructor withdraws the address, restores the variable, stops the daemon and removes the
 * folder. Each object puts back the value it found, so objects that share a variable must be
 * destroyed in reverse order of construction.
 */
#include "support/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>

extern char** environ;

namespace nivlet {

namespace {

constexpr char kEnv[] = "DBUS_SYSTEM_BUS_ADDRESS";
constexpr int kStartSeconds = 10;

// Guards liveBuses(). Both are function-local statics, so they exist by their first use, even from
// another static's initialiser.
std::mutex& busesLock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& liveBuses() {
    static std::set<std::string> buses;
    return buses;
}

// A session-type bus that lets anyone own any name (the stand-in owns org.bluez) and
// talk to anyone. It listens in the test's own folder only.
std::string config(const std::filesystem::path& folder, PrivateBus::Policy policy) {
    // Goes after the allow rules in the policy, because the last matching rule wins in
    // dbus-daemon.
    const std::string deny = policy == PrivateBus::Policy::denyBluez
                                 ? "    <deny send_destination=\"org.bluez\"/>\n"
                                 : "";
    // Without a user rule the daemon accepts connections from its own user only.
    const std::string users =
        policy == PrivateBus::Policy::anyUser ? "    <allow user=\"*\"/>\n" : "";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           folder.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n" +
           deny + users +
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

PrivateBus::PrivateBus(Policy policy, Role role)
    : variable_(role == Role::system ? kEnv : "DBUS_SESSION_BUS_ADDRESS") {
    char tmpl[] = "/tmp/nivlet-bus-XXXXXX";
    if (!::mkdtemp(tmpl))
        throw std::runtime_error("private bus: no temporary folder");
    folder_ = tmpl;
    const auto conf = folder_ / "bus.conf";
    std::ofstream(conf) << config(folder_, policy);
    // mkdtemp makes the folder 0700, which would keep other users from the socket. This gives
    // 0755: they can enter and read, but not create files.
    if (policy == Policy::anyUser)
        std::filesystem::permissions(folder_, std::filesystem::perms::all &
                                                  ~std::filesystem::perms::group_write &
                                                  ~std::filesystem::perms::others_write);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("private bus: pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 3 does not carry the close-on-exec flag, so it outlives the exec
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Its complaints (refused calls in the AccessDenied tests) are expected noise.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The daemon picks the socket's name inside the folder itself, so the address is known only
    // once it prints it on descriptor 3.
    const std::string confArg = "--config-file=" + conf.string();
    const char* argv[] = {"dbus-daemon", confArg.c_str(), "--nofork", "--print-address=3", nullptr};
    const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr,
                                  const_cast<char* const*>(argv), environ);
    // With the parent's write end closed as well, a daemon that exits early shows up as end of
    // file, not as a wait until the deadline.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (rc != 0) {
        ::close(pipe[0]);
        pid_ = -1;
        throw std::runtime_error("private bus: cannot start dbus-daemon");
    }

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    // The address may arrive in pieces, so they are collected up to the newline. Polling in 100 ms
    // steps keeps the deadline checked while nothing comes.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{pipe[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    // Reached on timeout and on end of file alike. The destructor does not run for a constructor
    // that throws, so the child is killed and reaped here.
    if (line.find('\n') == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("private bus: dbus-daemon gave no address");
    }
    address_ = line.substr(0, line.find('\n'));
    {
        std::lock_guard lock(busesLock());
        liveBuses().insert(address_);
    }
    // Copied before setenv replaces the value. An unset variable leaves the optional empty, which
    // makes the destructor unset it again.
    if (const char* old = std::getenv(variable_))
        previousAddress_ = old;
    ::setenv(variable_, address_.c_str(), 1);
}

PrivateBus::~PrivateBus() {
    {
        std::lock_guard lock(busesLock());
        liveBuses().erase(address_);
    }
    if (previousAddress_) {
        ::setenv(variable_, previousAddress_->c_str(), 1);
    } else {
        ::unsetenv(variable_);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // 200 rounds of 10 ms give the daemon about two seconds to exit.
        int status = 0;
        // Bounded: a daemon that ignores SIGTERM is killed.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // Marks the child as reaped, so that the SIGKILL below cannot hit a process that
                // has since got the same pid.
                pid_ = -1;
                break;
            }
            ::usleep(10 * 1000);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PrivateBus::requireSystemBusIsPrivate() {
    const char* address = std::getenv(kEnv);
    std::lock_guard lock(busesLock());
    // Compares the exact string the daemon printed; the same bus written in another form is
    // refused, as is an unset variable.
    if (!address || !liveBuses().contains(address)) {
        throw std::runtime_error(
            "refusing to run: DBUS_SYSTEM_BUS_ADDRESS does not name the test's private bus");
    }
}

}  // namespace nivlet
