#include "platform/x11/x11_tray_backdrop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace nivlet {

namespace {

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 past the last pixel
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box clippedTo(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

// |window|'s box in root pixels.
std::optional<Box> boxOnRoot(Display* dpy, Window window) {
    Window root = None;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(dpy, window, &root, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    Window child = None;
    if (!XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    return Box{x, y, x + int(width), y + int(height)};
}

std::optional<Window> parentOf(Display* dpy, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return std::nullopt;
    if (children)
        XFree(children);
    if (parent == None || parent == root)
        return std::nullopt;
    return parent;
}

// Channel |mask| of |pixel| scaled to 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long max = mask >> shift;
    return std::uint32_t(((pixel & mask) >> shift) * 255 / max);
}

void readInto(Display* dpy, const Box& box, std::vector<std::uint32_t>& out) {
    if (box.empty())
        return;
    XImage* image =
        XGetImage(dpy, DefaultRootWindow(dpy), box.x0, box.y0, unsigned(box.x1 - box.x0),
                  unsigned(box.y1 - box.y0), AllPlanes, ZPixmap);
    if (!image)
        return;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out.push_back(channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                          channel(p, image->blue_mask));
        }
    XDestroyImage(image);
}

}  // namespace

std::optional<std::uint32_t> trayForegroundColour(Display* dpy, unsigned long tray) {
    if (tray == None)
        return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom colours = XInternAtom(dpy, "_NET_SYSTEM_TRAY_COLORS", False);
    if (XGetWindowProperty(dpy, tray, colours, 0, 12, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<std::uint32_t> colour;
    // Red, green and blue of the foreground first, 16 bits each in 32-bit items.
    if (type == XA_CARDINAL && format == 32 && count >= 3) {
        const auto* v = reinterpret_cast<const unsigned long*>(data);
        const auto eight = [](unsigned long c) { return std::uint32_t(std::min(c, 65535ul) >> 8); };
        colour = eight(v[0]) << 16 | eight(v[1]) << 8 | eight(v[2]);
    }
    XFree(data);
    return colour;
}

std::vector<std::uint32_t> trayPixelsAround(Display* dpy, unsigned long icon, int band) {
    std::vector<std::uint32_t> pixels;
    const auto own = boxOnRoot(dpy, icon);
    if (!own || own->empty())
        return pixels;
    XWindowAttributes rootAttributes{};
    if (!XGetWindowAttributes(dpy, DefaultRootWindow(dpy), &rootAttributes))
        return pixels;
    const Box screen{0, 0, rootAttributes.width, rootAttributes.height};
    const Box ring{own->x0 - band, own->y0 - band, own->x1 + band, own->y1 + band};
    // Nested trays (a socket inside a box inside the panel): the first parent that reaches
    // beyond the icon.
    Window at = icon;
    for (int depth = 0; depth < 16; ++depth) {
        const auto parent = parentOf(dpy, at);
        if (!parent)
            return pixels;
        at = *parent;
        const auto box = boxOnRoot(dpy, at);
        if (!box)
            return pixels;
        const Box within = ring.clippedTo(*box).clippedTo(screen);
        if (within.x0 == own->x0 && within.y0 == own->y0 && within.x1 == own->x1 &&
            within.y1 == own->y1)
            continue;
        // The four bands around the icon, inside that parent.
        readInto(dpy, Box{within.x0, within.y0, within.x1, own->y0}, pixels);
        readInto(dpy, Box{within.x0, own->y1, within.x1, within.y1}, pixels);
        readInto(dpy, Box{within.x0, own->y0, own->x0, own->y1}, pixels);
        readInto(dpy, Box{own->x1, own->y0, within.x1, own->y1}, pixels);
        return pixels;
    }
    return pixels;
}

}  // namespace nivlet
