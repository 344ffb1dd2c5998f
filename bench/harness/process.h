#pragma once
// Child processes for the bench driver: started with fork/exec, their output in files,
// stopped by their own pid (TERM, a bounded wait, then KILL). Every child is also
// listed in a registry so that a signal to the driver stops them all before it exits.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nivlet::bench {

inline std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Pids the driver started and has not reaped yet; plain array so a signal handler may walk it.
struct ChildRegistry {
    static constexpr int kMax = 64;
    std::array<std::atomic<pid_t>, kMax> pids{};

    static ChildRegistry& instance() {
        static ChildRegistry r;
        return r;
    }
    void add(pid_t pid) {
        for (auto& p : pids) {
            pid_t zero = 0;
            if (p.compare_exchange_strong(zero, pid))
                return;
        }
    }
    void remove(pid_t pid) {
        for (auto& p : pids) {
            pid_t want = pid;
            if (p.compare_exchange_strong(want, 0))
                return;
        }
    }
    // Async-signal-safe: only kill().
    void killAll(int sig) {
        for (auto& p : pids) {
            pid_t pid = p.load();
            if (pid > 0)
                kill(pid, sig);
        }
    }
};

struct SpawnOptions {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // added to (or replacing in) the driver's own
    std::vector<std::string> unset;          // taken out of the driver's own
    std::string stdoutPath = "/dev/null";
    std::string stderrPath = "/dev/null";
    bool stdinPipe = false;    // the driver writes to the child's standard input
    std::vector<int> keepFds;  // inherited descriptors (cleared of close-on-exec)
};

class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child(Child&& o) noexcept { *this = std::move(o); }
    Child& operator=(Child&& o) noexcept {
        if (this != &o) {
            stop();
            pid_ = o.pid_;
            stdin_ = o.stdin_;
            status_ = o.status_;
            name_ = std::move(o.name_);
            stdoutPath_ = std::move(o.stdoutPath_);
            stderrPath_ = std::move(o.stderrPath_);
            o.pid_ = -1;
            o.stdin_ = -1;
        }
        return *this;
    }
    ~Child() { stop(); }

    static std::optional<Child> spawn(const SpawnOptions& o) {
        if (o.argv.empty())
            return std::nullopt;
        int in[2] = {-1, -1};
        if (o.stdinPipe && pipe2(in, O_CLOEXEC) != 0)
            return std::nullopt;
        // Built before fork: the child only calls async-signal-safe functions.
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos &&
                (o.env.count(kv.substr(0, eq)) ||
                 std::find(o.unset.begin(), o.unset.end(), kv.substr(0, eq)) != o.unset.end()))
                continue;
            envStrings.push_back(kv);
        }
        for (const auto& [k, v] : o.env) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = o.argv;
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);

        pid_t pid = fork();
        if (pid < 0)
            return std::nullopt;
        if (pid == 0) {
            setpgid(0, 0);  // its own group, so a terminal ^C reaches the driver only
            int out = open(o.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(o.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0)
                dup2(out, 1);
            if (err >= 0)
                dup2(err, 2);
            if (o.stdinPipe) {
                dup2(in[0], 0);
            } else {
                int nul = open("/dev/null", O_RDONLY);
                if (nul >= 0)
                    dup2(nul, 0);
            }
            for (int fd : o.keepFds) fcntl(fd, F_SETFD, 0);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        Child c;
        c.pid_ = pid;
        c.name_ = o.argv[0];
        c.stdoutPath_ = o.stdoutPath;
        c.stderrPath_ = o.stderrPath;
        if (o.stdinPipe) {
            close(in[0]);
            c.stdin_ = in[1];
        }
        ChildRegistry::instance().add(pid);
        return c;
    }

    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0)
            return false;
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped(st);
            return false;
        }
        return true;
    }
    // Exit status once reaped (-1 while running or when killed by a signal).
    int exitStatus() const { return status_; }

    void writeStdin(const std::string& text) {
        if (stdin_ < 0)
            return;
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            ssize_t n = write(stdin_, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void closeStdin() {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }

    // Waits at most |seconds| for the child to end by itself.
    bool waitExit(double seconds) {
        auto until = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
        while (running()) {
            if (monotonicNs() > until)
                return false;
            sleepSeconds(0.005);
        }
        return true;
    }

    // TERM, up to |grace| seconds, then KILL; always reaps.
    void stop(double grace = 2.0) {
        closeStdin();
        if (pid_ <= 0)
            return;
        if (running()) {
            kill(pid_, SIGTERM);
            if (!waitExit(grace)) {
                kill(pid_, SIGKILL);
                int st = 0;
                if (waitpid(pid_, &st, 0) == pid_)
                    reaped(st);
            }
        }
        pid_ = -1;
    }

    void signal(int sig) {
        if (pid_ > 0)
            kill(pid_, sig);
    }

    std::string output() const { return readFile(stdoutPath_); }
    std::string errors() const { return readFile(stderrPath_); }
    const std::string& stdoutPath() const { return stdoutPath_; }

    // Waits at most |seconds| for |needle| in the child's standard output; the text of
    // the line that holds it, or absent (also when the child ended first).
    std::optional<std::string> waitForLine(const std::string& needle, double seconds) {
        auto until = monotonicNs() + static_cast<std::int64_t>(seconds * 1e9);
        for (;;) {
            std::string out = output();
            auto at = out.find(needle);
            if (at != std::string::npos) {
                auto begin = out.rfind('\n', at);
                begin = begin == std::string::npos ? 0 : begin + 1;
                auto end = out.find('\n', at);
                if (end != std::string::npos)
                    return out.substr(begin, end - begin);
            }
            if (!running() || monotonicNs() > until)
                return std::nullopt;
            sleepSeconds(0.005);
        }
    }

  private:
    void reaped(int st) {
        ChildRegistry::instance().remove(pid_);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int status_ = -1;
    std::string name_;
    std::string stdoutPath_;
    std::string stderrPath_;
};

// CPU time a process has used so far, in nanoseconds: the sum over its live threads of
// schedstat's run time (nanosecond resolution, unlike the 10 ms ticks of /proc/<pid>/stat).
// The thread |except| (a tid) is left out: a helper that is not the process's own work.
inline std::optional<std::int64_t> processCpuNs(pid_t pid, pid_t except = 0) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::int64_t total = 0;
    bool any = false;
    if (auto* d = opendir(dir.c_str())) {
        while (auto* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            if (except > 0 && std::atoi(e->d_name) == except)
                continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            std::int64_t run = 0;
            if (in >> run) {
                total += run;
                any = true;
            }
        }
        closedir(d);
    }
    if (any || except > 0)
        return total;
    // Fallback: utime + stime in clock ticks.
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return (utime + stime) * 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

// Share of one core that |pid| used over |seconds|, as a percentage.
inline std::optional<double> cpuPercentOver(pid_t pid, double seconds) {
    auto c0 = processCpuNs(pid);
    auto t0 = monotonicNs();
    sleepSeconds(seconds);
    auto c1 = processCpuNs(pid);
    auto t1 = monotonicNs();
    if (!c0 || !c1)
        return std::nullopt;
    return 100.0 * static_cast<double>(*c1 - *c0) / static_cast<double>(t1 - t0);
}

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
inline std::optional<double> statusKiB(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::atof(line.c_str() + key.size() + 1);
    }
    return std::nullopt;
}

}  // namespace nivlet::bench
