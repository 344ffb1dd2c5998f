/*
 * Fakes pointer input with XTest on the test program's shared X server; the XSync after each event
 * returns only once the server has processed it.
 */
#include "homes_display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <optional>

#include "support/qt/xcb_server.h"

namespace nivlet::test {

const std::string& homesDisplay() {
    return xcbServer().display;
}

bool claimTrayProtocol(TrayProtocol protocol) {
    static std::optional<TrayProtocol> chosen;
    // The first caller fixes the protocol for the whole process; later calls only compare with it.
    if (!chosen)
        chosen = protocol;
    return *chosen == protocol;
}

Display* testConnection() {
    return xcbServer().connection;
}

void movePointer(int x, int y) {
    Display* d = testConnection();
    XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
    XSync(d, False);
}

void pressButton(unsigned button, bool down) {
    Display* d = testConnection();
    XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
    XSync(d, False);
}

void clickButton(unsigned button) {
    pressButton(button, true);
    pressButton(button, false);
}

}  // namespace nivlet::test
