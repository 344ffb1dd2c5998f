/*
 * Opens a screen-sized X window, takes the focus and turns the input that reaches it into Event
 * records. After open, pump makes a round trip and lets read empty Xlib's queue into events;
 * waitFor repeats this until its predicate holds. The record only grows here, and only and typed
 * are scans over it. The pointer, button and key queries bypass it and ask the server for its
 * present state.
 */
#include "support/x_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <clocale>

namespace nivlet::test {

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::unique_ptr<XRecorder> XRecorder::open(const std::string& display, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why)
            *why = reason;
        return nullptr;
    };
    // Xutf8LookupString needs a UTF-8 locale and an input context.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Keeps Xlib from contacting an external input method server; it has to be set before XOpenIM.
    XSetLocaleModifiers("@im=none");
    // From here an early return destroys r, and the destructor closes whatever has been opened so
    // far.
    std::unique_ptr<XRecorder> r(new XRecorder());
    r->dpy_ = XOpenDisplay(display.c_str());
    if (!r->dpy_)
        return fail("cannot open the display");
    Display* dpy = r->dpy_;
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attrs{};
    // A window manager neither redirects nor places such a window, so mapping works with or
    // without one. StructureNotifyMask is what delivers the MapNotify awaited below.
    attrs.override_redirect = True;
    attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                       PointerMotionMask | StructureNotifyMask;
    r->window_ = XCreateWindow(
        dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(DisplayWidth(dpy, screen)),
        static_cast<unsigned>(DisplayHeight(dpy, screen)), 0, CopyFromParent, InputOutput,
        CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(dpy, r->window_);
    const double until = now() + 5;
    bool mapped = false;
    while (!mapped && now() < until) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && ev.xmap.window == r->window_)
                mapped = true;
        }
        if (!mapped) {
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 50);
        }
    }
    if (!mapped)
        return fail("the window was not mapped in time");
    // X answers BadMatch when the focus goes to a window that is not viewable, hence the wait for
    // the mapping first.
    XSetInputFocus(dpy, r->window_, RevertToParent, CurrentTime);
    // Going without an input method is not a failure: ic_ stays null and read falls back to
    // XLookupString.
    if (XIM im = XOpenIM(dpy, nullptr, nullptr, nullptr)) {
        r->im_ = im;
        r->ic_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                           r->window_, XNFocusWindow, r->window_, nullptr);
    }
    XSync(dpy, False);
    return r;
}

XRecorder::~XRecorder() {
    // The context belongs to the input method and both use the connection, so they are released in
    // that order.
    if (ic_)
        XDestroyIC(static_cast<XIC>(ic_));
    if (im_)
        XCloseIM(static_cast<XIM>(im_));
    if (dpy_)
        XCloseDisplay(dpy_);
}

void XRecorder::takePings(Pings how) {
    Atom ping = XInternAtom(dpy_, "_NET_WM_PING", False);
    // Both modes advertise the protocol; they differ only in whether read sends a reply.
    XSetWMProtocols(dpy_, window_, &ping, 1);
    answerPings_ = how == Pings::answered;
    XSync(dpy_, False);
}

