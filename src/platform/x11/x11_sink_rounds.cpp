// Rounds: when the focused client has read the keys of spare slots (it answers a ping, or
// time is up), and what the server tells the sink meanwhile.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/x11/x11_sink_impl.h"

namespace nivlet {

void X11Sink::Impl::handleEvents(bool read) {
    while (XEventsQueued(dpy, read ? QueuedAfterFlush : QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ClientMessage) {
            const auto& m = ev.xclient;
            if (m.message_type == wmProtocols && m.format == 32 &&
                static_cast<Atom>(m.data.l[0]) == netWmPing)
                pong(static_cast<std::uint32_t>(m.data.l[1]), static_cast<Window>(m.data.l[2]));
        } else if (ev.type == MappingNotify) {
            auto& m = ev.xmapping;
            XRefreshKeyboardMapping(&m);
            if (m.request != MappingKeyboard)
                continue;
            bool onlySpares = true;
            for (int c = m.first_keycode; c < m.first_keycode + m.count; ++c)
                onlySpares = onlySpares && isSpare(c);
            if (!onlySpares)
                readKeymap();  // someone else changed the layout
        } else if (xkbEventBase >= 0 && ev.type == xkbEventBase) {
            const auto* x = reinterpret_cast<const XkbEvent*>(&ev);
            if (x->any.xkb_type == XkbStateNotify) {
                group = x->state.group;
                if (!(x->state.changed & XkbModifierLockMask))
                    continue;
                // Our own taps come back as changes too; the last one has the truth.
                if (lockChangesToSkip > 0 && --lockChangesToSkip > 0)
                    continue;
                lockedMods = x->state.locked_mods;
            } else if (x->any.xkb_type == XkbNewKeyboardNotify) {
                readKeymap();
            }
        }
    }
}

void X11Sink::Impl::closeRound() {
    if (!roundUsed)
        return;
    roundUsed = false;
    Round r{openRound++, queue.now(), pingableFocus()};
    if (r.pinged)
        ping(*r.pinged, r.id);
    awaiting.push_back(r);
}

std::optional<Window> X11Sink::Impl::pingableFocus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None)
        return std::nullopt;
    // A window's protocols rarely change: looked up again when the focus moves, or
    // after a while.
    const double t = queue.now();
    if (focus == PointerRoot || focus != focusSeen || t - focusSeenAt >= kFocusRecheck) {
        focusSeen = focus;
        focusSeenAt = t;
        focusPingable = pingableAncestor(focus == PointerRoot ? windowUnderPointer() : focus);
    }
    return focusPingable && !silent.contains(*focusPingable) ? focusPingable : std::nullopt;
}

std::optional<Window> X11Sink::Impl::pingableAncestor(Window w) {
    for (int depth = 0; depth < 32 && w != None && w != root; ++depth) {
        if (answersPings(w))
            return w;
        Window rootReturn = 0, parent = None, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &rootReturn, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        w = parent;
    }
    return std::nullopt;
}

Window X11Sink::Impl::windowUnderPointer() {
    Window w = root;
    for (int depth = 0; depth < 32; ++depth) {
        Window rootReturn = 0, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(dpy, w, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || child == None)
            break;
        w = child;
    }
    return w;
}

bool X11Sink::Impl::answersPings(Window w) {
    Atom* protocols = nullptr;
    int n = 0;
    if (!XGetWMProtocols(dpy, w, &protocols, &n))
        return false;
    const bool yes = std::find(protocols, protocols + n, netWmPing) != protocols + n;
    XFree(protocols);
    return yes;
}

void X11Sink::Impl::ping(Window w, std::uint64_t id) {
    if (!pongWatch) {
        XSelectInput(dpy, root, StructureNotifyMask | SubstructureNotifyMask);
        pongWatch = queue.watchReadable(ConnectionNumber(dpy), [this] { handleEvents(); });
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = wmProtocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(netWmPing);
    ev.xclient.data.l[1] = static_cast<long>(static_cast<std::uint32_t>(id));
    ev.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy, w, False, NoEventMask, &ev);
}

void X11Sink::Impl::pong(std::uint32_t token, Window w) {
    // A client answers in order: every round pinged up to this one has been read.
    auto answered = std::find_if(awaiting.begin(), awaiting.end(), [&](const Round& r) {
        return r.pinged && static_cast<std::uint32_t>(r.id) == token;
    });
    silent.erase(w);  // late or not, it answers
    if (answered == awaiting.end())
        return;
    doneThrough = answered->id;
    awaiting.erase(awaiting.begin(), answered + 1);
    stopWatchingWhenNoneAwaited();
    if (!pending.empty())
        queue.post([this, token = std::weak_ptr<int>(alive)] {
            if (token.lock())
                resume();
        });
}

void X11Sink::Impl::settleRounds() {
    const double t = queue.now();
    while (!awaiting.empty()) {
        const Round& r = awaiting.front();
        if (t - r.closedAt < (r.pinged ? kPongWait : kRebindAfter))
            break;
        if (r.pinged && silent.size() < 64)
            silent.insert(*r.pinged);
        doneThrough = r.id;
        awaiting.pop_front();
    }
    stopWatchingWhenNoneAwaited();
}

void X11Sink::Impl::stopWatchingWhenNoneAwaited() {
    if (!pongWatch ||
        std::any_of(awaiting.begin(), awaiting.end(), [](const Round& r) { return r.pinged; }))
        return;
    pongWatch.reset();
    XSelectInput(dpy, root, NoEventMask);
}

bool X11Sink::Impl::slotFree(const Spare& s, int level) const {
    return s.round[static_cast<std::size_t>(level)] <= doneThrough;
}

void X11Sink::Impl::schedulePace() {
    double next = queue.now() + kRebindAfter;
    if (!awaiting.empty()) {
        const Round& r = awaiting.front();
        next = r.closedAt + (r.pinged ? kPongWait : kRebindAfter);
    }
    if (!paceTimer)
        paceTimer = queue.makeTimer([this] { resume(); });
    paceTimer->schedule(std::max(next, queue.now()), 0, 0.002);
}

}  // namespace nivlet
