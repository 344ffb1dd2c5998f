/*
 * Works out the desktop session from environment variables and, given its kind, tells whether the
 * available ways of posting input can reach it.
 */
#include "platform/linux/input_access.h"

#include <cstdlib>
#include <string_view>

namespace nivlet {

SessionKind sessionKind() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (type && std::string_view(type) == "wayland")
        return SessionKind::wayland;
    if (type && std::string_view(type) == "x11")
        return SessionKind::x11;
    // Any other type, such as tty, falls through to here. Wayland is tested first because Xwayland
    // sets DISPLAY in Wayland sessions as well.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return SessionKind::wayland;
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        return SessionKind::x11;
    return SessionKind::none;
}

bool inputReachesSession(SessionKind session, bool xTest, bool uinputWritable) {
    switch (session) {
        case SessionKind::x11:
            return xTest || uinputWritable;
        case SessionKind::wayland:
        case SessionKind::none:
            return uinputWritable;
    }
    return false;
}

}  // namespace nivlet
