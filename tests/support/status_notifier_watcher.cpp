/*
 * Serves the tray watcher's D-Bus object from one connection whose event loop runs on its own
 * thread, and plays the panel through further connections. Registrations are checked against the
 * bus daemon, stored in the shared state under a mutex and announced by signals; a match on
 * NameOwnerChanged removes them when their bus name goes. The panel's property reads each open a
 * connection on a thread of their own, while clicks go through the host connection, so
 * registerHost() has to come before activate().
 */
#include "support/status_notifier_watcher.h"

#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

#include <algorithm>

namespace nivlet {

namespace {
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kWatcherIface[] = "org.kde.StatusNotifierWatcher";
constexpr char kItemIface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";

// Splits at the first slash, which no bus name can contain: ":1.7/tray/a" gives ":1.7" and
// "/tray/a". A string without a slash is taken as a bare service name and gets the default path.
std::pair<std::string, std::string> splitItem(const std::string& item) {
    const auto slash = item.find('/');
    if (slash == std::string::npos)
        return {item, kItemPath};
    return {item.substr(0, slash), item.substr(slash)};
}

using Pixmap = sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>;
using ToolTip = sdbus::Struct<std::string, std::vector<Pixmap>, std::string, std::string>;
}  // namespace

// Everything the handlers touch. The mutex guards items and hosts, which the event loop thread
// changes and test threads read; the bus objects are set up before the loop starts and taken down
// after it stops.
struct StatusNotifierWatcher::State {
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<sdbus::IObject> object;
    std::unique_ptr<sdbus::IProxy> daemon;
    sdbus::Slot ownerWatch;
    std::unique_ptr<sdbus::IConnection> host;
    std::mutex mutex;
    std::vector<std::string> items;  // "service/path"
    std::vector<std::string> hosts;  // bus names

    // Asks the bus daemon and blocks for the answer, so callers do this before they take the
    // mutex.
    bool hasOwner(const std::string& name) {
        bool has = false;
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(name)
            .storeResultsTo(has);
        return has;
    }

    // Runs on the event loop thread. An argument that starts with a slash is a path, and the
    // sender's unique name becomes the service: "/tray/a" from ":1.7" is stored as ":1.7/tray/a".
    // Anything else is a service name and gets the default path.
    void registerItem(sdbus::MethodCall call) {
        std::string serviceOrPath;
        call >> serviceOrPath;
        std::string service = serviceOrPath, path = kItemPath;
        if (!serviceOrPath.empty() && serviceOrPath[0] == '/') {
            service = call.getSender();
            path = serviceOrPath;
        }
        const std::string id = service + path;
        bool added = false;
        // A name nobody owns is not listed: no NameOwnerChanged would come to remove it later. The
        // caller still gets a normal reply.
        if (!service.empty() && hasOwner(service)) {
            std::lock_guard lock(mutex);
            // A repeated registration neither adds an entry nor emits the signal again.
            if (std::find(items.begin(), items.end(), id) == items.end()) {
                items.push_back(id);
                added = true;
            }
        }
        // The reply goes out before the signal, and both after the lock is released.
        call.createReply().send();
        if (added)
            object->emitSignal("StatusNotifierItemRegistered")
                .onInterface(kWatcherIface)
                .withArguments(id);
    }

    void registerHost(sdbus::MethodCall call) {
        std::string service;
        call >> service;
        bool first = false;
        if (!service.empty() && hasOwner(service)) {
            std::lock_guard lock(mutex);
            if (std::find(hosts.begin(), hosts.end(), service) == hosts.end()) {
                // Only the step from no host to one is announced; a second host joins silently.
                first = hosts.empty();
                hosts.push_back(service);
            }
        }
        call.createReply().send();
        if (first)
            object->emitSignal("StatusNotifierHostRegistered").onInterface(kWatcherIface);
    }

