#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace nivlet::test {

// A swaybar across the top of every output, on a session bus that lets sway's user in.
struct SwayBar {
    std::string sessionBus;
    bool tray = true;  // its tray hosts StatusNotifierItems (its own watcher)
    bool top = true;   // else at the bottom
};

// One headless output of a sway rig, at its place in the layout (logical pixels).
struct SwayOutput {
    int x = 0, y = 0;
    int width = 1024, height = 768;
};

// A headless sway (pixman renderer, no physical devices) on a private XDG_RUNTIME_DIR, as
// an unprivileged user when the tests run as root (sway refuses root). Everything it
// starts is in one process group, stopped when this is destroyed.
class SwayRig {
  public:
    // Starts sway with |outputs| (HEADLESS-1, HEADLESS-2… in that order) and waits, at
    // most |timeout| seconds, until it serves clients with that layout. With |xwayland|,
    // sway offers an X display (Xwayland, started at its first client). Null (with |why|
    // set) when it cannot.
    // With |bar|, sway runs a swaybar as it describes.
    static std::unique_ptr<SwayRig> start(const std::vector<SwayOutput>& outputs, double timeout,
                                          std::string* why, bool xwayland = false,
                                          const std::optional<SwayBar>& bar = {});
    ~SwayRig();
    SwayRig(const SwayRig&) = delete;
    SwayRig& operator=(const SwayRig&) = delete;

    // The environment a client of this compositor runs with (for ChildProcess::start);
    // DISPLAY is set only where sway offers Xwayland.
    std::map<std::string, std::optional<std::string>> clientEnv() const;
    const std::string& runtimeDir() const { return runtimeDir_; }
    // "wayland-N", in runtimeDir().
    const std::string& socketName() const { return socket_; }
    // The absolute path of the Wayland socket, for wl_display_connect.
    std::string socketPath() const { return runtimeDir_ + "/" + socket_; }
    // Runs swaymsg with |args| against this sway; its output, or absent when it failed.
    std::optional<std::string> swaymsg(const std::vector<std::string>& args) const;
    // What sway said so far (for a failure's message).
    std::string log() const;
    pid_t pid() const { return pid_; }
    // Xwayland's display (":N"); empty without it.
    const std::string& xDisplay() const { return xDisplay_; }

  private:
    SwayRig() = default;
    TempFolder folder_;
    std::string runtimeDir_;
    std::string socket_;
    std::string ipc_;
    std::string xDisplay_;
    pid_t pid_ = -1;
};

}  // namespace nivlet::test

// In a test body: a started sway in |var|, or the test fails saying why (the packages
// are installed by ./nivlet test, so a missing compositor is a fault, not a skip).
#define NIVLET_START_SWAY(var, ...)                                        \
    std::string var##Why;                                                  \
    auto var = ::nivlet::test::SwayRig::start(__VA_ARGS__, 10, &var##Why); \
    if (!var)                                                              \
    FAIL() << "sway cannot start here: " << var##Why
