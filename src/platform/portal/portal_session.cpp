#include "platform/portal/portal_session.h"

#include <sdbus-c++/sdbus-c++.h>

#include <deque>
#include <map>

#include "platform/bluez/bus_pump.h"
#include "platform/portal/portal_names.h"

namespace nivlet {

namespace {

constexpr char kDbus[] = "org.freedesktop.DBus";

std::string match(const char* interface, const char* member) {
    return std::string("type='signal',sender='") + portal::kBusName + "',interface='" + interface +
           "',member='" + member + "'";
}

// The part of a request or session path that names the caller: ":1.42" → "1_42".
std::string senderPart(std::string unique) {
    if (!unique.empty() && unique.front() == ':')
        unique.erase(0, 1);
    for (char& c : unique) {
        if (c == '.')
            c = '_';
    }
    return unique;
}

}  // namespace

struct PortalSession::Impl {
    using Handler = std::function<void(std::uint32_t response, const PortalDict& results)>;

    PortalSession& self;
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<BusPump> pump;
    std::unique_ptr<sdbus::IProxy> desktop;
    std::vector<sdbus::Slot> matches;
    std::string sender;
    std::string session;  // the handle, once CreateSession answered
    std::map<std::string, Handler> pending;
    std::uint64_t generation = 0;
    unsigned tokens = 0;
    bool screenCast = true;
    bool relativeSaid = false;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    explicit Impl(PortalSession& s) : self(s), screenCast(s.options_.screenCast) {}

    bool open() {
        try {
            bus = sdbus::createSessionBusConnection();
            pump = std::make_unique<BusPump>(self.queue_, *bus, [this] { lost(); });
            sender = senderPart(bus->getUniqueName());
            desktop = sdbus::createProxy(*bus, portal::kBusName, portal::kPath);
            matches.push_back(
                bus->addMatch(match(portal::kRequest, "Response"),
                              [this](sdbus::Message& m) { guarded([&] { response(m); }); }));
            matches.push_back(
                bus->addMatch(match(portal::kSession, "Closed"), [this](sdbus::Message& m) {
                    guarded([&] {
                        if (!session.empty() && m.getPath() == session)
                            ended();
                    });
                }));
            matches.push_back(bus->addMatch(
                std::string("type='signal',sender='") + kDbus + "',interface='" + kDbus +
                    "',member='NameOwnerChanged',arg0='" + portal::kBusName + "'",
                [this](sdbus::Message& m) {
                    guarded([&] {
                        std::string name, before, after;
                        m >> name >> before >> after;
                        if (after.empty())
                            lost();
                    });
                }));
        } catch (const sdbus::Error&) {
            return false;
        }
        return true;
    }

    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (const sdbus::Error&) {
        } catch (const std::exception&) {
        }
    }

    std::string token() { return "nivlet" + std::to_string(++tokens); }
    std::string requestPath(const std::string& token) const {
        return std::string(portal::kPath) + "/request/" + sender + "/" + token;
    }

    // Sends |call| (whose options carry |handleToken|) and hands its Response to |then|.
    void ask(sdbus::MethodCall& call, const std::string& handleToken, Handler then) {
        const std::string predicted = requestPath(handleToken);
        const std::uint64_t g = generation;
        pending[predicted] = [this, g, then = std::move(then)](std::uint32_t r,
                                                               const PortalDict& d) {
            if (g == generation)
                then(r, d);
        };
        std::weak_ptr<int> token = alive;
        desktop->callMethod(
            call, [this, token, predicted](sdbus::MethodReply& reply, const sdbus::Error* error) {
                if (!token.lock())
                    return;
                guarded([&] {
                    if (error) {
                        pending.erase(predicted);
                        failed();
                        return;
                    }
                    // A portal older than predictable paths answers elsewhere.
                    sdbus::ObjectPath actual;
                    reply >> actual;
                    if (actual != predicted) {
                        auto it = pending.find(predicted);
                        if (it != pending.end()) {
                            pending[actual] = std::move(it->second);
                            pending.erase(it);
                        }
                    }
                });
            });
        pump->schedule();
    }

    void response(sdbus::Message& m) {
        auto it = pending.find(m.getPath());
        if (it == pending.end())
            return;
        Handler handler = std::move(it->second);
        pending.erase(it);
        std::uint32_t code = 2;
        PortalDict results;
        m >> code >> results;
        handler(code, results);
    }

    void begin() {
        ++generation;
        pending.clear();
        closeSession();
        self.setStatus({Phase::asking, {}, ""});
        const std::string t = token();
        auto call = desktop->createMethodCall(portal::kRemoteDesktop, "CreateSession");
        call << PortalDict{{"handle_token", sdbus::Variant(t)},
                           {"session_handle_token", sdbus::Variant(token())}};
        ask(call, t, [this](std::uint32_t r, const PortalDict& results) {
            auto it = results.find("session_handle");
            if (r != portal::kAllowed || it == results.end()) {
                answered(r);
                return;
            }
            // The portal hands the handle over as a string.
            if (it->second.containsValueOfType<std::string>())
                session = it->second.get<std::string>();
            else if (it->second.containsValueOfType<sdbus::ObjectPath>())
                session = it->second.get<sdbus::ObjectPath>();
            selectDevices();
        });
    }