    // Drops whatever was registered under a bus name that has lost its owner. One service may have
    // several items, so the loop goes through the whole list: when ":1.7" leaves, both ":1.7/a"
    // and ":1.7/b" go, each with its own signal.
    void nameGone(const std::string& name) {
        std::vector<std::string> goneItems;
        bool lastHost = false;
        {
            std::lock_guard lock(mutex);
            for (auto it = items.begin(); it != items.end();) {
                if (splitItem(*it).first == name) {
                    goneItems.push_back(*it);
                    // erase returns the next element, so the iterator advances only in the other
                    // branch.
                    it = items.erase(it);
                } else {
                    ++it;
                }
            }
            const auto before = hosts.size();
            std::erase(hosts, name);
            // Without the check on the earlier count, every name leaving the bus while no host is
            // registered would announce a lost host.
            lastHost = before > 0 && hosts.empty();
        }
        for (const auto& id : goneItems)
            object->emitSignal("StatusNotifierItemUnregistered")
                .onInterface(kWatcherIface)
                .withArguments(id);
        if (lastHost)
            object->emitSignal("StatusNotifierHostUnregistered").onInterface(kWatcherIface);
    }
};

// The order matters: the object and the owner watch are complete before the well-known name is
// requested, so a client that finds the name also finds the methods behind it. The loop starts
// last, so no handler runs during setup.
StatusNotifierWatcher::StatusNotifierWatcher() : state_(std::make_shared<State>()) {
    auto& s = *state_;
    s.bus = sdbus::createSessionBusConnection();
    s.daemon = sdbus::createProxy(*s.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    s.object = sdbus::createObject(*s.bus, kWatcherPath);
    s.object->registerMethod(kWatcherIface, "RegisterStatusNotifierItem", "s", "",
                             [&s](sdbus::MethodCall call) { s.registerItem(std::move(call)); });
    s.object->registerMethod(kWatcherIface, "RegisterStatusNotifierHost", "s", "",
                             [&s](sdbus::MethodCall call) { s.registerHost(std::move(call)); });
    s.object->registerProperty("RegisteredStatusNotifierItems")
        .onInterface(kWatcherIface)
        .withGetter([&s] {
            // Getters run on the event loop thread and return a copy made under the lock.
            std::lock_guard lock(s.mutex);
            return s.items;
        });
    s.object->registerProperty("IsStatusNotifierHostRegistered")
        .onInterface(kWatcherIface)
        .withGetter([&s] {
            std::lock_guard lock(s.mutex);
            return !s.hosts.empty();
        });
    s.object->registerProperty("ProtocolVersion").onInterface(kWatcherIface).withGetter([] {
        return std::int32_t{0};
    });
    s.object->registerSignal(kWatcherIface, "StatusNotifierItemRegistered", "s");
    s.object->registerSignal(kWatcherIface, "StatusNotifierItemUnregistered", "s");
    s.object->registerSignal(kWatcherIface, "StatusNotifierHostRegistered", "");
    s.object->registerSignal(kWatcherIface, "StatusNotifierHostUnregistered", "");
    s.object->finishRegistration();
    s.ownerWatch = s.bus->addMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged'",
        [&s](sdbus::Message& m) {
            std::string name, before, after;
            m >> name >> before >> after;
            // The signal carries the name, its old owner and its new one. An empty new owner means
            // the name is gone; a new name or a change of owner leaves the lists alone.
            if (after.empty())
                s.nameGone(name);
        });
    s.bus->requestName(kWatcherName);
    s.bus->enterEventLoopAsync();
}

StatusNotifierWatcher::~StatusNotifierWatcher() {
    auto& s = *state_;
    // Stopping the loop first ensures that no handler is still running on the state. The match,
    // object and proxy are then released before the connection they were made on.
    s.bus->leaveEventLoop();
    s.host.reset();
    s.ownerWatch.reset();
    s.object.reset();
    s.daemon.reset();
    s.bus.reset();
}

// The connection owns the host name before it registers, as registerHost in the state ignores
// names without an owner. The call blocks until the watcher's thread has replied, so the host is
// already listed on return. The connection is kept, because closing it would release the name and
// remove the host.
void StatusNotifierWatcher::registerHost() {
    auto& s = *state_;
    const std::string name = "org.kde.StatusNotifierHost-" + std::to_string(getpid());
    s.host = sdbus::createSessionBusConnection(name);
    auto watcher = sdbus::createProxy(*s.host, kWatcherName, kWatcherPath);
    watcher->callMethod("RegisterStatusNotifierHost")
        .onInterface(kWatcherIface)
        .withArguments(name);
}

std::vector<std::string> StatusNotifierWatcher::items() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

// Needs the connection that registerHost() made.
void StatusNotifierWatcher::activate(const std::string& item, int x, int y) {
    auto [service, path] = splitItem(item);
    auto proxy = sdbus::createProxy(*state_->host, service, path);
    proxy->callMethod("Activate").onInterface(kItemIface).withArguments(x, y).dontExpectReply();
}

// The lambda copies the item string, since the caller's may be gone before the thread reads it.
// The future comes from std::async, so destroying it waits for the read to finish: keep it while
// the item's thread still has to answer. An error from the item becomes the text "error: <name>",
// but a failure to reach the session bus is thrown by get().
std::future<std::string> StatusNotifierWatcher::toolTipTitle(const std::string& item) {
    return std::async(std::launch::async, [item]() -> std::string {
        auto [service, path] = splitItem(item);
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, service, path);
        try {
            const ToolTip tip = proxy->getProperty("ToolTip").onInterface(kItemIface);
            // Field 2 of the tooltip struct is the title; before it come the icon name and the
            // icon's pixmaps.
            return std::get<2>(tip);
        } catch (const sdbus::Error& e) {
            return "error: " + e.getName();
        }
    });
}

