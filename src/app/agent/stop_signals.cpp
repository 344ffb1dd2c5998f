#include "app/agent/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace nivlet {

namespace {

int gWriteFd = -1;

void onSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    // A full pipe already says that a stop is wanted.
    if (::write(gWriteFd, &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        std::abort();  // no descriptors at start-up: nothing else would work either
    readFd_ = fds[0];
    gWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

StopSignals::~StopSignals() {
    for (int sig : kSignals) std::signal(sig, SIG_DFL);
    ::close(readFd_);
    ::close(gWriteFd);
    gWriteFd = -1;
}

std::optional<int> StopSignals::take() {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(readFd_, &byte, 1);
        if (n == 1)
            return int(byte);
        if (n < 0 && errno == EINTR)
            continue;
        return std::nullopt;
    }
}

}  // namespace nivlet
