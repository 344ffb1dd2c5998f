/*
 * Plays the desktop's portal backend on the session bus and turns what the frontend asks into
 * calls to mutter's own D-Bus API. The frontend creates a session, selects devices and perhaps
 * sources, and then calls Start, whose answer is held back until mutter has named a PipeWire node
 * for every stream. From then on the Notify calls are passed to mutter's session. Handlers run on
 * the connection's event loop thread, which alone touches the sessions while the loop runs; the
 * lock covers just the records that a test reads from its own thread.
 */
#include "support/portal_backend_stand_in.h"

#include <sdbus-c++/sdbus-c++.h>

#include <map>
#include <stdexcept>

namespace nivlet {

namespace {

// The object path at which the frontend expects a backend; both portal interfaces and the test's
// control method sit on this one object.
constexpr char kImplPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.impl.portal.RemoteDesktop";
constexpr char kScreenCast[] = "org.freedesktop.impl.portal.ScreenCast";
constexpr char kSession[] = "org.freedesktop.impl.portal.Session";
constexpr char kRequest[] = "org.freedesktop.impl.portal.Request";

constexpr char kMutterRd[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kMutterRdPath[] = "/org/gnome/Mutter/RemoteDesktop";
constexpr char kMutterRdSession[] = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr char kMutterSc[] = "org.gnome.Mutter.ScreenCast";
constexpr char kMutterScPath[] = "/org/gnome/Mutter/ScreenCast";
constexpr char kMutterScSession[] = "org.gnome.Mutter.ScreenCast.Session";
constexpr char kMutterScStream[] = "org.gnome.Mutter.ScreenCast.Stream";

// An interface of the tests' own, beside the portal ones, through which stopMutterSessions()
// reaches the event loop thread.
constexpr char kControl[] = "io.nivlet.test.PortalBackend";
constexpr char kStopMethod[] = "StopMutterSessions";

// Portal responses.
constexpr std::uint32_t kOk = 0;
// The answer to whatever cannot be served here: an unknown or closed session, a standalone screen
// cast, an error from mutter. Other codes come from Options::startResponse.
constexpr std::uint32_t kOther = 2;

using Dict = std::map<std::string, sdbus::Variant>;
using Answer = sdbus::Result<std::uint32_t, Dict>;
using Position = sdbus::Struct<std::int32_t, std::int32_t>;
using StreamEntry = sdbus::Struct<std::uint32_t, Dict>;

// Nothing is converted: a value of another D-Bus type counts as missing. A "types" sent as int32
// where uint32 is asked for gives nullopt, and the caller's default applies.
template <typename T>
std::optional<T> member(const Dict& d, const std::string& key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

}  // namespace

// Sessions hand their raw address to D-Bus handlers, so they live on the heap behind unique_ptr
// and stay in the map after closing, marked by |closed|.
struct PortalBackendStandIn::Impl {
    // Links the two names of one stream: portal clients give its PipeWire node, mutter wants its
    // object path. |node| is empty until mutter announces it.
    struct Stream {
        std::string path;
        std::unique_ptr<sdbus::IProxy> proxy;
        std::optional<std::uint32_t> node;
    };
    struct Session {
        std::string handle;
        std::unique_ptr<sdbus::IObject> object;
        std::unique_ptr<sdbus::IObject> request;  // while Start waits
        std::uint32_t devices = 0;
        std::uint32_t sources = 0;
        // What the client asked for, cut down to what the test allows; reported in Start's answer.
        std::uint32_t granted = 0;
        bool closed = false;
        // Null until Start reaches mutter, and for good when Options::mutter is off. Code that
        // uses it checks for that.
        std::unique_ptr<sdbus::IProxy> rd;
        std::unique_ptr<sdbus::IProxy> sc;
        std::vector<Stream> streams;
        // Holds Start's unsent answer. Whoever sends it resets this, so that a close, a failure
        // and a late stream cannot answer twice.
        std::optional<Answer> pendingStart;
    };

    Options options;
    // Declared before the objects, proxies and sessions that refer to it: members are destroyed in
    // reverse, so the connection goes after them.
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> portal;
    std::unique_ptr<sdbus::IProxy> mutterRd;
    std::unique_ptr<sdbus::IProxy> mutterSc;
    // Guards |seen| and |mutterSessions|. It is not held during a call to mutter, so a test
    // reading them does not wait for the compositor.
    mutable std::mutex lock;
    Seen seen;
    std::vector<std::string> mutterSessions;
    std::map<std::string, std::unique_ptr<Session>> sessions;

    explicit Impl(Options o) : options(std::move(o)) {
        bus = sdbus::createSessionBusConnection();
        portal = sdbus::createObject(*bus, kImplPath);
        registerRemoteDesktop();
        registerScreenCast();
        // For the tests: the compositor ends every session (as when the user stops
        // sharing); only the session's creator may ask mutter for that.
        portal->registerMethod(kStopMethod).onInterface(kControl).implementedAs([this] {
            for (auto& [handle, s] : sessions) {
                // The session is not marked closed here. Mutter answers Stop with its Closed
                // signal, and that leads to close(), which tells the frontend.
                if (s->rd && !s->closed) {
                    try {
                        s->rd->callMethod("Stop").onInterface(kMutterRdSession).dontExpectReply();
                    } catch (const sdbus::Error&) {
                    }
                }
            }
        });
        portal->finishRegistration();
        // Without mutter both proxies stay null; start() then answers before it would need them.
        if (options.mutter) {
            mutterRd = sdbus::createProxy(*bus, kMutterRd, kMutterRdPath);
            mutterRd->finishRegistration();
            mutterSc = sdbus::createProxy(*bus, kMutterSc, kMutterScPath);
            mutterSc->finishRegistration();
        }
        // The name is taken once the object is complete, so whoever sees it on the bus finds every
        // method there. The loop starts last, when the members that handlers use are set.
        bus->requestName(options.busName);
        bus->enterEventLoopAsync();
    }

    ~Impl() {
        // Ends the loop's thread first; after that no handler can change the sessions while they
        // are walked here.
        bus->leaveEventLoop();
        for (auto& [handle, s] : sessions) {
            if (s->rd && !s->closed) {
                try {
                    s->rd->callMethod("Stop").onInterface(kMutterRdSession).dontExpectReply();
                } catch (const sdbus::Error&) {
                }
            }
        }
    }

    // A closed session is the same as an unknown one to callers: requests for it get kOther and
    // input for it is dropped.
    Session* find(const std::string& handle) {
        auto it = sessions.find(handle);
        return it == sessions.end() || it->second->closed ? nullptr : it->second.get();
    }

    // The parameter types of these lambdas form the D-Bus signatures, so even unnamed, unused
    // parameters have to stay as they are.
    void registerRemoteDesktop() {
        portal->registerMethod("CreateSession")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath, sdbus::ObjectPath handle, std::string,
                                  Dict) -> std::tuple<std::uint32_t, Dict> {
                createSession(handle);
                return {kOk, Dict{{"session_id", sdbus::Variant(std::string(handle))}}};
            });
        portal->registerMethod("SelectDevices")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath, sdbus::ObjectPath handle, std::string,
                                  Dict opts) -> std::tuple<std::uint32_t, Dict> {
                Session* s = find(handle);
                if (!s)
                    return {kOther, {}};
                // A client that names no types asks for every device on offer.
                s->devices =
                    member<std::uint32_t>(opts, "types").value_or(options.availableDevices);
                std::lock_guard guard(lock);
                // The optional fields stay empty when the frontend sent no such option, which lets
                // a test tell "absent" from a value such as 0.
                seen.selectedDevices = s->devices;
                seen.persistMode = member<std::uint32_t>(opts, "persist_mode");
                seen.restoreToken = member<std::string>(opts, "restore_token");
                return {kOk, {}};
            });
        // Taking a Result instead of returning a tuple makes the method asynchronous: the handler
        // may return and the reply follow later, from a signal handler.
        portal->registerMethod("Start")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](Answer&& answer, sdbus::ObjectPath request,
                                  sdbus::ObjectPath handle, std::string, std::string,
                                  Dict) { start(std::move(answer), request, handle); });
        portal->registerMethod("NotifyPointerMotion")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath h, Dict, double dx, double dy) {
                // Mutter has the same call under another name, with the same two doubles.
                forward(h, "NotifyPointerMotionRelative", dx, dy);
            });
        portal->registerMethod("NotifyPointerMotionAbsolute")
            .onInterface(kRemoteDesktop)
            .implementedAs(
                [this](sdbus::ObjectPath h, Dict, std::uint32_t node, double x, double y) {
                    Session* s = find(h);
                    if (!s)
                        return;
                    // Translates the node into mutter's stream path. A stream without a node yet
                    // equals no number, so motion on an unknown node is dropped silently.
                    for (const auto& stream : s->streams) {
                        if (stream.node == node)
                            forward(h, "NotifyPointerMotionAbsolute", stream.path, x, y);
                    }
                });
        portal->registerMethod("NotifyPointerButton")
            .onInterface(kRemoteDesktop)
            .implementedAs(
                [this](sdbus::ObjectPath h, Dict, std::int32_t button, std::uint32_t state) {
                    // The portal sends the state as a number, mutter takes a boolean: 1 becomes
                    // true (pressed), 0 false (released).
                    forward(h, "NotifyPointerButton", button, state != 0);
                });
        portal->registerMethod("NotifyPointerAxis")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath h, Dict opts, double dx, double dy) {
                // The portal's "finish" option becomes mutter's flags argument: 1 when it is true,
                // 0 when it is false or missing.
                const std::uint32_t finish = member<bool>(opts, "finish").value_or(false) ? 1 : 0;
                forward(h, "NotifyPointerAxis", dx, dy, finish);
            });
        portal->registerMethod("NotifyPointerAxisDiscrete")
            .onInterface(kRemoteDesktop)
            .implementedAs(
                [this](sdbus::ObjectPath h, Dict, std::uint32_t axis, std::int32_t steps) {
                    forward(h, "NotifyPointerAxisDiscrete", axis, steps);
                });
        portal->registerMethod("NotifyKeyboardKeycode")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath h, Dict, std::int32_t code,
                                  std::uint32_t state) {
                // The portal's code is signed and mutter's is not. D-Bus does not convert between
                // the two, so the cast is what makes the signatures agree.
                forward(h, "NotifyKeyboardKeycode", static_cast<std::uint32_t>(code), state != 0);
            });
        portal->registerMethod("NotifyKeyboardKeysym")
            .onInterface(kRemoteDesktop)
            .implementedAs(
                [this](sdbus::ObjectPath h, Dict, std::int32_t sym, std::uint32_t state) {
                    forward(h, "NotifyKeyboardKeysym", static_cast<std::uint32_t>(sym), state != 0);
                });
        portal->registerProperty("AvailableDeviceTypes")
            .onInterface(kRemoteDesktop)
            .withGetter([this] { return options.availableDevices; });
        portal->registerProperty("version").onInterface(kRemoteDesktop).withGetter([this] {
            return options.version;
        });
    }

    // Needed although no screen cast can be started through it alone: a remote-desktop session
    // selects its sources here, under the handle that RemoteDesktop's CreateSession registered.
    void registerScreenCast() {
        portal->registerMethod("CreateSession")
            .onInterface(kScreenCast)
            .implementedAs([](sdbus::ObjectPath, sdbus::ObjectPath, std::string,
                              Dict) -> std::tuple<std::uint32_t, Dict> {
                // Only sessions linked to a remote-desktop one are served here.
                return {kOther, {}};
            });
        portal->registerMethod("SelectSources")
            .onInterface(kScreenCast)
            .implementedAs([this](sdbus::ObjectPath, sdbus::ObjectPath handle, std::string,
                                  Dict opts) -> std::tuple<std::uint32_t, Dict> {
                Session* s = find(handle);
                if (!s)
                    return {kOther, {}};
                // Any value but 0 makes startMutter() record the monitors. A client that skips
                // this call leaves 0 and gets no streams.
                s->sources = member<std::uint32_t>(opts, "types").value_or(1);
                std::lock_guard guard(lock);
                seen.selectedSources = s->sources;
                return {kOk, {}};
            });
        portal->registerMethod("Start")
            .onInterface(kScreenCast)
            .implementedAs([](sdbus::ObjectPath, sdbus::ObjectPath, std::string, std::string,
                              Dict) -> std::tuple<std::uint32_t, Dict> {
                // Streams are handed out in the answer of RemoteDesktop's Start instead.
                return {kOther, {}};
            });
        // Monitors alone are offered, in line with startMutter(), which records by connector.
        portal->registerProperty("AvailableSourceTypes").onInterface(kScreenCast).withGetter([] {
            return std::uint32_t{1};
        });
        portal->registerProperty("AvailableCursorModes").onInterface(kScreenCast).withGetter([] {
            return std::uint32_t{3};
        });
        portal->registerProperty("version").onInterface(kScreenCast).withGetter([] {
            return std::uint32_t{4};
        });
    }

    void createSession(const std::string& handle) {
        auto s = std::make_unique<Session>();
        s->handle = handle;
        s->object = sdbus::createObject(*bus, handle);
        // Moving the unique_ptr into the map below does not move the Session, so this address
        // stays good for the handlers.
        Session* raw = s.get();
        s->object->registerMethod("Close").onInterface(kSession).implementedAs(
            [this, raw] { close(*raw, false); });
        s->object->registerSignal("Closed").onInterface(kSession);
        s->object->registerProperty("version").onInterface(kSession).withGetter(
            [] { return std::uint32_t{1}; });
        s->object->finishRegistration();
        sessions[handle] = std::move(s);
        std::lock_guard guard(lock);
        ++seen.sessions;
    }

    // |fromMutter|: mutter ended it, so the frontend hears Closed; otherwise the frontend
    // asked, and mutter's session is stopped.
    void close(Session& s, bool fromMutter) {
        // Closing happens once. When the frontend asks, the Stop sent below makes mutter emit
        // Closed, which comes back here with |fromMutter| true; it must neither signal the
        // frontend nor raise |closes| from 1 to 2.
        if (s.closed)
            return;
        s.closed = true;
        // A session can end while Start still waits for its streams. The frontend would otherwise
        // be left without a reply.
        if (s.pendingStart) {
            s.pendingStart->returnResults(kOther, Dict{});
            s.pendingStart.reset();
        }
        if (fromMutter) {
            s.object->emitSignal("Closed").onInterface(kSession);
        } else if (s.rd) {
            try {
                s.rd->callMethod("Stop").onInterface(kMutterRdSession).dontExpectReply();
            } catch (const sdbus::Error&) {
            }
        }
        std::lock_guard guard(lock);
        ++seen.closes;
    }

    // The types in |args| decide the D-Bus signature mutter sees, so callers cast to its exact
    // types first. Input before Start, after closing or without mutter is dropped.
    template <typename... Args>
    void forward(const std::string& handle, const char* method, Args... args) {
        Session* s = find(handle);
        if (!s || !s->rd)
            return;
        try {
            // No reply is awaited, which keeps a burst of input from holding up the event loop; a
            // refusal by mutter therefore goes unnoticed.
            s->rd->callMethod(method)
                .onInterface(kMutterRdSession)
                .withArguments(args...)
                .dontExpectReply();
        } catch (const sdbus::Error&) {
        }
    }

    void start(Answer&& answer, const std::string& request, const std::string& handle) {
        Session* s = find(handle);
        if (!s) {
            answer.returnResults(kOther, Dict{});
            return;
        }
        // Checked before mutter is involved, so a refusal that a test asks for leaves no mutter
        // session behind.
        if (options.startResponse != kOk) {
            answer.returnResults(options.startResponse, Dict{});
            return;
        }
        // Both are bit sets: with devices 3 selected and 1 granted, 3 & 1 leaves 1.
        s->granted = s->devices & options.grantedDevices;
        // Without mutter there is nothing to wait for: the answer goes out at once and carries no
        // streams, even if sources were selected.
        if (!options.mutter) {
            answer.returnResults(kOk, Dict{{"devices", sdbus::Variant(s->granted)}});
            return;
        }
        // The frontend may call Close on this request path. The method does nothing, but without
        // the object that call would fail.
        s->request = sdbus::createObject(*bus, request);
        s->request->registerMethod("Close").onInterface(kRequest).implementedAs([] {});
        s->request->finishRegistration();
        // Stored before startMutter(), which may itself reach finishStart() and answer through it.
        s->pendingStart.emplace(std::move(answer));
        try {
            startMutter(*s);
        } catch (const sdbus::Error&) {
            // Without PipeWire mutter refuses to start a linked screen cast.
            if (s->pendingStart) {
                s->pendingStart->returnResults(kOther, Dict{});
                s->pendingStart.reset();
            }
        }
    }

    // Mutter replies at once to all of these; only the streams' nodes come later.
    void startMutter(Session& s) {
        sdbus::ObjectPath rdPath;
        mutterRd->callMethod("CreateSession").onInterface(kMutterRd).storeResultsTo(rdPath);
        {
            // The inner block releases the lock before the next calls to mutter.
            std::lock_guard guard(lock);
            mutterSessions.push_back(rdPath);
        }
        s.rd = sdbus::createProxy(*bus, kMutterRd, rdPath);
        Session* raw = &s;
        // Connected before Start, so that an early end of the session is not missed.
        s.rd->uponSignal("Closed").onInterface(kMutterRdSession).call([this, raw] {
            close(*raw, true);
        });
        s.rd->finishRegistration();
        if (s.sources != 0) {
            // Mutter ties a screen cast to a remote-desktop session by this id. The link lets
            // absolute motion name the cast's streams, and lets one Start begin both.
            const auto id =
                s.rd->getProperty("SessionId").onInterface(kMutterRdSession).get<std::string>();
            sdbus::ObjectPath scPath;
            mutterSc->callMethod("CreateSession")
                .onInterface(kMutterSc)
                .withArguments(Dict{{"remote-desktop-session-id", sdbus::Variant(id)}})
                .storeResultsTo(scPath);
            s.sc = sdbus::createProxy(*bus, kMutterSc, scPath);
            s.sc->finishRegistration();
            // One stream for each configured connector, whatever the value of |sources|. With no
            // connectors the list stays empty and Start is answered straight away below.
            for (const auto& connector : options.connectors) {
                sdbus::ObjectPath streamPath;
                s.sc->callMethod("RecordMonitor")
                    .onInterface(kMutterScSession)
                    .withArguments(connector,
                                   Dict{{"cursor-mode", sdbus::Variant(std::uint32_t{1})}})
                    .storeResultsTo(streamPath);
                Stream stream;
                stream.path = streamPath;
                stream.proxy = sdbus::createProxy(*bus, kMutterSc, streamPath);
                // The handler keeps an index, not a pointer: |streams| may move its elements as it
                // grows, but their positions stay the same.
                const std::size_t index = s.streams.size();
                // Subscribed before Start is called, since mutter may send the node right after
                // it.
                stream.proxy->uponSignal("PipeWireStreamAdded")
                    .onInterface(kMutterScStream)
                    .call(
                        [this, raw, index](std::uint32_t node) { streamAdded(*raw, index, node); });
                stream.proxy->finishRegistration();
                s.streams.push_back(std::move(stream));
            }
        }
        // This call waits for mutter's reply although no result is stored, so a refusal arrives as
        // an sdbus::Error and start() answers with kOther.
        s.rd->callMethod("Start").onInterface(kMutterRdSession);
        if (s.streams.empty())
            finishStart(s);
    }

    // Counts as ready when the last node is in. With two connectors, the first signal fills one
    // node, the loop meets the other still empty and returns; the second signal finds both and
    // answers. The order of the signals does not matter.
    void streamAdded(Session& s, std::size_t index, std::uint32_t node) {
        if (index >= s.streams.size() || s.closed)
            return;
        s.streams[index].node = node;
        for (const auto& stream : s.streams) {
            if (!stream.node)
                return;
        }
        finishStart(s);
    }

    void finishStart(Session& s) {
        // The answer may be gone already, for example when a stream announces its node a second
        // time.
        if (!s.pendingStart)
            return;
        std::vector<StreamEntry> streams;
        try {
            for (const auto& stream : s.streams) {
                const auto parameters = stream.proxy->getProperty("Parameters")
                                            .onInterface(kMutterScStream)
                                            .get<Dict>();
                Dict props;
                props["source_type"] = sdbus::Variant(std::uint32_t{1});
                // A position or size that mutter does not report is left out rather than sent as
                // zeros.
                if (auto p = member<Position>(parameters, "position"))
                    props["position"] = sdbus::Variant(*p);
                if (auto z = member<Position>(parameters, "size"))
                    props["size"] = sdbus::Variant(*z);
                // The node is known here: streamAdded() gets this far once all are set, and
                // startMutter() when there are no streams.
                streams.emplace_back(*stream.node, props);
            }
        } catch (const sdbus::Error&) {
            // One stream whose parameters cannot be read fails the whole Start; a partial list is
            // not sent.
            s.pendingStart->returnResults(kOther, Dict{});
            s.pendingStart.reset();
            return;
        }
        Dict results{{"devices", sdbus::Variant(s.granted)}};
        // Without streams the key is absent, instead of holding an empty list.
        if (!streams.empty())
            results["streams"] = sdbus::Variant(streams);
        s.pendingStart->returnResults(kOk, results);
        s.pendingStart.reset();
    }
};

