/*
 * Starts a private X server as a child process and runs other programs against it. The server
 * inherits the write end of a pipe and reports its display number there; start() then tries that
 * display's socket until one attempt is answered, and only then hands out the object. Reading the
 * number and waiting for the answer share one deadline. Children have to be reaped, which
 * waitFor() does both for a normal end and for stop().
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

extern char** environ;

namespace nivlet::test {

namespace {

// Monotonic seconds, so a change of the system clock cannot stretch or cut a timeout.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for |pid| to end, at most |timeout| seconds. Its wait status, or nothing.
std::optional<int> waitFor(pid_t pid, double timeout) {
    const double until = now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG gives 0 while the child still runs. Once the pid comes back the child is reaped,
        // and its status cannot be fetched a second time.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return status;
        if (r < 0 && errno != EINTR)
            return std::nullopt;
        if (now() > until)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Also reaps the child; one that outlasts SIGTERM by 5 seconds gets SIGKILL.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (!waitFor(pid, 5)) {
        kill(pid, SIGKILL);
        waitFor(pid, 5);
    }
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keepFd,
            int keepAs) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The copy made by dup2 has no close-on-exec flag, so it survives into the new program while
    // the O_CLOEXEC original does not.
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, keepAs);
    // The pointers borrow from argv and env, which outlive the call; both arrays must end in a
    // null pointer.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Sends an X connection set-up and waits for the server's answer.
bool answers(int number, double until) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "/tmp/.X11-unix/X%d", number);
    bool ok = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // Byte order 'l' (least significant first), protocol 11.0, and zero lengths for the
        // authorisation name and data.
        const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (write(fd, setup, sizeof setup) == sizeof setup) {
            pollfd p{fd, POLLIN, 0};
            // Clamped at 0, as a negative timeout would make poll wait without limit; 1.25 s left
            // gives 1250 ms.
            const int ms = static_cast<int>(std::max(0.0, until - now()) * 1000);
            unsigned char reply = 0;
            ok = poll(&p, 1, ms) == 1 && read(fd, &reply, 1) == 1;  // any answer will do
        }
    }
    close(fd);
    return ok;
}

}  // namespace

std::unique_ptr<Xvfb> Xvfb::start(const std::string& screen, double timeout, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail("no pipe");
    constexpr int kChildFd = 3;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen", "0", screen,
                             "-nolisten", "tcp", "-noreset"},
                            env, fds[1], kChildFd);
    // With this copy left open, the read below would never see end of file if Xvfb died early.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return fail("Xvfb is not installed (apt-get install xvfb)");
    }
    const double until = now() + timeout;
    std::string number;
    // Collects bytes up to the newline, so "99\n" gives "99".
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ms = static_cast<int>(std::max(0.0, until - now()) * 1000);
        if (poll(&p, 1, ms) != 1)
            break;
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        stop(pid);
        return fail("Xvfb did not report a display number in time");
    }
    const int n = std::atoi(number.c_str());
    while (!answers(n, until)) {
        // A status here means the child is already reaped, so stop() is not called.
        if (waitFor(pid, 0))
            return fail("Xvfb :" + number + " ended at start");
        if (now() > until) {
            stop(pid);
            return fail("Xvfb :" + number + " did not answer in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb() {
    stop(pid_);
}

int runWithDisplay(const std::string& display, const std::vector<std::string>& argv,
                   double timeout) {
    std::vector<std::string> env;
    // An inherited DISPLAY is left out, so the child finds only the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    const pid_t pid = spawn(argv, env, -1, -1);
    if (pid < 0)
        return -1;
    auto status = waitFor(pid, timeout);
    if (!status) {
        stop(pid);
        return -1;
    }
    // A child ended by a signal gives -1 too.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace nivlet::test
