/*
 * Flushes Xlib's output buffer through _XSend, under the display lock.
 */
#include "platform/x11/x_send.h"

#include <X11/Xlibint.h>

namespace nivlet {

void sendBuffered(Display* dpy) {
    LockDisplay(dpy);
    _XSend(dpy, nullptr, 0);
    UnlockDisplay(dpy);
}

}  // namespace nivlet
