/*
 * Plays the desktop portal for a client on the session bus. CreateSession publishes a session
 * object, and SelectDevices and Start look it up by its handle and throw for an unknown one. Their
 * answers, and that of SelectSources, go through respond(), which publishes a Request object,
 * emits its Response and returns its path. The handlers run on the connection's event loop thread,
 * and only they touch the sessions, the requests and the unused tokens. The selections and the
 * issued tokens are also read by the test's thread, so a mutex guards those two.
 */
#include "support/portal_frontend_stand_in.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <map>
#include <set>

namespace nivlet {

namespace {

constexpr char kName[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";

using Dict = std::map<std::string, sdbus::Variant>;
using Pair = sdbus::Struct<std::int32_t, std::int32_t>;
using StreamEntry = sdbus::Struct<std::uint32_t, Dict>;

template <typename T>
std::optional<T> member(const Dict& d, const std::string& key) {
    auto it = d.find(key);
    // A value of another type counts as absent, so a badly typed option falls back to the caller's
    // default instead of throwing.
    if (it == d.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

// ":1.42" → "1_42", as request and session paths name their caller.
std::string senderPart(std::string unique) {
    if (!unique.empty() && unique.front() == ':')
        unique.erase(0, 1);
    std::replace(unique.begin(), unique.end(), '.', '_');
    return unique;
}

}  // namespace

struct PortalFrontendStandIn::Impl {
    struct Session {
        std::unique_ptr<sdbus::IObject> object;
        // Stays 0 until SelectDevices; a Start without it reports no devices.
        std::uint32_t devices = 0;
        bool persist = false;
    };

    Options options;
    // Declared before the objects registered on it, so it is destroyed after them.
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> portal;
    std::map<std::string, Session> sessions;
    // Kept until destruction, since dropping an object takes its path off the bus and the client
    // may still call Close on it.
    std::vector<std::unique_ptr<sdbus::IObject>> requests;
    std::set<std::string> unused;  // tokens given and not yet restored
    mutable std::mutex lock;
    std::vector<Selection> selections;
    std::vector<std::string> tokens;

    explicit Impl(Options o) : options(o) {
        bus = sdbus::createSessionBusConnection();
        portal = sdbus::createObject(*bus, kPath);
        portal->registerMethod("CreateSession")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](Dict opts) {
                const std::string sender = senderPart(caller());
                // Sender ":1.42" with token "abc" gives
                // "/org/freedesktop/portal/desktop/session/1_42/abc"; without a token the last
                // part is "s".
                const std::string handle =
                    std::string(kPath) + "/session/" + sender + "/" +
                    member<std::string>(opts, "session_handle_token").value_or("s");
                Session s;
                s.object = sdbus::createObject(*bus, handle);
                // Close only replies: the session stays in the map, and its handle stays valid for
                // later calls.
                s.object->registerMethod("Close").onInterface(kSession).implementedAs([] {});
                s.object->registerSignal("Closed").onInterface(kSession).withParameters<Dict>();
                s.object->finishRegistration();
                sessions[handle] = std::move(s);
                return respond(opts, 0, Dict{{"session_handle", sdbus::Variant(handle)}});
            });
        portal->registerMethod("SelectDevices")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath handle, Dict opts) {
                auto it = sessions.find(handle);
                if (it == sessions.end())
                    throw sdbus::Error("org.freedesktop.portal.Error.Failed", "Invalid session");
                // Without "types" both keyboard and pointer count as selected. The value is not
                // compared with options.availableDevices; Start hands it back as it is.
                it->second.devices = member<std::uint32_t>(opts, "types").value_or(3);
                Selection seen;
                seen.persistMode = member<std::uint32_t>(opts, "persist_mode");
                seen.restoreToken = member<std::string>(opts, "restore_token");
                it->second.persist = seen.persistMode.value_or(0) != 0;
                // erase both tests the token and uses it up: the first call with "grant-1" finds
                // it and sets restored, a second one finds nothing. An unknown or used token still
                // gets a successful answer.
                if (seen.restoreToken && unused.erase(*seen.restoreToken) > 0)
                    seen.restored = true;
                {
                    // The inner scope releases the lock before respond() does its bus work.
                    std::lock_guard guard(lock);
                    selections.push_back(seen);
                }
                return respond(opts, 0, Dict{});
            });
        portal->registerMethod("Start")
            .onInterface(kRemoteDesktop)
            .implementedAs([this](sdbus::ObjectPath handle, std::string, Dict opts) {
                auto it = sessions.find(handle);
                if (it == sessions.end())
                    throw sdbus::Error("org.freedesktop.portal.Error.Failed", "Invalid session");
                Dict stream{{"position", sdbus::Variant(Pair(0, 0))},
                            {"size", sdbus::Variant(Pair(1024, 768))},
                            {"source_type", sdbus::Variant(std::uint32_t{1})}};
                Dict results{
                    {"devices", sdbus::Variant(it->second.devices)},
                    {"streams", sdbus::Variant(std::vector<StreamEntry>{StreamEntry(7, stream)})}};
                // Without persistence the results have no "restore_token" key at all, rather than
                // an empty one.
                if (it->second.persist) {
                    std::string token;
                    {
                        std::lock_guard guard(lock);
                        // The list only grows, so its size gives unique numbers: "grant-1" for the
                        // first, "grant-2" for the second. Reading the size and appending happen
                        // under one lock.
                        token = "grant-" + std::to_string(tokens.size() + 1);
                        tokens.push_back(token);
                    }
                    unused.insert(token);
                    results["restore_token"] = sdbus::Variant(token);
                }
                return respond(opts, 0, results);
            });
        // Succeeds whatever the handle or options are; Start returns its one stream whether or not
        // this was called.
        portal->registerMethod("SelectSources")
            .onInterface(kScreenCast)
            .implementedAs(
                [this](sdbus::ObjectPath, Dict opts) { return respond(opts, 0, Dict{}); });
        portal->registerProperty("version").onInterface(kRemoteDesktop).withGetter([this] {
            return options.version;
        });
        portal->registerProperty("AvailableDeviceTypes")
            .onInterface(kRemoteDesktop)
            .withGetter([this] { return options.availableDevices; });
        portal->finishRegistration();
        // The name is taken only after registration is finished, so a client that sees it finds
        // the complete interfaces. Calls are served once the loop starts on the next line.
        bus->requestName(kName);
        bus->enterEventLoopAsync();
    }

