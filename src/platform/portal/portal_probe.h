#pragma once

#include <optional>

#include "input/input_way.h"

namespace nivlet {

// The RemoteDesktop portal as the session bus (DBUS_SESSION_BUS_ADDRESS) offers it:
// whether org.freedesktop.portal.Desktop is owned or activatable, then its RemoteDesktop
// version and AvailableDeviceTypes. Asked without a session, so no dialog opens; each
// call waits at most |seconds|. Absent without a session bus, a portal, or RemoteDesktop.
std::optional<PortalFacts> probePortal(double seconds = 3);

}  // namespace nivlet
