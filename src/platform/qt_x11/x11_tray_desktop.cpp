/*
 * Answers questions about the system tray by passing each to Xlib or an X11 helper on one shared
 * display. The factory makes the object only where Qt has that display, so methods use it
 * unchecked.
 */
#include "platform/qt_x11/x11_tray_desktop.h"

#include <QGuiApplication>
#include <string>

#include "platform/x11/x11_cursor.h"
#include "platform/x11/x11_panel.h"
#include "platform/x11/x11_tray_backdrop.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace nivlet {

namespace {

class X11TrayDesktop final : public TrayDesktop {
  public:
    explicit X11TrayDesktop(_XDisplay* dpy) : dpy_(dpy) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy_));
        // False creates the atom if no tray has named it yet; default screen 0 gives
        // _NET_SYSTEM_TRAY_S0.
        selection_ = XInternAtom(dpy_, name.c_str(), False);
    }

    unsigned long trayOwner() override { return XGetSelectionOwner(dpy_, selection_); }

    std::optional<Point> windowOnDesktop(unsigned long window) override {
        return nivlet::windowOnDesktop(dpy_, window);
    }

    bool composited() override { return compositingManagerRunning(dpy_); }

    std::optional<std::uint32_t> trayForeground() override {
        // The owner is asked afresh, so a restarted tray is followed; without one, None (0) is
        // passed.
        return trayForegroundColour(dpy_, trayOwner());
    }

    std::vector<std::uint32_t> pixelsAround(unsigned long window) override {
        return trayPixelsAround(dpy_, window);
    }

  private:
    // Borrowed from Qt, never closed here.
    _XDisplay* dpy_;
    unsigned long selection_ = 0;
};

}  // namespace

std::unique_ptr<TrayDesktop> makeX11TrayDesktop() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return std::make_unique<X11TrayDesktop>(x11->display());
}

}  // namespace nivlet
