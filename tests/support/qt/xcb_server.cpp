/*
 * Starts a plain X server, a private bus and the Qt application once per process, and hands out
 * the same XcbServer afterwards.
 */
#include "support/qt/xcb_server.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "support/private_bus.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"

namespace nivlet::test {

const XcbServer& xcbServer() {
    struct Held {
        std::unique_ptr<PrivateBus> bus;
        std::unique_ptr<Xvfb> xvfb;
        XcbServer server;
    };
    static Held held = [] {
        Held made;
        std::string why;
        made.xvfb = Xvfb::start("1920x1080x24", 10, &why);
        if (!made.xvfb)
            return made;
        made.server.display = made.xvfb->display();
        made.bus = std::make_unique<PrivateBus>();
        // The environment must be complete before qtApp(), because Qt picks its platform, display
        // and session bus from it. Without Xvfb none of this runs and |display| stays empty.
        setenv("DBUS_SESSION_BUS_ADDRESS", made.bus->address().c_str(), 1);
        setenv("DISPLAY", made.server.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        qtApp();
        made.server.connection = XOpenDisplay(made.server.display.c_str());
        return made;
    }();
    return held.server;
}

}  // namespace nivlet::test
