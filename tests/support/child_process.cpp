/*
 * Spawns a program with its standard output and error on two pipes and gathers both while a test
 * waits for a line or for the exit. start() builds the argument and environment arrays and gives
 * the read ends to the new object. readLine() and wait() each loop around pump(), the one place
 * that reads the pipes, until their own deadline passes. status_ stays empty until wait() has
 * reaped the child, and signal() and the destructor use it to tell whether the pid still belongs
 * to that child.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

extern char** environ;

namespace nivlet {

namespace {

using SteadyClock = std::chrono::steady_clock;

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

SteadyClock::time_point after(double seconds) {
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(seconds));
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::optional<std::string>>& env) {
    // Keyed by name, so an override replaces the inherited value instead of adding a second entry.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Splits at the first '=', so "A=b=c" becomes name "A" and value "b=c".
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
    // These pointers lead into envStrings, which must be complete by now: a later push_back could
    // move the strings. Both vectors have to live until posix_spawn returns.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // Copied because posix_spawn wants pointers to non-const characters. The first element must be
    // a path to the program, as posix_spawn does not search PATH.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the raw pipe ends out of spawned programs; the copies dup2 makes on 1
    // and 2 do not carry the flag and stay open.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return nullptr;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child starts with default signal handling and nothing blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set stored above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are closed on both paths, since a pipe reports end of output only
    // once no writer is left.
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, outPipe[0], errPipe[0]));
}

ChildProcess::~ChildProcess() {
    // An unreaped child keeps its pid reserved, so the kill cannot hit an unrelated process.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (errFd_ >= 0)
        ::close(errFd_);
}

void ChildProcess::pump(int milliseconds) {
    // poll skips entries with a negative descriptor, so a stream that has ended can keep its place
    // here.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, milliseconds) <= 0)
        return;
    int* fdOf[2] = {&outFd_, &errFd_};
    std::string* textOf[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
        // POLLHUP can come without POLLIN when the writer is gone; the read below then returns 0
        // and ends the stream.
        if (*fdOf[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        // One read per stream and call: 10000 waiting bytes need at least three calls.
        const ssize_t n = ::read(*fdOf[i], buffer, sizeof buffer);
        if (n > 0) {
            textOf[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            // End of output: a closed pipe polls as ready forever, so stop watching it.
            ::close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
}

// Looks in the text already read before it checks the time, so a buffered line is returned even
// with |seconds| at 0. After "a\nb" it returns "a" and sets consumed_ to 2; "b" is held back until
// its newline comes. out_ itself is never shortened.
std::optional<std::string> ChildProcess::readLine(double seconds) {
    const auto deadline = after(seconds);
    for (;;) {
        const auto newline = out_.find('\n', consumed_);
        if (newline != std::string::npos) {
            std::string line = out_.substr(consumed_, newline - consumed_);
            consumed_ = newline + 1;
            return line;
        }
        if (outFd_ < 0 || SteadyClock::now() >= deadline)
            return std::nullopt;
        pump(millisecondsUntil(deadline));
    }
}

void ChildProcess::signal(int sig) {
    if (!status_)
        ::kill(pid_, sig);
}

std::optional<int> ChildProcess::wait(double seconds) {
    const auto deadline = after(seconds);
    while (!status_) {
        int status = 0;
        // Does not block: the result is 0 while the child still runs.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = status;
            break;
        }
        if (SteadyClock::now() >= deadline)
            return std::nullopt;
        // Reading keeps a chatty child from blocking on a full pipe; the poll paces the loop.
        pump(std::min(20, millisecondsUntil(deadline)));
        if (outFd_ < 0 && errFd_ < 0)
            ::usleep(2000);
    }
    // The pipes close when the child is gone; collect what is left (bounded, in case
    // something the child started still holds them).
    for (int round = 0; round < 50 && (outFd_ >= 0 || errFd_ >= 0); ++round) pump(100);
    // The draining above has its own limit of 50 rounds of up to 100 ms, about 5 seconds, apart
    // from |seconds|. A later call finds status_ set and returns the same value.
    return status_;
}

}  // namespace nivlet
