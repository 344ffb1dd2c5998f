#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nivlet {

// org.freedesktop.portal.Desktop as a frontend of RemoteDesktop version 2 (xdg-desktop-
// portal 1.17 and later) answers a client, for what Debian 12's 1.16 cannot show: a grant
// kept across runs. SelectDevices takes persist_mode and restore_token; Start answers with
// the devices, one monitor stream and, when persisting was asked, a new restore_token
// (each token is good once). Requests answer at once (as when a kept grant is restored, or
// the user allows it); no input goes anywhere. Owns the name on the session bus named by
// DBUS_SESSION_BUS_ADDRESS, and serves on a thread of its own.
class PortalFrontendStandIn {
  public:
    struct Options {
        std::uint32_t version = 2;
        std::uint32_t availableDevices = 3;
    };
    // What SelectDevices was given, call by call.
    struct Selection {
        std::optional<std::uint32_t> persistMode;
        std::optional<std::string> restoreToken;
        bool restored = false;  // the token was one this frontend gave and not used yet
        friend bool operator==(const Selection&, const Selection&) = default;
    };

    explicit PortalFrontendStandIn(Options options);
    ~PortalFrontendStandIn();
    PortalFrontendStandIn(const PortalFrontendStandIn&) = delete;
    PortalFrontendStandIn& operator=(const PortalFrontendStandIn&) = delete;

    std::vector<Selection> selections() const;
    // The tokens handed out so far, in order.
    std::vector<std::string> tokens() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
