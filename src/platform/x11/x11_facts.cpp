/*
 * Probes an X display once over a short-lived connection, and lets the repeat timing found there
 * replace a caller's values.
 */
#include "platform/x11/x11_facts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/x11/x11_errors.h"

namespace nivlet {

InputTiming X11Facts::applied(InputTiming timing) const {
    if (keyRepeatDelay)
        timing.keyRepeatDelay = *keyRepeatDelay;
    if (keyRepeatInterval)
        timing.keyRepeatInterval = *keyRepeatInterval;
    return timing;
}

X11Facts readX11Facts(const char* displayName) {
    X11Facts facts;
    Display* dpy = XOpenDisplay(displayName);
    if (!dpy)
        return facts;
    tolerateErrors(dpy);
    int event = 0, error = 0, major = 0, minor = 0;
    facts.canPostInput = XTestQueryExtension(dpy, &event, &error, &major, &minor);
    int opcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    unsigned delay = 0, interval = 0;
    // Both repeat values are set together, and only for a non-zero interval. They arrive in
    // milliseconds: 500 and 40 become 0.5 and 0.04 seconds. Otherwise both stay absent and
    // applied() keeps the caller's timing.
    if (XkbQueryExtension(dpy, &opcode, &event, &error, &xkbMajor, &xkbMinor) &&
        XkbGetAutoRepeatRate(dpy, XkbUseCoreKbd, &delay, &interval) && interval > 0) {
        facts.keyRepeatDelay = delay / 1000.0;
        facts.keyRepeatInterval = interval / 1000.0;
    }
    XSync(dpy, False);
    forgetErrors(dpy);
    XCloseDisplay(dpy);
    return facts;
}

}  // namespace nivlet
