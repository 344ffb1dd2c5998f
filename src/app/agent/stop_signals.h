#pragma once

#include <array>
#include <csignal>
#include <optional>

namespace nivlet {

// The ways a desktop, a terminal or a user asks the agent to stop: SIGINT, SIGTERM, SIGHUP
// (the terminal went away) and SIGQUIT. From construction on they no longer end the
// process at once: each one makes fd() readable, so that the main loop ends and every
// object goes in order, letting go of what the remotes hold. Deaths that no handler sees
// (SIGKILL, a crash) are the X guardian's (platform/x11/x_guardian.h).
//
// One per process, made on the main thread before any other thread starts (so that they
// all inherit the same mask). Headless: an asio descriptor waits on fd(). Qt: a
// QSocketNotifier on fd() (QSocketNotifier::Read) that quits the application.
class StopSignals {
  public:
    StopSignals();
    // Puts the default actions back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop signal has come; non-blocking, close-on-exec.
    int fd() const { return readFd_; }
    // The next signal that came, absent when none is waiting.
    std::optional<int> take();

    static constexpr std::array<int, 4> kSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

  private:
    int readFd_ = -1;
};

}  // namespace nivlet
