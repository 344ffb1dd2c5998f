/*
 * Watches and controls the pointer over an X connection of its own: its position and buttons,
 * notice of input and motion, hiding, and the cursor's image as a Shape. Events are handled in
 * drainEvents, which pointer runs after its query, so watchers are called from inside pointer.
 * Hide count, watchers and shape cache are changed without a lock. The free functions at the end
 * work on a display passed to them or on the environment.
 */
#include "platform/x11/x11_cursor.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/x11/x11_errors.h"

namespace nivlet {

namespace {

// Xcursor picks the nominal size nearest to the one asked for: this asks for the largest.
constexpr int kLargest = 1024;

// These names give Shape::arrow() without a look at the pixels.
bool isStandardArrow(std::string_view name) {
    return name == "left_ptr" || name == "default" || name == "arrow" || name == "top_left_arrow";
}

// Appends the raw bytes. Their fixed width keeps neighbours apart: as digits, 1 then 23 and 12
// then 3 would give the same key.
void appendNumber(std::string& key, unsigned long v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

}  // namespace

std::unique_ptr<X11Cursor> X11Cursor::open(const char* displayName) {
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XFixes wants its version negotiated before other requests. Version 2 brought the cursor
    // names that currentShape relies on; hiding needs version 4 and is checked separately.
    if (!XFixesQueryExtension(dpy, &eventBase, &errorBase) ||
        !XFixesQueryVersion(dpy, &major, &minor) || major < 2) {
        XCloseDisplay(dpy);
        return nullptr;
    }
    tolerateErrors(dpy);
    return std::unique_ptr<X11Cursor>(new X11Cursor(dpy, major));
}

X11Cursor::X11Cursor(Display* dpy, int xfixesMajor)
    : dpy_(dpy), root_(DefaultRootWindow(dpy)), xfixesMajor_(xfixesMajor) {
    int event = 0, error = 0, opcode = 0;
    if (XQueryExtension(dpy_, "XInputExtension", &opcode, &event, &error)) {
        int major = 2, minor = 0;
        // Set only when the server speaks XInput 2. Elsewhere a negative xiOpcode_ means that raw
        // events cannot be had.
        if (XIQueryVersion(dpy_, &major, &minor) == Success)
            xiOpcode_ = opcode;
    }
    activeWindow_ = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
}

X11Cursor::~X11Cursor() {
    // A Subscription may outlive this object. Emptying the slots expires its weak pointer, so
    // ending it later touches neither this nor the slot.
    inputWatcher_.reset();
    motionWatcher_.reset();
    while (hidden_ > 0) show();
    // Lets errors from the last requests arrive while they are still tolerated.
    XSync(dpy_, False);
    forgetErrors(dpy_);
    XCloseDisplay(dpy_);
}

PointerState X11Cursor::pointer() {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    PointerState state;
    // False when the pointer is on another screen; the state then keeps its defaults.
    if (XQueryPointer(dpy_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) {
        state.location = {double(rootX), double(rootY)};
        // Button 1 lands in bit 0: a mask of 0x500 gives 0x05, buttons 1 and 3.
        state.buttons = (mask >> 8) & 0x1F;  // Button1Mask .. Button5Mask
    }
    // Waiting for the query's reply can move events from the socket into Xlib's queue, where the
    // descriptor no longer announces them, so they are handled now.
    drainEvents();
    return state;
}

void X11Cursor::drainEvents() {
    // However many events are waiting, each watcher is called at most once per drain.
    bool input = false, moved = false;
    // Reads what has arrived without waiting, so XNextEvent finds an event and does not block.
    while (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(dpy_, &event);
        // The extension and event type are in the cookie itself. The event's data is not needed,
        // so it is never fetched.
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
            if (event.xcookie.evtype == XI_RawMotion)
                moved = true;
            else
                input = true;
        } else if (event.type == PropertyNotify && event.xproperty.atom == activeWindow_) {
            input = true;  // another application became active
        }
    }
    // A watcher may end either watch; each call holds its own copy.
    if (input && inputWatcher_) {
        const auto watcher = inputWatcher_;
        (*watcher)();
    }
    if (moved && motionWatcher_) {
        const auto watcher = motionWatcher_;
        (*watcher)();
    }
}

void X11Cursor::updateSelection() {
    if (xiOpcode_ >= 0) {
        // A selection replaces the previous one, so the mask is built from both watchers each
        // time. With neither set it stays empty, which ends the raw events.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (inputWatcher_) {
            XISetMask(bits, XI_RawButtonPress);
            XISetMask(bits, XI_RawButtonRelease);
            XISetMask(bits, XI_RawKeyPress);
        }
        if (motionWatcher_)
            XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(dpy_, root_, &mask, 1);
    }
    // Core events are selected apart from XInput's. Property changes on the root window tell when
    // the active window changes.
    XSelectInput(dpy_, root_, inputWatcher_ ? PropertyChangeMask : NoEventMask);
    XFlush(dpy_);
}

// Puts f in the slot, replacing any earlier watcher, and returns a token whose destruction ends
// the watch.
Subscription X11Cursor::watch(std::shared_ptr<std::function<void()>>& slot,
                              std::function<void()> f) {
    slot = std::make_shared<std::function<void()>>(std::move(f));
    updateSelection();
    std::weak_ptr<std::function<void()>> mine = slot;
    auto* where = &slot;
    return Subscription(std::shared_ptr<void>(new char, [this, mine, where](void* token) {
        delete static_cast<char*>(token);
        // Only the watcher still in the slot may clear it. If A is replaced by B, ending A's
        // subscription leaves B in place.
        if (!mine.expired() && mine.lock() == *where) {
            where->reset();
            updateSelection();
        }
    }));
}

Subscription X11Cursor::watchInput(std::function<void()> input) {
    return watch(inputWatcher_, std::move(input));
}

Subscription X11Cursor::watchMotion(std::function<void()> moved) {
    if (xiOpcode_ < 0)
        return {};
    return watch(motionWatcher_, std::move(moved));
}

int X11Cursor::connectionFd() const {
    return ConnectionNumber(dpy_);
}

bool X11Cursor::canHide() {
    return xfixesMajor_ >= 4;
}

// Nothing on X11 undoes a client's hide, so the server holds one hide for however many
// the controller counts: re-hides cost no requests, and one show ends them all.
void X11Cursor::hide() {
    if (xfixesMajor_ < 4)
        return;
    // Hide, hide, show, show sends a request at the first and the last call only.
    if (hidden_++ == 0) {
        XFixesHideCursor(dpy_, root_);
        XFlush(dpy_);
    }
}

void X11Cursor::show() {
    if (hidden_ == 0)
        return;  // the server would answer BadMatch
    if (--hidden_ == 0) {
        XFixesShowCursor(dpy_, root_);
        XFlush(dpy_);
    }
}

Shape X11Cursor::currentShape() {
    XFixesCursorImage* image = XFixesGetCursorImage(dpy_);
    if (!image)
        return Shape::arrow();
    // The serial names the cursor image, so an unchanged one skips the key and the pixels. A
    // lastSerial_ of 0 means there is nothing to reuse yet.
    if (lastSerial_ != 0 && image->cursor_serial == lastSerial_) {
        XFree(image);
        return lastShape_;
    }
    const std::string name = image->name ? image->name : "";
    Shape shape = Shape::arrow();
    if (!isStandardArrow(name) && image->width > 0 && image->height > 0) {
        // Name, size, hotspot and pixels together form the key, so a cursor that comes back under
        // a new serial is still found.
        std::string key = name;
        key.push_back('\n');
        for (const unsigned long v :
             {static_cast<unsigned long>(image->width), static_cast<unsigned long>(image->height),
              static_cast<unsigned long>(image->xhot), static_cast<unsigned long>(image->yhot)})
            appendNumber(key, v);
        const std::size_t count = std::size_t(image->width) * image->height;
        for (std::size_t i = 0; i < count; ++i) {
            // XFixes hands out each pixel as an unsigned long, which can be 64 bits wide, with the
            // ARGB value in the low 32.
            const auto pixel = static_cast<std::uint32_t>(image->pixels[i]);
            key.append(reinterpret_cast<const char*>(&pixel), sizeof pixel);
        }
        if (auto cached = cache_.find(key)) {
            shape = *cached;
        } else {
            // The theme is tried first because it may hold a larger picture. An arrow coming back
            // means it had none.
            if (!name.empty())
                shape = themeShape(name, image->width, image->height);
            if (shape.isArrow()) {
                // Not in the theme: the cursor's own pixels, as the server shows them.
                auto bitmap = std::make_shared<Bitmap>();
                bitmap->width = image->width;
                bitmap->height = image->height;
                bitmap->pixels.resize(count);
                for (std::size_t i = 0; i < count; ++i)
                    bitmap->pixels[i] = static_cast<std::uint32_t>(image->pixels[i]);
                shape = Shape{std::move(bitmap),
                              {double(image->xhot), double(image->yhot)},
                              {double(image->width), double(image->height)}};
            }
            cache_.store(key, shape);
        }
    }
    // Kept for arrows too, and read before the image is freed.
    lastSerial_ = image->cursor_serial;
    lastShape_ = shape;
    XFree(image);
    return shape;
}

// The height is not needed: the theme's picture is scaled by width and keeps its own proportions.
Shape X11Cursor::themeShape(const std::string& name, int shownWidth, int) {
    return loadThemeCursor(name.c_str(), XcursorGetTheme(dpy_), shownWidth);
}

Shape loadThemeCursor(const char* name, const char* theme, int shownWidth) {
    XcursorImages* images = XcursorLibraryLoadImages(name, theme, kLargest);
    if (!images)
        return Shape::arrow();
    Shape shape = Shape::arrow();
    // An animated cursor has several images; the first one stands for it.
    if (images->nimage > 0 && images->images[0]->width > 0 && images->images[0]->height > 0) {
        const XcursorImage* big = images->images[0];
        auto bitmap = std::make_shared<Bitmap>();
        bitmap->width = int(big->width);
        bitmap->height = int(big->height);
        bitmap->pixels.assign(big->pixels, big->pixels + std::size_t(big->width) * big->height);
        // In points: the size the cursor has on screen now; the bitmap holds more pixels.
        const double scale = double(shownWidth) / big->width;
        // A picture 96 pixels wide shown at 24 has scale 0.25, so a hotspot at 12 becomes 3.
        shape = Shape{std::move(bitmap),
                      {big->xhot * scale, big->yhot * scale},
                      {double(shownWidth), big->height * scale}};
    }
    XcursorImagesDestroy(images);
    return shape;
}

// A compositing manager owns the selection named after its screen, _NET_WM_CM_S0 for screen 0. No
// owner means none is running.
bool compositingManagerRunning(Display* dpy) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

void joinAllWorkspaces(Display* dpy, Window window) {
    const Atom desktop = XInternAtom(dpy, "_NET_WM_DESKTOP", False);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom sticky = XInternAtom(dpy, "_NET_WM_STATE_STICKY", False);
    const Atom skipTaskbar = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
    const Atom skipPager = XInternAtom(dpy, "_NET_WM_STATE_SKIP_PAGER", False);
    // All 32 bits set means every desktop. Xlib takes format 32 data as longs, even where a long
    // has 64 bits.
    const long all = 0xFFFFFFFF;
    XChangeProperty(dpy, window, desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all), 1);
    // A mapped window is changed through the window manager.
    auto send = [&](Atom type, long a, long b, long c) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = a;
        e.xclient.data.l[1] = b;
        e.xclient.data.l[2] = c;
        e.xclient.data.l[3] = 1;
        // Window managers listen on the root window with these masks, so the message goes there
        // and not to the window itself.
        XSendEvent(dpy, DefaultRootWindow(dpy), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    };
    send(desktop, all, 1, 0);
    // The leading 1 adds states. One message carries two at most, so the third needs another.
    send(state, 1, long(sticky), long(skipTaskbar));
    send(state, 1, long(skipPager), 0);
    XFlush(dpy);
}

bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Either variable is enough; an empty WAYLAND_DISPLAY counts as unset.
    return (type && std::strcmp(type, "wayland") == 0) || (wayland && *wayland);
}

}  // namespace nivlet
