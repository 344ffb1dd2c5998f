#include "homes_display.h"

// Qt before Xlib: Xlib's macros (None, Status, Bool) break Qt's headers.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <memory>
#include <optional>

#include "support/private_bus.h"
#include "support/qt/qt_app.h"
#include "support/xvfb.h"

namespace nivlet::test {

namespace {
struct Server {
    // The program's own session bus, so Qt (and the tray stand-ins) never reach the
    // machine's.
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Xvfb> xvfb;
    std::string display;
    Display* connection = nullptr;
};

Server& server() {
    static Server s = [] {
        Server made;
        std::string why;
        made.xvfb = Xvfb::start("1920x1080x24", 10, &why);
        if (!made.xvfb)
            return made;
        made.display = made.xvfb->display();
        made.bus = std::make_unique<PrivateBus>();
        setenv("DBUS_SESSION_BUS_ADDRESS", made.bus->address().c_str(), 1);
        setenv("DISPLAY", made.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        qtApp();
        made.connection = XOpenDisplay(made.display.c_str());
        return made;
    }();
    return s;
}
}  // namespace

const std::string& homesDisplay() {
    return server().display;
}

bool claimTrayProtocol(TrayProtocol protocol) {
    static std::optional<TrayProtocol> chosen;
    if (!chosen)
        chosen = protocol;
    return *chosen == protocol;
}

Display* testConnection() {
    return server().connection;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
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
