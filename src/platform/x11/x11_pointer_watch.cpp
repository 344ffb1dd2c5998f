#include "platform/x11/x11_pointer_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "platform/x11/x11_errors.h"

namespace nivlet {

std::unique_ptr<X11PointerWatch> X11PointerWatch::open(const char* displayName) {
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return nullptr;
    tolerateErrors(dpy);
    int opcode = -1, event = 0, error = 0;
    if (XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)) {
        // 2.1 and later deliver raw events to the root window during grabs too.
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2)
            opcode = -1;
    } else {
        opcode = -1;
    }
    return std::unique_ptr<X11PointerWatch>(new X11PointerWatch(dpy, opcode));
}

X11PointerWatch::X11PointerWatch(Display* dpy, int xiOpcode) : dpy_(dpy), xiOpcode_(xiOpcode) {}

X11PointerWatch::~X11PointerWatch() {
    XSync(dpy_, False);
    forgetErrors(dpy_);
    XCloseDisplay(dpy_);
}

void X11PointerWatch::listen(bool on) {
    if (!canListen() || on == listening_)
        return;
    listening_ = on;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
    XFlush(dpy_);
}

std::optional<PointerReading> X11PointerWatch::query() {
    auto state = queryPointer(dpy_);
    // Events read along with the reply are in Xlib's queue now, where no readable
    // descriptor will tell of them.
    drain();
    return state;
}

bool X11PointerWatch::takeActivity() {
    drain();
    const bool seen = activity_;
    activity_ = false;
    return seen;
}

int X11PointerWatch::fd() const {
    return ConnectionNumber(dpy_);
}

void X11PointerWatch::drain() {
    // A fast mouse keeps sending while this reads; what is left waits for the next call, and
    // one event is as good as many.
    constexpr int kMostPerCall = 512;
    for (int i = 0; i < kMostPerCall && XEventsQueued(dpy_, QueuedAfterReading) > 0; ++i) {
        XEvent event;
        XNextEvent(dpy_, &event);
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_)
            activity_ = true;
    }
}

}  // namespace nivlet