void XRecorder::read() {
    // With True, a name that nobody has interned gives None. The ping != None test below then
    // keeps a zero data word from passing as a ping.
    const Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", True);
    const Atom ping = XInternAtom(dpy_, "_NET_WM_PING", True);
    bool answered = false;
    while (XPending(dpy_)) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        // The input method may consume an event as part of composing text; such an event is not
        // recorded.
        if (XFilterEvent(&ev, None))
            continue;
        Event e;
        e.kind = Event::Kind::motion;
        switch (ev.type) {
            case KeyPress:
            case KeyRelease: {
                e.kind = ev.type == KeyPress ? Event::Kind::keyPress : Event::Kind::keyRelease;
                e.detail = ev.xkey.keycode;
                e.state = ev.xkey.state;
                e.x = ev.xkey.x_root;
                e.y = ev.xkey.y_root;
                char buf[64] = {};
                KeySym sym = NoSymbol;
                int n = 0;
                // Xutf8LookupString is defined only for key presses, so releases take the plain
                // lookup, which still supplies the keysym.
                if (ev.type == KeyPress && ic_) {
                    Status status = 0;
                    n = Xutf8LookupString(static_cast<XIC>(ic_), &ev.xkey, buf, sizeof buf - 1,
                                          &sym, &status);
                    // Only these two statuses mean that buf holds text. On XBufferOverflow n is
                    // the size needed, not written, and using it would read past the buffer.
                    if (status != XLookupChars && status != XLookupBoth)
                        n = 0;
                } else {
                    n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
                }
                e.keysym = sym;
                if (ev.type == KeyPress && n > 0)
                    e.text.assign(buf, static_cast<std::size_t>(n));
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                e.kind =
                    ev.type == ButtonPress ? Event::Kind::buttonPress : Event::Kind::buttonRelease;
                e.detail = ev.xbutton.button;
                e.state = ev.xbutton.state;
                e.x = ev.xbutton.x_root;
                e.y = ev.xbutton.y_root;
                break;
            case MotionNotify:
                e.kind = Event::Kind::motion;
                e.state = ev.xmotion.state;
                e.x = ev.xmotion.x_root;
                e.y = ev.xmotion.y_root;
                break;
            case MappingNotify:
                // Keeps later keysym lookups in step with a changed layout. The continue skips the
                // push_back at the bottom, so this event stays out of the record.
                XRefreshKeyboardMapping(&ev.xmapping);
                continue;
            case ClientMessage:
                if (ev.xclient.message_type == protocols && ping != None &&
                    static_cast<Atom>(ev.xclient.data.l[0]) == ping) {
                    ++pings;
                    if (answerPings_) {
                        // The reply is the ping itself with the window changed to the root, so the
                        // timestamp and window in its data go back unchanged for the sender to
                        // match.
                        XEvent reply = ev;
                        reply.xclient.window = DefaultRootWindow(dpy_);
                        XSendEvent(dpy_, reply.xclient.window, False,
                                   SubstructureNotifyMask | SubstructureRedirectMask, &reply);
                        answered = true;
                    }
                }
                continue;
            default:
                continue;
        }
        events.push_back(std::move(e));
    }
    if (answered)
        XFlush(dpy_);
}

void XRecorder::pump() {
    // After the round trip, events caused by requests the server has already handled are in Xlib's
    // queue, so read finds them without blocking.
    XSync(dpy_, False);
    read();
}

bool XRecorder::waitFor(const std::function<bool(const std::vector<Event>&)>& done,
                        double timeout) {
    const double until = now() + timeout;
    for (;;) {
        pump();
        // Tested before the clock, so the predicate is tried at least once even with a timeout of
        // 0.
        if (done(events))
            return true;
        if (now() > until)
            return false;
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 20);
    }
}

bool XRecorder::waitForCount(Event::Kind kind, std::size_t n, double timeout) {
    // Counts from the start of the record: with two presses already there, waiting for two returns
    // at once.
    return waitFor([&](const std::vector<Event>&) { return only(kind).size() >= n; }, timeout);
}

std::vector<XRecorder::Event> XRecorder::only(Event::Kind kind) const {
    std::vector<Event> out;
    for (const auto& e : events)
        if (e.kind == kind)
            out.push_back(e);
    return out;
}

std::string XRecorder::typed() const {
    std::string out;
    for (const auto& e : events)
        if (e.kind == Event::Kind::keyPress)
            out += e.text;
    return out;
}

std::pair<int, int> XRecorder::pointer() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

unsigned XRecorder::buttons() {
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    // The server's mask also carries modifiers: Shift with button 1 held gives 0x101, of which
    // 0x100 is kept.
    return mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

std::array<char, 32> XRecorder::keymap() {
    std::array<char, 32> keys{};
    // One bit per keycode: keycode 38 is bit 6 of byte 4, since 38 = 4 × 8 + 6.
    XQueryKeymap(dpy_, keys.data());
    return keys;
}

}  // namespace nivlet::test
