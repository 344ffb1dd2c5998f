#pragma once

#include <sys/types.h>

#include <bitset>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nivlet {

// What one X client has down on a display: X keycodes (8 to 255) and core buttons (1 to 8).
struct XHeldInput {
    std::bitset<256> keycodes;
    std::bitset<9> buttons;  // by button number
    bool empty() const { return keycodes.none() && buttons.none(); }
    friend bool operator==(const XHeldInput&, const XHeldInput&) = default;
};

// Hears what an X sink has down, each time that changes.
class XHeldInputWatcher {
  public:
    virtual ~XHeldInputWatcher() = default;
    // |display| is the name the sink's connection was opened with. False when the news
    // could not be taken now: the sink tells again with its next batch. Any thread.
    virtual bool held(const std::string& display, const XHeldInput& input) = 0;
};

// A way in other than an X display whose presses also outlive their client: the names
// its sink reports start with |prefix|, and |letGo| releases what is held there (called
// in the guardian, with the whole name). Keycodes are evdev codes + 8, as on X; buttons
// 1 and 3 are left and right.
struct GuardedWay {
    std::string prefix;
    void (*letGo)(const std::string& name, const XHeldInput& input) = nullptr;
};

// Keys pressed through XTest stay down after the pressing client is gone. The guardian
// is a small process of its own, forked at start-up, that learns over a socket what this
// process holds on each display. When the socket closes (this process ended, however:
// SIGKILL, a crash, the OOM killer) it lets go of exactly what was still held, on a
// connection of its own, and ends. A normal exit has let go of everything already, so
// the guardian just ends.
//
// Use: `auto guardian = XGuardian::start();` first thing in main, before any thread or
// socket exists; hand `guardian.get()` to chooseInputBackend (it reaches the X sink); keep
// it until the end of main. A null guardian (fork failed) only means nobody stands guard.
class XGuardian final : public XHeldInputWatcher {
  public:
    // |others|: the ways besides X displays that it stands guard for.
    static std::unique_ptr<XGuardian> start(std::vector<GuardedWay> others = {});
    // Closes the socket and waits (at most kEndWait, then kills it) for the guardian to
    // end, after it let go of whatever is still reported held.
    ~XGuardian() override;
    XGuardian(const XGuardian&) = delete;
    XGuardian& operator=(const XGuardian&) = delete;

    bool held(const std::string& display, const XHeldInput& input) override;
    pid_t pid() const { return pid_; }

    static constexpr double kEndWait = 2.0;

  private:
    XGuardian(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
    std::mutex lock_;
};

}  // namespace nivlet
