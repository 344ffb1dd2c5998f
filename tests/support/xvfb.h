#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace nivlet::test {

// A private Xvfb on a display number it picks itself (-displayfd), so tests can run in
// parallel. Stopped by pid when destroyed.
class Xvfb {
  public:
    // Starts Xvfb with one screen of |screen| ("WxHxD") and waits, at most |timeout|
    // seconds, until it answers a connection. Null (with |why| set) when it cannot.
    static std::unique_ptr<Xvfb> start(const std::string& screen, double timeout, std::string* why);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N"
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
    pid_t pid_;
    std::string display_;
};

// Runs |argv| with DISPLAY=|display| and waits for it (at most |timeout| seconds, then
// it is killed). Its exit status, or -1 when it did not start or end in time.
int runWithDisplay(const std::string& display, const std::vector<std::string>& argv,
                   double timeout = 10);

}  // namespace nivlet::test

// In a test body: a started Xvfb in |var|, or the test is skipped saying why.
#define NIVLET_START_XVFB(var, screen)                             \
    std::string var##Why;                                          \
    auto var = ::nivlet::test::Xvfb::start(screen, 10, &var##Why); \
    if (!var)                                                      \
    GTEST_SKIP() << "Xvfb cannot start here: " << var##Why