    void selectDevices() {
        const std::string t = token();
        auto call = desktop->createMethodCall(portal::kRemoteDesktop, "SelectDevices");
        call << sdbus::ObjectPath(session)
             << selectDevicesOptions(t, self.options_.version, self.options_.restoreToken);
        ask(call, t, [this](std::uint32_t r, const PortalDict&) {
            if (r != portal::kAllowed)
                return answered(r);
            if (screenCast)
                selectSources();
            else
                start();
        });
    }

    void selectSources() {
        const std::string t = token();
        auto call = desktop->createMethodCall(portal::kScreenCast, "SelectSources");
        call << sdbus::ObjectPath(session)
             << PortalDict{{"handle_token", sdbus::Variant(t)},
                           {"types", sdbus::Variant(portal::kMonitor)},
                           {"multiple", sdbus::Variant(true)}};
        ask(call, t, [this](std::uint32_t r, const PortalDict&) {
            if (r == portal::kCancelled)
                return answered(r);
            // Without a screen cast the session still gives input, by relative motion.
            if (r != portal::kAllowed)
                screenCast = false;
            start();
        });
    }

    void start() {
        const std::string t = token();
        auto call = desktop->createMethodCall(portal::kRemoteDesktop, "Start");
        call << sdbus::ObjectPath(session) << std::string()
             << PortalDict{{"handle_token", sdbus::Variant(t)}};
        ask(call, t, [this](std::uint32_t r, const PortalDict& results) {
            if (r == portal::kAllowed)
                return started(readGrant(results));
            if (r != portal::kCancelled && screenCast) {
                // GNOME refuses a linked screen cast without PipeWire: try once more
                // without it.
                screenCast = false;
                return begin();
            }
            answered(r);
        });
    }

    void started(PortalGrant grant) {
        if ((grant.devices & portal::kInputDevices) != portal::kInputDevices) {
            closeSession();
            self.setStatus({Phase::refused, std::move(grant), kNotGrantedLine});
            return;
        }
        std::string line;
        if (grant.streams.empty() && !relativeSaid) {
            relativeSaid = true;
            line = kRelativeLine;
        }
        self.setStatus({Phase::started, std::move(grant), line});
    }

    // A request that was not allowed.
    void answered(std::uint32_t r) {
        closeSession();
        if (r == portal::kCancelled)
            self.setStatus({Phase::refused, {}, kCancelledLine});
        else
            failed();
    }

    void failed() {
        closeSession();
        self.setStatus({Phase::failed, {}, kFailedLine});
    }

    void ended() {
        session.clear();
        ++generation;
        pending.clear();
        if (self.status_.phase == Phase::asking || self.status_.phase == Phase::started)
            self.setStatus({Phase::closed, {}, kClosedLine});
    }

    void lost() {
        const bool had =
            self.status_.phase == Phase::asking || self.status_.phase == Phase::started;
        session.clear();
        pending.clear();
        ++generation;
        if (had)
            self.setStatus({Phase::closed, {}, kClosedLine});
    }

    void closeSession() {
        if (session.empty())
            return;
        guarded([&] {
            auto s = sdbus::createProxy(*bus, portal::kBusName, session);
            auto call = s->createMethodCall(portal::kSession, "Close");
            call.dontExpectReply();
            s->callMethod(call);
        });
        session.clear();
        outbox.clear();
        pump->schedule();
    }

    // Input calls go one at a time, each after the portal answered the one before: the
    // 1.16 frontend handles calls on a pool of threads, so calls sent together reach the
    // compositor in any order (a release before its press, which mutter then drops).
    // Motion waiting behind another call is merged into the newest.
    struct Outgoing {
        enum class Kind { absolute, relative, other };
        Kind kind = Kind::other;
        const char* method = "";
        std::uint32_t node = 0;
        double x = 0, y = 0;
        std::function<void(sdbus::MethodCall&)> arguments;
    };
    std::deque<Outgoing> outbox;
    bool inFlight = false;

    bool allows(std::uint32_t device) const {
        return self.status_.phase == Phase::started && (self.status_.grant.devices & device) != 0 &&
               !session.empty();
    }

    void enqueue(Outgoing out) {
        if (!outbox.empty() && out.kind != Outgoing::Kind::other &&
            outbox.back().kind == out.kind && outbox.back().node == out.node) {
            Outgoing& last = outbox.back();
            if (out.kind == Outgoing::Kind::absolute) {
                last.x = out.x;
                last.y = out.y;
            } else {
                last.x += out.x;
                last.y += out.y;
            }
        } else if (outbox.size() < kOutboxLimit) {
            outbox.push_back(std::move(out));
        }
        if (!inFlight)
            sendNext();
    }