    // Joins the loop's thread before the members are destroyed, so no handler can run on a
    // half-destroyed Impl.
    ~Impl() { bus->leaveEventLoop(); }

    // The Request of |call|, answered at once with |response| and |results|.
    std::string caller() const { return portal->getCurrentlyProcessedMessage()->getSender(); }

    // Must run inside a method handler, because caller() reads the sender from the message being
    // processed. Response goes out before the method's reply, so a client that waits for the
    // returned path before subscribing misses it; it has to work out the path from its own bus
    // name and handle_token and subscribe first.
    sdbus::ObjectPath respond(const Dict& opts, std::uint32_t response, const Dict& results) {
        const std::string path = std::string(kPath) + "/request/" + senderPart(caller()) + "/" +
                                 member<std::string>(opts, "handle_token").value_or("r");
        auto request = sdbus::createObject(*bus, path);
        request->registerMethod("Close").onInterface(kRequest).implementedAs([] {});
        request->registerSignal("Response")
            .onInterface(kRequest)
            .withParameters<std::uint32_t, Dict>();
        request->finishRegistration();
        request->emitSignal("Response").onInterface(kRequest).withArguments(response, results);
        requests.push_back(std::move(request));
        return sdbus::ObjectPath(path);
    }
};

PortalFrontendStandIn::PortalFrontendStandIn(Options options)
    : impl_(std::make_unique<Impl>(options)) {}

PortalFrontendStandIn::~PortalFrontendStandIn() = default;

std::vector<PortalFrontendStandIn::Selection> PortalFrontendStandIn::selections() const {
    // The guard outlives the copying of the return value, so the caller gets a consistent
    // snapshot.
    std::lock_guard guard(impl_->lock);
    return impl_->selections;
}

std::vector<std::string> PortalFrontendStandIn::tokens() const {
    std::lock_guard guard(impl_->lock);
    return impl_->tokens;
}

}  // namespace nivlet
