#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nivlet {

// A program started by a test with its standard output and error on pipes. Every wait is
// bounded; a child still running when this is destroyed is killed by pid and reaped.
class ChildProcess {
  public:
    // Starts |argv| with the test's environment, where |env| sets (or, with a value of
    // nullopt, removes) variables. Null when it cannot start.
    static std::unique_ptr<ChildProcess> start(
        const std::vector<std::string>& argv,
        const std::map<std::string, std::optional<std::string>>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next whole line of standard output (without its newline), waiting at most
    // |seconds|; absent when none came in time or the output ended.
    std::optional<std::string> readLine(double seconds);
    void signal(int sig);
    // Waits at most |seconds| for the child to end, collecting what is left of its output.
    // The raw wait status, or absent when it did not end in time.
    std::optional<int> wait(double seconds);

    pid_t pid() const { return pid_; }
    // Everything read so far from each stream.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    ChildProcess(pid_t pid, int outFd, int errFd) : pid_(pid), outFd_(outFd), errFd_(errFd) {}
    // Reads what is available from both pipes, waiting at most |milliseconds|.
    void pump(int milliseconds);

    pid_t pid_;
    int outFd_;
    int errFd_;
    std::optional<int> status_;
    std::string out_;
    std::string err_;
    std::size_t consumed_ = 0;  // of out_, by readLine
};

}  // namespace nivlet