    sdbus::MethodCall build(const Outgoing& out) {
        auto call = desktop->createMethodCall(portal::kRemoteDesktop, out.method);
        call << sdbus::ObjectPath(session) << PortalDict{};
        switch (out.kind) {
            case Outgoing::Kind::absolute:
                call << out.node << out.x << out.y;
                break;
            case Outgoing::Kind::relative:
                call << out.x << out.y;
                break;
            case Outgoing::Kind::other:
                out.arguments(call);
                break;
        }
        return call;
    }

    void sendNext() {
        inFlight = false;
        while (!outbox.empty() && !inFlight) {
            Outgoing out = std::move(outbox.front());
            outbox.pop_front();
            if (session.empty())
                continue;
            guarded([&] {
                auto call = build(out);
                std::weak_ptr<int> token = alive;
                desktop->callMethod(call, [this, token](sdbus::MethodReply&, const sdbus::Error*) {
                    // An error ("Invalid session" after a close) changes nothing here.
                    if (token.lock())
                        sendNext();
                });
                inFlight = true;
            });
        }
        pump->schedule();
    }

    // At the end, what waits goes out in order without the queue (each answered before
    // the next, each waited for a short while at most), then the session is closed.
    void drain() {
        for (const auto& out : outbox) {
            if (session.empty())
                break;
            guarded([&] {
                auto call = build(out);
                desktop->callMethod(call, kDrainMicroseconds);
            });
        }
        outbox.clear();
        closeSession();
    }

    static constexpr std::size_t kOutboxLimit = 4096;
    static constexpr std::uint64_t kDrainMicroseconds = 250'000;
};

PortalSession::PortalSession(WorkQueue& queue, Options options, Listener listener)
    : queue_(queue), options_(std::move(options)), listener_(std::move(listener)) {
    NIVLET_ASSERT_ON(queue_);
    impl_ = std::make_unique<Impl>(*this);
    if (!impl_->open()) {
        setStatus({Phase::failed, {}, kFailedLine});
        return;
    }
    impl_->begin();
}

PortalSession::~PortalSession() {
    if (impl_ && impl_->bus)
        impl_->drain();
}

void PortalSession::askAgain() {
    NIVLET_ASSERT_ON(queue_);
    if (!impl_->bus || status_.phase == Phase::asking || status_.phase == Phase::started)
        return;
    impl_->screenCast = options_.screenCast;
    impl_->begin();
}

bool PortalSession::delivering() const {
    return status_.phase == Phase::started &&
           (status_.grant.devices & portal::kInputDevices) == portal::kInputDevices;
}

void PortalSession::setStatus(Status status) {
    if (status == status_)
        return;
    status_ = std::move(status);
    if (listener_)
        listener_(status_);
}

void PortalSession::motionAbsolute(std::uint32_t node, double x, double y) {
    if (impl_->allows(portal::kPointer))
        impl_->enqueue(
            {Impl::Outgoing::Kind::absolute, "NotifyPointerMotionAbsolute", node, x, y, {}});
}

void PortalSession::motionRelative(double dx, double dy) {
    if (impl_->allows(portal::kPointer))
        impl_->enqueue({Impl::Outgoing::Kind::relative, "NotifyPointerMotion", 0, dx, dy, {}});
}

namespace {

template <typename A, typename B>
std::function<void(sdbus::MethodCall&)> arguments(A a, B b) {
    return [a, b](sdbus::MethodCall& call) { call << a << b; };
}

}  // namespace

void PortalSession::button(std::int32_t evdevButton, bool down) {
    if (impl_->allows(portal::kPointer))
        impl_->enqueue({Impl::Outgoing::Kind::other, "NotifyPointerButton", 0, 0, 0,
                        arguments(evdevButton, std::uint32_t(down ? 1 : 0))});
}

void PortalSession::axisDiscrete(std::uint32_t axis, std::int32_t steps) {
    if (impl_->allows(portal::kPointer))
        impl_->enqueue({Impl::Outgoing::Kind::other, "NotifyPointerAxisDiscrete", 0, 0, 0,
                        arguments(axis, steps)});
}

void PortalSession::keycode(std::int32_t evdevCode, bool down) {
    if (impl_->allows(portal::kKeyboard))
        impl_->enqueue({Impl::Outgoing::Kind::other, "NotifyKeyboardKeycode", 0, 0, 0,
                        arguments(evdevCode, std::uint32_t(down ? 1 : 0))});
}

void PortalSession::keysym(std::uint32_t keysym, bool down) {
    if (impl_->allows(portal::kKeyboard))
        impl_->enqueue({Impl::Outgoing::Kind::other, "NotifyKeyboardKeysym", 0, 0, 0,
                        arguments(static_cast<std::int32_t>(keysym), std::uint32_t(down ? 1 : 0))});
}

}  // namespace nivlet
