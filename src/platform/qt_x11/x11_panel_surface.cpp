#include "platform/qt_x11/x11_panel_surface.h"

#include <QGuiApplication>
#include <QWindow>
#include <vector>

#include "platform/x11/x11_cursor.h"
#include "platform/x11/x11_panel.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

namespace nivlet {

namespace {

// Qt's xcb plugin reads this window property when it creates the native window and sets
// _NET_WM_WINDOW_TYPE from it; 0x4 is its value for a dock.
constexpr char kXcbWindowType[] = "_q_xcb_wm_window_type";
constexpr int kXcbDock = 0x000004;

class X11PanelSurface final : public PanelSurface {
  public:
    explicit X11PanelSurface(_XDisplay* dpy) : dpy_(dpy) {}

    void prepare(QWindow& window) override {
        window.setProperty(kXcbWindowType, kXcbDock);
        // wlroots' window manager tiles a dock as a window with a title: where it rules,
        // the panel is an unmanaged window that the compositor shows where it asks.
        if (windowManagerIsWlroots(dpy_))
            window.setFlag(Qt::BypassWindowManagerHint);
        window.create();
        keepOnEveryWorkspace(dpy_, window.winId());
    }

    void acceptInput(QWindow& window, std::optional<Rect> area) override {
        // The input shape is in device pixels.
        const double k = window.devicePixelRatio();
        std::vector<Rect> areas;
        if (area)
            areas.push_back({area->x * k, area->y * k, area->width * k, area->height * k});
        setInputArea(dpy_, window.winId(), areas);
    }

    void drawnArea(QWindow& window, const std::vector<Rect>& area) override {
        // With a compositor the transparent pixels show the desktop: no cut is needed (and
        // one left from before would clip the shadowless edges).
        if (compositingManagerRunning(dpy_)) {
            if (shaped_)
                setShownArea(dpy_, window.winId(), std::nullopt);
            shaped_ = false;
            return;
        }
        const double k = window.devicePixelRatio();
        std::vector<Rect> pixels;
        pixels.reserve(area.size());
        for (const Rect& r : area) pixels.push_back({r.x * k, r.y * k, r.width * k, r.height * k});
        setShownArea(dpy_, window.winId(), pixels);
        shaped_ = true;
    }

  private:
    _XDisplay* dpy_;
    bool shaped_ = false;
};

}  // namespace

std::unique_ptr<PanelSurface> makeX11PanelSurface() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return nullptr;
    return std::make_unique<X11PanelSurface>(x11->display());
}

}  // namespace nivlet
