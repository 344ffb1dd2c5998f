/*
 * Sends Xlib errors through one process-wide handler that looks up the connection in a locked set:
 * errors on registered connections are dropped, others go to the handler it replaced.
 */
#include "platform/x11/x11_errors.h"

#include <mutex>
#include <set>

namespace nivlet {

namespace {

std::mutex gLock;
std::set<Display*> gOurs;
XErrorHandler gPrevious = nullptr;

int onError(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard guard(gLock);
        if (gOurs.contains(display))
            return 0;
        // Copied so that the previous handler runs without gLock, which is not recursive.
        previous = gPrevious;
    }
    return previous ? previous(display, event) : 0;
}

}  // namespace

void tolerateErrors(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XErrorHandler previous = XSetErrorHandler(onError);
        std::lock_guard guard(gLock);
        gPrevious = previous;
    });
    std::lock_guard guard(gLock);
    gOurs.insert(display);
}

void forgetErrors(Display* display) {
    std::lock_guard guard(gLock);
    gOurs.erase(display);
}

}  // namespace nivlet