std::future<std::string> StatusNotifierWatcher::iconName(const std::string& item) {
    return std::async(std::launch::async, [item]() -> std::string {
        auto [service, path] = splitItem(item);
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, service, path);
        try {
            return proxy->getProperty("IconName").onInterface(kItemIface).get<std::string>();
        } catch (const sdbus::Error& e) {
            return "error: " + e.getName();
        }
    });
}

std::future<std::string> StatusNotifierWatcher::textProperty(const std::string& item,
                                                             const std::string& name) {
    return std::async(std::launch::async, [item, name]() -> std::string {
        auto [service, path] = splitItem(item);
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, service, path);
        try {
            return proxy->getProperty(name).onInterface(kItemIface).get<std::string>();
        } catch (const sdbus::Error& e) {
            return "error: " + e.getName();
        }
    });
}

std::future<std::map<std::string, std::string>> StatusNotifierWatcher::allProperties(
    const std::string& item) {
    return std::async(std::launch::async, [item]() -> std::map<std::string, std::string> {
        auto [service, path] = splitItem(item);
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, service, path);
        std::map<std::string, std::string> out;
        try {
            std::map<std::string, sdbus::Variant> all;
            proxy->callMethod("GetAll")
                .onInterface("org.freedesktop.DBus.Properties")
                .withArguments(std::string(kItemIface))
                .storeResultsTo(all);
            for (const auto& [name, value] : all) {
                // The type is peeked before reading, because get<std::string>() fits only a
                // variant that holds a string. A boolean, for instance, appears as "<b>".
                const std::string type = value.peekValueType();
                out[name] = type == "s" ? value.get<std::string>() : "<" + type + ">";
            }
        } catch (const sdbus::Error& e) {
            // A refused GetAll yields a map with the single key "error".
            out["error"] = e.getName();
        }
        return out;
    });
}

// Lists the widths in the order the item offers its pixmaps. An error gives an empty list, just as
// an item without pixmaps does.
std::future<std::vector<int>> StatusNotifierWatcher::iconWidths(const std::string& item) {
    return std::async(std::launch::async, [item]() -> std::vector<int> {
        auto [service, path] = splitItem(item);
        auto bus = sdbus::createSessionBusConnection();
        auto proxy = sdbus::createProxy(*bus, service, path);
        std::vector<int> widths;
        try {
            const std::vector<Pixmap> pixmaps =
                proxy->getProperty("IconPixmap").onInterface(kItemIface);
            for (const auto& p : pixmaps) widths.push_back(std::get<0>(p));
        } catch (const sdbus::Error&) {
        }
        return widths;
    });
}

}  // namespace nivlet
