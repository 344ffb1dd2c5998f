#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nivlet {

// Waits at most |seconds| for the child |pid| to end and reaps it; its wait status.
inline std::optional<int> waitForChild(pid_t pid, double seconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(seconds * 1000));
    ::close(fd);
    int status = 0;
    if (ready != 1 || ::waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    return status;
}

// A named pipe a detached program reports into: one line, read with a bounded wait.
class ReportPipe {
  public:
    explicit ReportPipe(std::filesystem::path path) : path_(std::move(path)) {
        ::mkfifo(path_.c_str(), 0600);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ReportPipe() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReportPipe(const ReportPipe&) = delete;
    ReportPipe& operator=(const ReportPipe&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // The next line written, or nothing within |seconds|.
    std::optional<std::string> readLine(double seconds) {
        std::string line;
        const int budget = static_cast<int>(seconds * 1000);
        for (int waited = 0; waited <= budget; waited += 50) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1 && (p.revents & POLLIN)) {
                char c;
                while (::read(fd_, &c, 1) == 1) {
                    if (c == '\n')
                        return line;
                    line += c;
                }
            }
        }
        return std::nullopt;
    }

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace nivlet
