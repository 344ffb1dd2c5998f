#pragma once

#include <cstdint>

namespace nivlet {

// What the session bus says about the RemoteDesktop portal, asked without a session (so
// no dialog can open).
struct PortalBusFacts {
    bool present = false;           // org.freedesktop.portal.Desktop is owned or activatable
    std::uint32_t version = 0;      // RemoteDesktop's version; 0 when it has no RemoteDesktop
    std::uint32_t deviceTypes = 0;  // its AvailableDeviceTypes
    // Keyboard and pointer can both be asked for.
    bool offersInput() const;
    friend bool operator==(const PortalBusFacts&, const PortalBusFacts&) = default;
};

// Asks the session bus (DBUS_SESSION_BUS_ADDRESS); each call waits at most |seconds|.
// Nothing there, or no session bus: absent facts.
PortalBusFacts probePortal(double seconds = 3);

}  // namespace nivlet
