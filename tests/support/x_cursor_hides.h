#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace nivlet::test {

// How many hides of the cursor the server holds for |dpy|'s client: shows until it answers
// BadMatch (at most 200), then hides again as many times.
inline int serverHides(Display* dpy) {
    static bool failed;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) {
        failed = true;
        return 0;
    });
    int n = 0;
    for (; n < 200; ++n) {
        failed = false;
        XFixesShowCursor(dpy, DefaultRootWindow(dpy));
        XSync(dpy, False);
        if (failed)
            break;
    }
    for (int i = 0; i < n; ++i) XFixesHideCursor(dpy, DefaultRootWindow(dpy));
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return n;
}

}  // namespace nivlet::test
