#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nivlet {

// A desktop's portal backend as the real frontend (xdg-desktop-portal 1.16) talks to it:
// org.freedesktop.impl.portal.RemoteDesktop and .ScreenCast on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, owning |busName|.
//
// With |mutter| set it does what GNOME's backend does with mutter's own D-Bus API: Start
// makes a mutter remote-desktop session, a linked screen-cast session recording each
// connector selected, waits for every stream's PipeWire node, starts, and answers with the
// granted devices and the streams' position and size; every Notify call goes on to mutter,
// and mutter closing its session closes ours (Session.Closed). Without it, Start answers
// with devices only and input goes nowhere.
//
// It serves on a thread of its own (sdbus-c++'s event loop).
class PortalBackendStandIn {
  public:
    struct Options {
        std::string busName = "org.freedesktop.impl.portal.desktop.nivlettest";
        std::uint32_t availableDevices = 3;  // keyboard | pointer
        // What Start grants of what was selected (the user's choice in the dialog).
        std::uint32_t grantedDevices = 3;
        std::uint32_t version = 1;
        // Start's response: 0 allowed, 1 cancelled by the user.
        std::uint32_t startResponse = 0;
        bool mutter = true;
        std::vector<std::string> connectors = {"Meta-0"};
    };

    // What the frontend passed on, for the tests to compare.
    struct Seen {
        int sessions = 0;
        std::optional<std::uint32_t> selectedDevices;
        std::optional<std::uint32_t> selectedSources;
        std::optional<std::uint32_t> persistMode;
        std::optional<std::string> restoreToken;
        int closes = 0;
    };

    // Throws when the bus cannot be reached or the name is taken.
    explicit PortalBackendStandIn(Options options);
    ~PortalBackendStandIn();
    PortalBackendStandIn(const PortalBackendStandIn&) = delete;
    PortalBackendStandIn& operator=(const PortalBackendStandIn&) = delete;

    Seen seen() const;
    // Mutter's remote-desktop session paths of the sessions started so far.
    std::vector<std::string> mutterSessions() const;

    // Mutter ends every session it has for us, as when the user stops sharing (mutter
    // lets only a session's creator stop it). Returns once the stand-in has asked.
    void stopMutterSessions() const;

    // The .portal file that makes the frontend use this backend for |desktop|.
    static std::string portalFile(const std::string& busName, const std::string& desktop);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
