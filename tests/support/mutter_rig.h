#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/portal_backend_stand_in.h"
#include "support/private_bus.h"

namespace nivlet {

// GNOME's input path as a test can have it: a private session bus and XDG_RUNTIME_DIR,
// PipeWire, `mutter --headless --wayland --no-x11` with one virtual monitor, and (with a
// portal) the real xdg-desktop-portal frontend in front of our backend stand-in, which
// forwards to mutter's own D-Bus API. Mutter runs without animations (a window zooming
// in moves what its clients see). Its layout is US: without GNOME Shell nothing sets
// another. While it lives, DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR and WAYLAND_DISPLAY of this process name it; everything it started is
// stopped by pid when it goes.
class MutterRig {
  public:
    struct Options {
        std::string monitor = "1024x768";
        bool pipewire = true;
        // Starts the frontend and the stand-in (whose options these are).
        std::optional<PortalBackendStandIn::Options> portal = PortalBackendStandIn::Options{};
        // Mutter runs Xwayland, as GNOME does; its clients get DISPLAY and XAUTHORITY.
        bool xwayland = false;
    };

    // Throws with what went wrong when a part does not come up (bounded waits).
    explicit MutterRig(Options options);
    MutterRig() : MutterRig(Options{}) {}
    ~MutterRig();
    MutterRig(const MutterRig&) = delete;
    MutterRig& operator=(const MutterRig&) = delete;

    // The environment a child of the test needs to be a client of this desktop.
    std::map<std::string, std::optional<std::string>> clientEnvironment() const;
    const std::filesystem::path& runtimeDir() const { return runtime_; }
    const std::string& waylandDisplay() const { return display_; }
    // Xwayland's display (":N") and the cookie file its clients need; empty without it.
    const std::string& xDisplay() const { return xDisplay_; }
    const std::string& xAuthority() const { return xAuthority_; }
    PortalBackendStandIn* backend() { return backend_.get(); }
    ChildProcess& mutter() { return *mutter_; }
    // What mutter, PipeWire and the frontend said so far (for a failure's message).
    std::string log() const;
    // Stops the frontend (as when the user's portal service goes away).
    void stopFrontend();

  private:
    std::filesystem::path folder_;
    std::filesystem::path runtime_;
    std::string display_;
    std::string xDisplay_;
    std::string xAuthority_;
    std::map<std::string, std::optional<std::string>> previous_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> mutter_;
    std::unique_ptr<PortalBackendStandIn> backend_;
    std::unique_ptr<ChildProcess> frontend_;
};

// Whether |name| has an owner on the session bus, asked for at most |seconds|.
bool waitForBusName(const std::string& name, double seconds);

}  // namespace nivlet