PortalBackendStandIn::PortalBackendStandIn(Options options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here because Impl is complete only in this file, and unique_ptr needs the complete type
// to delete it.
PortalBackendStandIn::~PortalBackendStandIn() = default;

// Returns a copy made under the lock, since the event loop may be changing the record meanwhile.
PortalBackendStandIn::Seen PortalBackendStandIn::seen() const {
    std::lock_guard guard(impl_->lock);
    return impl_->seen;
}

// Object paths in order of creation; sessions that have closed since remain in the list.
std::vector<std::string> PortalBackendStandIn::mutterSessions() const {
    std::lock_guard guard(impl_->lock);
    return impl_->mutterSessions;
}

// Goes over the bus on a second connection, so that the handler runs on the event loop thread and
// mutter gets Stop from the connection that created the sessions. It returns when the Stops are
// sent, not when the sessions have ended: a test has to wait for |closes| to rise.
void PortalBackendStandIn::stopMutterSessions() const {
    auto bus = sdbus::createSessionBusConnection();
    auto self = sdbus::createProxy(*bus, impl_->options.busName, kImplPath);
    self->callMethod(kStopMethod).onInterface(kControl);
}

// The description by which the frontend finds this backend. For "a.b" and "x" it holds
// DBusName=a.b and UseIn=x, with both interfaces listed between them; |desktop| must match the
// frontend's XDG_CURRENT_DESKTOP.
std::string PortalBackendStandIn::portalFile(const std::string& busName,
                                             const std::string& desktop) {
    return "[portal]\nDBusName=" + busName + "\nInterfaces=" + kRemoteDesktop + ";" + kScreenCast +
           ";\nUseIn=" + desktop + "\n";
}

}  // namespace nivlet
