/*
 * Opens a connection of its own to the display, walks the direct children of the root window and
 * counts those that are viewable, carry the name and have the normal type. The connection is
 * closed before the count is returned, so nothing is left for a caller to free.
 */
#include "support/x_guide_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace nivlet::test {

int xGuideWindows(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d)
        return -1;
    const Atom typeAtom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom normal = XInternAtom(d, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    int found = 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            char* name = nullptr;
            if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
                !XFetchName(d, children[i], &name) || !name)
                continue;
            const bool named = std::string(name) == "Nivlet";
            XFree(name);
            Atom type = 0;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            bool isNormal = false;
            // Reads at most one item. A window without the property still gives Success, so |data|
            // must be checked too.
            if (XGetWindowProperty(d, children[i], typeAtom, 0, 1, False, XA_ATOM, &type, &format,
                                   &n, &after, &data) == Success &&
                data) {
                // Xlib returns 32-bit items as an array of longs, so the Atom can be read straight
                // from the buffer.
                isNormal = n == 1 && *reinterpret_cast<Atom*>(data) == normal;
                XFree(data);
            }
            found += named && isNormal;
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

}  // namespace nivlet::test
