/*
 * Shapes and places a panel window through Xlib and XFixes, and answers questions about windows,
 * the pointer and the window manager. No state is kept between calls, but keepOnEveryWorkspace
 * chooses between two paths by whether the window is mapped at that moment. The functions that
 * change something end with XFlush, so their requests leave even if the caller sends nothing more;
 * the queries wait for the server's reply.
 */
#include "platform/x11/x11_panel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shapeconst.h>

#include <algorithm>
#include <cmath>

namespace nivlet {

namespace {

// Rounds outward, so a pixel touched only in part is included: x from 10.4 to 20.2 gives x0 = 10,
// x1 = 21 and a width of 11. With the allowance, 9.9999999 to 20.0000001 gives 10 to 20, not 9 to
// 21.
std::vector<XRectangle> rectanglesOf(const std::vector<Rect>& areas) {
    std::vector<XRectangle> rects;
    for (const Rect& a : areas) {
        // Pixels that went through points at a fractional ratio come back a hair off the
        // whole pixel: that is no reason to take one more.
        constexpr double hair = 1e-6;
        const double x0 = std::floor(a.minX() + hair);
        const double y0 = std::floor(a.minY() + hair);
        const double x1 = std::ceil(a.maxX() - hair);
        const double y1 = std::ceil(a.maxY() - hair);
        // Empty or inverted areas must not get further: a negative width has no place in the
        // unsigned short below.
        if (x1 <= x0 || y1 <= y0)
            continue;
        rects.push_back({static_cast<short>(x0), static_cast<short>(y0),
                         static_cast<unsigned short>(x1 - x0),
                         static_cast<unsigned short>(y1 - y0)});
    }
    return rects;
}

}  // namespace

void setInputArea(Display* dpy, unsigned long window, const std::vector<Rect>& areas) {
    std::vector<XRectangle> rects = rectanglesOf(areas);
    // An empty list still makes a region, one without rectangles, which takes no input at all.
    // Passing None instead would do the opposite and give back the full input shape.
    const XserverRegion region =
        XFixesCreateRegion(dpy, rects.data(), static_cast<int>(rects.size()));
    XFixesSetWindowShapeRegion(dpy, window, ShapeInput, 0, 0, region);
    // The server copies the region into the window's shape, so its own handle can go at once.
    XFixesDestroyRegion(dpy, region);
    XFlush(dpy);
}

void setShownArea(Display* dpy, unsigned long window,
                  const std::optional<std::vector<Rect>>& areas) {
    // No list and an empty list differ: without a list, region 0 (None) removes the clip, while an
    // empty list goes on below and cuts the whole window away.
    if (!areas) {
        XFixesSetWindowShapeRegion(dpy, window, ShapeBounding, 0, 0, 0);
        XFlush(dpy);
        return;
    }
    std::vector<XRectangle> rects = rectanglesOf(*areas);
    const XserverRegion region =
        XFixesCreateRegion(dpy, rects.data(), static_cast<int>(rects.size()));
    XFixesSetWindowShapeRegion(dpy, window, ShapeBounding, 0, 0, region);
    XFixesDestroyRegion(dpy, region);
    XFlush(dpy);
}

void keepOnEveryWorkspace(Display* dpy, unsigned long window) {
    const Window root = DefaultRootWindow(dpy);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    const Atom wanted[] = {
        XInternAtom(dpy, "_NET_WM_STATE_STICKY", False),
        XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False),
        XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False),
        XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False),
    };
    const unsigned long all = 0xFFFFFFFFul;

    XWindowAttributes attributes{};
    // A mapped window below an unmapped parent (IsUnviewable) counts as mapped; a failed query
    // counts as unmapped.
    const bool mapped =
        XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state != IsUnmapped;
    if (!mapped) {
        // Before the first map the window manager reads these properties as they are;
        // what the toolkit wrote there already is kept.
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Atom> atoms;
        if (XGetWindowProperty(dpy, window, state, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            if (format == 32) {
                // Xlib hands out format-32 items as longs, also where a long has 64 bits, so the
                // items are read, and written back below, as unsigned long.
                const auto* held = reinterpret_cast<const unsigned long*>(data);
                atoms.assign(held, held + count);
            }
            XFree(data);
        }
        // Adds just what is missing, since the write below replaces the whole list: if the toolkit
        // had set ABOVE, the result is ABOVE, STICKY, SKIP_TASKBAR, SKIP_PAGER.
        for (Atom a : wanted) {
            if (std::find(atoms.begin(), atoms.end(), a) == atoms.end())
                atoms.push_back(a);
        }
        XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()),
                        static_cast<int>(atoms.size()));
        XChangeProperty(dpy, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&all), 1);
    } else {
        // A mapped window's state belongs to the window manager: ask it.
        auto send = [&](Atom type, long a0, long a1, long a2) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = type;
            e.xclient.format = 32;
            e.xclient.data.l[0] = a0;
            e.xclient.data.l[1] = a1;
            e.xclient.data.l[2] = a2;
            e.xclient.data.l[3] = 1;  // a normal application
            XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        };
        constexpr long kAdd = 1;
        // One _NET_WM_STATE message has room for two atoms, so the four go out in two messages.
        send(state, kAdd, static_cast<long>(wanted[0]), static_cast<long>(wanted[1]));
        send(state, kAdd, static_cast<long>(wanted[2]), static_cast<long>(wanted[3]));
        send(desktop, static_cast<long>(all), 0, 0);
    }
    XFlush(dpy);
}

std::optional<Point> windowOnDesktop(Display* dpy, unsigned long window) {
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
        return std::nullopt;
    return Point{double(x), double(y)};
}

std::optional<PointerReading> queryPointer(Display* dpy) {
    Window rootReturn = None, child = None;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &rootReturn, &child, &rootX, &rootY, &winX,
                       &winY, &mask))
        return std::nullopt;  // the pointer is on another X screen
    // The mask also carries modifier keys, which must not count as buttons: Shift alone (0x001)
    // gives false, Shift with button 1 (0x101) gives true.
    constexpr unsigned kButtons =
        Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    return PointerReading{{double(rootX), double(rootY)}, (mask & kButtons) != 0};
}

namespace {

// The window that a 32-bit window property of |window| names; 0 where there is none.
Window windowProperty(Display* dpy, Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(dpy, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // The type, format and count are checked before the cast, so a property of another kind
        // gives 0 and is not read as a window id.
        if (type == XA_WINDOW && format == 32 && count == 1)
            found = *reinterpret_cast<Window*>(data);
        XFree(data);
    }
    return found;
}

}  // namespace

bool windowManagerIsWlroots(Display* dpy) {
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const Window wm = windowProperty(dpy, DefaultRootWindow(dpy), check);
    // A stale property names a window that is gone: the check window names itself.
    if (!wm || windowProperty(dpy, wm, check) != wm)
        return false;
    const Atom nameAtom = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, wm, nameAtom, 0, 64, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // For format 8 the count is the length in bytes. Anything else leaves the name empty, and
        // the comparison below fails.
        if (format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name == "wlroots wm";
}

}  // namespace nivlet
