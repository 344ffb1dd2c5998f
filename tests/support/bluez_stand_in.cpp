/*
 * Plays the BlueZ daemon on a private system bus, so that code which registers GATT applications
 * and advertisements can be driven from a test. A registration is answered after the caller's
 * objects have been read over the bus; the parsed result is stored, and later reads, writes and
 * subscriptions look a characteristic up there by UUID and become D-Bus calls on its owner.
 * Centrals are steered through the public methods or appear as adapters hci1 and up, whose remote
 * device and GATT objects mirror what is registered on hci0. Both kinds share one Impl, and
 * replies come back through callbacks as the bus pump runs.
 */
#include "support/bluez_stand_in.h"

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bus_pump.h"
#include "support/private_bus.h"

namespace nivlet {

namespace {

using namespace bluez;
constexpr char kPeripheralAdapter[] = "/org/bluez/hci0";
constexpr char kPeripheralAddress[] = "00:AA:00:00:00:00";
// Centrals that have an adapter of their own get this MTU in place of the configured one, so one
// read carries up to 184 bytes and a write command up to 182.
constexpr std::uint16_t kCentralAdapterMtu = 185;
// Bounds readLong when an application keeps returning full chunks: at MTU 23 that is 64 reads of
// 22 bytes, or 1408 bytes.
constexpr int kMaxBlobSteps = 64;

using CallOptions = std::map<std::string, sdbus::Variant>;
using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

// The flags parseApplication accepts. A single name outside this set refuses the whole
// application, not just the characteristic that carries it.
const std::set<std::string> kKnownFlags = {"broadcast",
                                           "read",
                                           "write-without-response",
                                           "write",
                                           "notify",
                                           "indicate",
                                           "authenticated-signed-writes",
                                           "extended-properties",
                                           "reliable-write",
                                           "writable-auxiliaries",
                                           "encrypt-read",
                                           "encrypt-write",
                                           "encrypt-notify",
                                           "encrypt-indicate",
                                           "encrypt-authenticated-read",
                                           "encrypt-authenticated-write",
                                           "encrypt-authenticated-notify",
                                           "encrypt-authenticated-indicate",
                                           "secure-read",
                                           "secure-write",
                                           "secure-notify",
                                           "secure-indicate",
                                           "authorize"};

// Colons are not allowed in a D-Bus object path, so they become underscores: "/org/bluez/hci0"
// with "00:AA:00:00:00:01" gives "/org/bluez/hci0/dev_00_AA_00_00_00_01".
std::string pathOf(std::string adapter, std::string address) {
    std::replace(address.begin(), address.end(), ':', '_');
    return adapter + "/dev_" + address;
}

std::string lower(std::string s) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char may hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Two upper-case digits of the low byte, as used in addresses: 10 gives "0A", and 256 wraps round
// to "00".
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// Four lower-case digits of the low 16 bits, as used in GATT object paths: 0x10 gives "0010".
std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
    return b;
}

template <typename T>
std::optional<T> member(const Properties& props, const std::string& key) {
    // A missing key and a value of another type both come back as nothing, so callers need one
    // check for either. Testing the type first keeps get from throwing.
    auto it = props.find(key);
    if (it == props.end() || !it->second.containsValueOfType<T>())
        return std::nullopt;
    return it->second.get<T>();
}

bool has(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// bluetoothd's translation of an application's D-Bus error into an ATT code.
std::uint8_t attCodeOf(const sdbus::Error& e, std::uint8_t permissionError) {
    const std::string& name = e.getName();
    if (name == "org.bluez.Error.Failed") {
        char* end = nullptr;
        // Base 0 lets the message be written as hex or decimal: "0x80" and "128" both give 0x80.
        // The whole text must be the number and lie in the application error range 0x80 to 0x9F;
        // "0x7F" or "0x80 busy" falls through to 0x0E.
        const long code = std::strtol(e.getMessage().c_str(), &end, 0);
        if (end && *end == '\0' && !e.getMessage().empty() && code >= 0x80 && code <= 0x9F) {
            return static_cast<std::uint8_t>(code);
        }
        return 0x0E;
    }
    if (name == "org.bluez.Error.InvalidOffset")
        return 0x07;
    // The same D-Bus error stands for two ATT codes, so the caller passes the one that fits its
    // request: 0x02 from read, 0x03 from write.
    if (name == "org.bluez.Error.NotPermitted")
        return permissionError;
    if (name == "org.bluez.Error.NotAuthorized")
        return 0x08;
    if (name == "org.bluez.Error.InvalidValueLength")
        return 0x0D;
    if (name == "org.bluez.Error.NotSupported")
        return 0x06;
    // Any other error name, including those the bus itself produces, becomes ATT "unlikely error".
    return 0x0E;
}

// A central's BlueZ telling its client about an ATT error.
sdbus::Error clientErrorOf(std::uint8_t code) {
    switch (code) {
        case 0x02:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Read not permitted");
        case 0x03:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted");
        // Insufficient authentication, key size and encryption all reach the client as the same
        // error, so it can't tell them apart.
        case 0x05:
        case 0x0C:
        case 0x0F:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Not paired");
        case 0x07:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid offset");
        case 0x0D:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid Length");
        case 0x08:
            return sdbus::Error("org.bluez.Error.NotAuthorized", "Operation Not Authorized");
        case 0x06:
            return sdbus::Error("org.bluez.Error.NotSupported", "Operation is not supported");
        default:
            break;
    }
    // The remaining codes keep their number in the text, which is how an application's own code
    // gets through: 0x80 arrives as "Operation failed with ATT error: 0x80".
    char message[64];
    std::snprintf(message, sizeof message, "Operation failed with ATT error: 0x%02x", code);
    return sdbus::Error("org.bluez.Error.Failed", message);
}

// A code no ATT server sends: the central is not connected.
constexpr std::uint8_t kNotConnected = 0xFF;

}  // namespace

// Holds the daemon's whole state. Between stop and start the bus, pump and exported objects are
// null while the centrals, counters and log remain, so methods that can run in that gap test for
// null first.
struct BluezStandIn::Impl {
    // One remote device. Its index in centrals is the Central id handed to the test.
    struct CentralState {
        std::string address;
        std::string path;  // on hci0
        bool connected = false;
        // Enough for linkEncrypted to let a protected read or write through.
        bool paired = false;
        // Decides what survives: subscriptions stay across a disconnect, and start exports the
        // device again for a bonded central played by the test.
        bool bonded = false;
        std::uint16_t mtu = 23;
        // The device object on hci0, created at the first connection and null until then, after
        // removeDevice and after stop.
        std::unique_ptr<sdbus::IObject> object;
        int adapter = 0;  // 0: played by the test; K: the central adapter hciK
    };
    // What a subscription to one characteristic of one application holds.
    struct NotifyState {
        // Who has subscribed, connected or not. The application hears only of the first to join
        // and the last to leave.
        std::set<Central> subscribers;
        // The socket the application handed over through AcquireNotify, or -1. It is owned here
        // and has to be closed by whoever erases or resets the entry.
        int fd = -1;
        // An AcquireNotify call is on its way; a central that subscribes meanwhile must not cause
        // a second one.
        bool acquiring = false;
        // StartNotify was sent, so StopNotify is owed once the last subscriber leaves.
        bool started = false;
    };
    // A central adapter's view of the peripheral: its device and remote GATT objects.
    struct RemoteView {
        std::unique_ptr<sdbus::IObject> adapter;
        std::unique_ptr<sdbus::IObject> device;
        // Services and characteristics together, each service ahead of its own characteristics.
        std::vector<std::unique_ptr<sdbus::IObject>> gatt;
        std::map<std::string, std::pair<Uuid, std::vector<std::string>>>
            characteristics;  // path → uuid, flags
        // Paths of the remote characteristics whose client called StartNotify; backs their
        // Notifying property.
        std::set<std::string> notifying;
        Central central = 0;
    };

    WorkQueue& queue;
    Options options;
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<BusPump> pump;
    // Objects and proxies taken out of use but not yet destroyed. They may be dropped from inside
    // one of their own callbacks, so they live on here until the pump has finished its round.
    std::vector<std::shared_ptr<void>> graveyard;
    std::unique_ptr<sdbus::IObject> root;
    std::unique_ptr<sdbus::IObject> hci0;
    sdbus::Slot ownerWatch;
    // Keyed by destination and path run together, such as ":1.5/app/service0".
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;

    bool powered = true;
    std::string powerState = "on";
    std::vector<Application> apps;
    std::vector<Advertisement> ads;
    // An entry stays after its last subscriber has left and goes away with its application or on
    // stop.
    std::map<std::string, NotifyState> notify;  // by owner + characteristic path
    int registered = 0;
    int unregistered = 0;
    int adsRegistered = 0;
    // What was called on the applications and in which order, for tests to compare. It is not
    // cleared by stop.
    std::vector<std::string> calls;
    std::vector<CentralState> centrals;
    std::vector<RemoteView> views;  // index K − 1 for hciK
    // Shared by all views and not reset, so a GATT object that is rebuilt gets a new path and a
    // stale one is not mistaken for it.
    unsigned nextHandle = 0x10;

    Impl(WorkQueue& q, Options o) : queue(q), options(o), powered(o.powered) {
        powerState = powered ? "on" : "off";
        // These centrals are made first, so hciK has id K − 1, the same as its index in views, and
        // an address ending in K: hci1 is id 0 at 00:AA:00:00:00:01.
        for (int k = 1; k <= options.centralAdapters; ++k) {
            const Central c = newCentral("00:AA:00:00:00:" + hex2(static_cast<unsigned>(k)), k);
            centrals[static_cast<std::size_t>(c)].mtu = kCentralAdapterMtu;
            RemoteView view;
            view.central = c;
            views.push_back(std::move(view));
        }
        // Has to come last, since it exports one adapter for each of the views made above.
        start();
    }

    // Harmless after an earlier stop: each step there copes with empty containers and null
    // pointers.
    ~Impl() { stop(); }

    // Returns the new index as the id. Entries are not erased, so an id stays good, but a pointer
    // or reference to a CentralState lasts only until the vector grows.
    Central newCentral(const std::string& address, int adapter) {
        CentralState s;
        s.address = address;
        s.path = pathOf(kPeripheralAdapter, address);
        s.mtu = options.mtu;
        s.adapter = adapter;
        centrals.push_back(std::move(s));
        return static_cast<Central>(centrals.size() - 1);
    }

    // --- Daemon lifecycle ---

    void start() {
        bus = sdbus::createSystemBusConnection();
        pump = std::make_unique<BusPump>(queue, *bus);
        // Once a round is over no callback of a buried object is still running, so this is the
        // point where they can be destroyed.
        pump->setAfterPump([this] { graveyard.clear(); });
        root = sdbus::createObject(*bus, "/");
        // Makes the root answer GetManagedObjects for the objects below it, which is how a BlueZ
        // client finds adapters and devices.
        root->addObjectManager();
        buildPeripheralAdapter();
        for (auto& c : centrals) {
            // After a restart only bonded devices are left to show, because stop marks every
            // central as disconnected.
            if (c.adapter == 0 && (c.connected || c.bonded))
                buildDevice(c);
        }
        for (std::size_t k = 0; k < views.size(); ++k) buildCentralAdapter(k);
        ownerWatch = bus->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged'",
            [this](sdbus::Message& m) {
                guarded([&] {
                    std::string name, before, after;
                    m >> name >> before >> after;
                    // A unique name starts with a colon, and an empty new owner means its
                    // connection is gone. Well-known names changing hands are ignored, since
                    // registrations are kept by unique name.
                    if (!name.empty() && name[0] == ':' && after.empty())
                        ownerGone(name);
                });
            });
        // Asked for after the objects are exported, so a client that waits for the name finds the
        // adapters in place.
        bus->requestName(kBluez);
        pump->schedule();
    }

    void stop() {
        // These are plain descriptors with no owner type around them, so clearing the map alone
        // would leak them.
        for (auto& [key, n] : notify) {
            if (n.fd >= 0)
                ::close(n.fd);
        }
        // Applications and advertisements are forgotten as with a real daemon exit: clients must
        // register again after a restart. Pairing, bonds, counters and the log stay.
        notify.clear();
        apps.clear();
        ads.clear();
        for (auto& c : centrals) {
            c.connected = false;
            c.object.reset();
        }
        for (auto& v : views) {
            v.gatt.clear();
            v.characteristics.clear();
            v.notifying.clear();
            v.device.reset();
            v.adapter.reset();
        }
        // From here on the order matters: buried objects, proxies, the match slot, the adapter,
        // the root and the pump were all made from the bus connection, so they go before it.
        graveyard.clear();
        proxies.clear();
        ownerWatch.reset();
        hci0.reset();
        root.reset();
        pump.reset();
        // Null from now on, which is what present, leave, comeBack and connect test.
        bus.reset();
    }

    void schedule() {
        // Callbacks and public methods may get here after stop, when there is no pump left to
        // wake.
        if (pump)
            pump->schedule();
    }

    template <typename F>
    void guarded(F&& f) {
        // For code run from bus callbacks, where a D-Bus error has no caller to go to. Other
        // exceptions still get out.
        try {
            f();
        } catch (const sdbus::Error&) {
        }
    }

    template <typename T>
    void bury(std::unique_ptr<T> p) {
        // Turning the pointer into shared_ptr<void> lets one list hold objects and proxies alike
        // and still run the right destructor.
        if (p)
            graveyard.push_back(std::shared_ptr<T>(std::move(p)));
    }

    sdbus::IProxy& proxy(const std::string& destination, const std::string& path) {
        // Made on first use and then shared. The reference is good until ownerGone buries the
        // proxy or stop clears the map, so don't keep it across callbacks.
        auto& p = proxies[destination + path];
        if (!p)
            p = sdbus::createProxy(*bus, destination, path);
        return *p;
    }

    // --- hci0, the peripheral's adapter ---

    void buildPeripheralAdapter() {
        hci0 = sdbus::createObject(*bus, kPeripheralAdapter);
        hci0->registerProperty("Address").onInterface(kAdapterIface).withGetter([] {
            return std::string(kPeripheralAddress);
        });
        hci0->registerProperty("Name").onInterface(kAdapterIface).withGetter([] {
            return std::string("stand-in");
        });
        // Writable over the bus too, so a client that sets Powered takes the same path as a test
        // calling setPowered.
        hci0->registerProperty("Powered")
            .onInterface(kAdapterIface)
            .withGetter([this] { return powered; })
            .withSetter([this](const bool& on) { setPowered(on); });
        hci0->registerProperty("PowerState").onInterface(kAdapterIface).withGetter([this] {
            return powerState;
        });
        // Without this option the adapter lacks both manager interfaces, like one that can't act
        // as a peripheral, and no application or advertisement can be registered.
        if (options.leManagers) {
            hci0->registerMethod(
                kGattManagerIface, "RegisterApplication", "oa{sv}", "",
                [this](sdbus::MethodCall call) { registerApplication(std::move(call)); });
            hci0->registerMethod(
                kGattManagerIface, "UnregisterApplication", "o", "",
                [this](sdbus::MethodCall call) { unregisterApplication(std::move(call)); });
            hci0->registerMethod(
                kAdvertisingManagerIface, "RegisterAdvertisement", "oa{sv}", "",
                [this](sdbus::MethodCall call) { registerAdvertisement(std::move(call)); });
            hci0->registerMethod(
                kAdvertisingManagerIface, "UnregisterAdvertisement", "o", "",
                [this](sdbus::MethodCall call) { unregisterAdvertisement(std::move(call)); });
            hci0->registerProperty("SupportedInstances")
                .onInterface(kAdvertisingManagerIface)
                .withGetter([] { return std::uint8_t{4}; });
        }
        // The interfaces must be complete before the signal, which announces the object with the
        // interfaces it has by then.
        hci0->finishRegistration();
        hci0->emitInterfacesAddedSignal();
    }

    void setPowered(bool on) {
        // Does nothing while the daemon is away or when the state is unchanged, so no signals are
        // sent in those cases.
        if (!hci0 || on == powered)
            return;
        // Clients see two steps, the transitional state first and the final one together with
        // Powered. Switching off goes "on", "on-disabling", "off".
        powerState = on ? "off-enabling" : "on-disabling";
        hci0->emitPropertiesChangedSignal(kAdapterIface, {"PowerState"});
        if (!on) {
            // Runs while powered is still true, so the disconnections are announced before the
            // adapter reports itself off.
            for (std::size_t i = 0; i < centrals.size(); ++i) {
                if (centrals[i].connected)
                    disconnect(static_cast<Central>(i));
            }
        }
        powered = on;
        powerState = on ? "on" : "off";
        hci0->emitPropertiesChangedSignal(kAdapterIface, {"Powered", "PowerState"});
        // Registrations are kept while the power is off, but the central adapters lose sight of
        // the peripheral; switching on brings it back if it still advertises.
        refreshViews();
        schedule();
    }

    // Answers a registration |call| only once the caller's object has answered |ask|, as
    // BlueZ reads an object before it takes it: |take| turns that answer into the error to
    // send, or nothing once it has taken the object. An object that fails to answer
    // fails the registration with its own message.
    void answerAfterAsking(sdbus::MethodCall call, sdbus::IProxy& object, sdbus::MethodCall& ask,
                           std::function<std::optional<sdbus::Error>(sdbus::MethodReply&)> take) {
        // The reply comes after this method has returned, so the call is kept alive by the
        // callback that will answer it.
        auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
        object.callMethod(ask, [this, pending, take = std::move(take)](sdbus::MethodReply& reply,
                                                                       const sdbus::Error* error) {
            guarded([&] {
                if (error) {
                    pending
                        ->createErrorReply(
                            sdbus::Error("org.bluez.Error.Failed", error->getMessage()))
                        .send();
                    return;
                }
                if (auto refused = take(reply)) {
                    pending->createErrorReply(*refused).send();
                    return;
                }
                // The caller gets its answer before the views are rebuilt, so signals about the
                // new registration follow the reply.
                pending->createReply().send();
                refreshViews();
            });
        });
    }

    // --- Applications ---

    void registerApplication(sdbus::MethodCall call) {
        sdbus::ObjectPath rootPath;
        CallOptions opts;
        call >> rootPath >> opts;
        const std::string owner = call.getSender();
        const std::string appRoot = rootPath;
        // The same root may be registered by different senders. Throwing from a method handler
        // makes sdbus-c++ send the error as the reply.
        for (const auto& a : apps) {
            if (a.owner == owner && a.root == appRoot) {
                throw sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists");
            }
        }
        sdbus::IProxy& app = proxy(owner, appRoot);
        auto get = app.createMethodCall(kObjectManagerIface, "GetManagedObjects");
        // Logged before the answer is known. The second entry, "answered", is added once the
        // application is taken, so a test can check that the query came first.
        calls.push_back("GetManagedObjects " + appRoot);
        answerAfterAsking(
            std::move(call), app, get,
            [this, owner, appRoot](sdbus::MethodReply& reply) -> std::optional<sdbus::Error> {
                ManagedObjects objects;
                reply >> objects;
                // Runs when the application has replied. One malformed object refuses the whole
                // application, and nothing is stored in that case.
                auto parsed = parseApplication(owner, appRoot, objects);
                if (!parsed)
                    return sdbus::Error("org.bluez.Error.Failed",
                                        "Failed to create entry in database");
                apps.push_back(std::move(*parsed));
                ++registered;
                calls.push_back("RegisterApplication " + appRoot + " answered");
                return std::nullopt;
            });
    }

    std::optional<Application> parseApplication(const std::string& owner,
                                                const std::string& appRoot,
                                                const ManagedObjects& objects) {
        Application app;
        app.owner = owner;
        app.root = appRoot;
        struct Pending {
            std::string service;
            Characteristic c;
        };
        // Characteristics name their service by path, so they are collected first and attached
        // after all the services have been read.
        std::vector<Pending> characteristics;
        for (const auto& [path, interfaces] : objects) {
            const std::string p = path;
            // Takes the root and what lies below it. With root "/app", "/app/service0" is read and
            // "/apple" is skipped, because the slash is part of the prefix.
            if (p != appRoot && p.rfind(appRoot + "/", 0) != 0)
                continue;
            if (auto it = interfaces.find(kServiceIface); it != interfaces.end()) {
                Service s;
                s.path = p;
                auto uuid = member<std::string>(it->second, "UUID");
                auto primary = member<bool>(it->second, "Primary");
                // UUID and Primary are both required, with the right types, and the UUID has to
                // parse.
                if (!uuid || !primary || !Uuid::parse(*uuid))
                    return std::nullopt;
                s.uuid = *Uuid::parse(*uuid);
                s.primary = *primary;
                app.services.push_back(std::move(s));
            }
            if (auto it = interfaces.find(kCharacteristicIface); it != interfaces.end()) {
                Pending c;
                auto uuid = member<std::string>(it->second, "UUID");
                auto service = member<sdbus::ObjectPath>(it->second, "Service");
                auto flags = member<std::vector<std::string>>(it->second, "Flags");
                // A characteristic with an empty flag list is refused like one with no flags at
                // all.
                if (!uuid || !service || !flags || !Uuid::parse(*uuid) || flags->empty()) {
                    return std::nullopt;
                }
                for (const auto& f : *flags) {
                    if (!kKnownFlags.contains(f))
                        return std::nullopt;
                }
                c.service = *service;
                c.c.path = p;
                c.c.uuid = *Uuid::parse(*uuid);
                c.c.flags = *flags;
                // Only the presence of the property counts, not its value: having it means the
                // application offers AcquireNotify, which subscribe then prefers.
                c.c.notifyAcquired = it->second.contains("NotifyAcquired");
                characteristics.push_back(std::move(c));
            }
        }
        // Characteristics alone don't make an application; at least one service is needed.
        if (app.services.empty())
            return std::nullopt;
        for (auto& c : characteristics) {
            auto s = std::find_if(app.services.begin(), app.services.end(),
                                  [&](const Service& x) { return x.path == c.service; });
            // The Service path has to name a service of this same application.
            if (s == app.services.end())
                return std::nullopt;
            s->characteristics.push_back(std::move(c.c));
        }
        return app;
    }

    void unregisterApplication(sdbus::MethodCall call) {
        sdbus::ObjectPath rootPath;
        call >> rootPath;
        const std::string owner = call.getSender();
        // Matched by sender as well as root, so a client can't unregister another one's
        // application.
        auto it = std::find_if(apps.begin(), apps.end(), [&](const Application& a) {
            return a.owner == owner && a.root == std::string(rootPath);
        });
        if (it == apps.end())
            throw sdbus::Error("org.bluez.Error.DoesNotExist", "Does Not Exist");
        dropApplication(it);
        ++unregistered;
        call.createReply().send();
        refreshViews();
    }

    // Forgets an application together with its subscriptions, closing any sockets. This erases
    // from apps, so iterators and the pointers returned by find are no longer good afterwards.
    void dropApplication(std::vector<Application>::iterator it) {
        for (const auto& s : it->services) {
            for (const auto& c : s.characteristics) {
                auto n = notify.find(it->owner + c.path);
                if (n == notify.end())
                    continue;
                if (n->second.fd >= 0)
                    ::close(n->second.fd);
                notify.erase(n);
            }
        }
        apps.erase(it);
    }

    void ownerGone(const std::string& owner) {
        bool changed = false;
        for (auto it = apps.begin(); it != apps.end();) {
            if (it->owner == owner) {
                dropApplication(it);
                // The erase has made the iterator useless, so the search starts over. It ends
                // because each restart leaves one application fewer.
                it = apps.begin();
                changed = true;
            } else {
                ++it;
            }
        }
        const auto before = ads.size();
        std::erase_if(ads, [&](const Advertisement& a) { return a.owner == owner; });
        changed = changed || ads.size() != before;
        for (auto it = proxies.begin(); it != proxies.end();) {
            if (it->first.rfind(owner, 0) == 0) {
                // Buried, not destroyed, because this runs inside a bus callback.
                bury(std::move(it->second));
                it = proxies.erase(it);
            } else {
                ++it;
            }
        }
        if (changed)
            refreshViews();
    }

    // --- Advertisements ---

    void registerAdvertisement(sdbus::MethodCall call) {
        sdbus::ObjectPath path;
        CallOptions opts;
        call >> path >> opts;
        const std::string owner = call.getSender();
        const std::string adPath = path;
        for (const auto& a : ads) {
            if (a.owner == owner && a.path == adPath) {
                throw sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists");
            }
        }
        sdbus::IProxy& ad = proxy(owner, adPath);
        // BlueZ learns what to advertise by reading the object's properties, so the registration
        // call carries only a path.
        auto get = ad.createMethodCall(kPropertiesIface, "GetAll");
        get << std::string(kAdvertisementIface);
        calls.push_back("GetAll " + adPath);
        answerAfterAsking(
            std::move(call), ad, get,
            [this, owner, adPath](sdbus::MethodReply& reply) -> std::optional<sdbus::Error> {
                Properties props;
                reply >> props;
                Advertisement a;
                a.owner = owner;
                a.path = adPath;
                // A missing type becomes an empty one, which the check below refuses.
                a.type = member<std::string>(props, "Type").value_or("");
                for (const auto& u : member<std::vector<std::string>>(props, "ServiceUUIDs")
                                         .value_or(std::vector<std::string>{})) {
                    // A UUID that doesn't parse is left out without failing the registration.
                    if (auto parsed = Uuid::parse(u))
                        a.serviceUuids.push_back(*parsed);
                }
                a.localName = member<std::string>(props, "LocalName");
                a.includes = member<std::vector<std::string>>(props, "Includes")
                                 .value_or(std::vector<std::string>{});
                a.discoverable = member<bool>(props, "Discoverable").value_or(false);
                const bool typeOk = a.type == "peripheral" || a.type == "broadcast";
                // The name may be given in LocalName or requested through Includes, but not both,
                // since it would then be set twice.
                const bool nameTwice = a.localName && has(a.includes, "local-name");
                if (!typeOk || nameTwice)
                    return sdbus::Error("org.bluez.Error.InvalidArguments",
                                        "Failed to parse advertisement.");
                ads.push_back(std::move(a));
                ++adsRegistered;
                return std::nullopt;
            });
    }

    void unregisterAdvertisement(sdbus::MethodCall call) {
        sdbus::ObjectPath path;
        call >> path;
        const std::string owner = call.getSender();
        auto it = std::find_if(ads.begin(), ads.end(), [&](const Advertisement& a) {
            return a.owner == owner && a.path == std::string(path);
        });
        if (it == ads.end())
            throw sdbus::Error("org.bluez.Error.DoesNotExist", "Does Not Exist");
        ads.erase(it);
        // 5.66 tells the advertisement it is let go of.
        auto release = proxy(owner, path).createMethodCall(kAdvertisementIface, "Release");
        // The advertisement's answer would change nothing, so the unregistering client isn't made
        // to wait for it.
        release.dontExpectReply();
        proxy(owner, path).callMethod(release);
        call.createReply().send();
        refreshViews();
    }

    // --- Devices on hci0 ---

    void buildDevice(CentralState& c) {
        if (c.object)
            return;
        // The argument has to be an element of centrals, as its index is worked out from its
        // address. The getters keep this index and not a reference, because adding a central can
        // move the elements.
        const std::size_t index = static_cast<std::size_t>(&c - centrals.data());
        c.object = sdbus::createObject(*bus, c.path);
        const std::string address = c.address;
        c.object->registerProperty("Address").onInterface(kDeviceIface).withGetter([address] {
            return address;
        });
        c.object->registerProperty("Adapter").onInterface(kDeviceIface).withGetter([] {
            return sdbus::ObjectPath(kPeripheralAdapter);
        });
        c.object->registerProperty("Connected").onInterface(kDeviceIface).withGetter([this, index] {
            return centrals[index].connected;
        });
        c.object->registerProperty("Paired").onInterface(kDeviceIface).withGetter([this, index] {
            return centrals[index].paired;
        });
        c.object->registerProperty("Bonded").onInterface(kDeviceIface).withGetter([this, index] {
            return centrals[index].bonded;
        });
        c.object->finishRegistration();
        c.object->emitInterfacesAddedSignal();
    }

    CentralState* central(Central c) {
        // Unknown ids, negative ones included, give null, and the callers treat that as nothing to
        // do or as not connected.
        if (c < 0 || static_cast<std::size_t>(c) >= centrals.size())
            return nullptr;
        return &centrals[static_cast<std::size_t>(c)];
    }

    void connect(Central id) {
        CentralState* c = central(id);
        // An unknown or already connected central, a powered-off adapter and an absent daemon all
        // leave things as they are, with no signal.
        if (!c || c->connected || !powered || !bus)
            return;
        // Set before the object is built or signalled, so whoever reads Connected on hearing of it
        // gets true.
        c->connected = true;
        if (c->object) {
            c->object->emitPropertiesChangedSignal(kDeviceIface, {"Connected"});
        } else {
            buildDevice(*c);
        }
        schedule();
    }

    void disconnect(Central id) {
        CentralState* c = central(id);
        if (!c || !c->connected)
            return;
        c->connected = false;
        if (c->object)
            c->object->emitPropertiesChangedSignal(kDeviceIface, {"Connected"});
        // A bonded central keeps its subscriptions for when it comes back.
        if (!c->bonded) {
            std::vector<std::string> keys;
            for (auto& [key, n] : notify) {
                if (n.subscribers.contains(id))
                    keys.push_back(key);
            }
            for (const auto& key : keys) leaveSubscription(key, id);
        }
        // hciK sits at index K − 1 in views. Its remote services vanish on disconnect, while the
        // remote device object stays until refreshView finds it out of sight.
        if (c->adapter > 0)
            dropRemoteGatt(views[static_cast<std::size_t>(c->adapter - 1)]);
        schedule();
    }

    void removeDevice(Central id) {
        CentralState* c = central(id);
        if (!c)
            return;
        // Disconnecting first lets clients see Connected turn false before the device object is
        // removed.
        if (c->connected)
            disconnect(id);
        if (c->object) {
            c->object->emitInterfacesRemovedSignal();
            bury(std::move(c->object));
        }
        schedule();
    }

    // Pairs when the characteristic asks for an encrypted link, as the phone does on 0x0F.
    bool linkEncrypted(CentralState& c, const std::vector<std::string>& flags, bool reading) {
        // Looks only at the flags for the direction in hand: a characteristic with "encrypt-write"
        // alone can be read without pairing.
        const bool needs =
            reading ? (has(flags, "encrypt-read") || has(flags, "encrypt-authenticated-read") ||
                       has(flags, "secure-read"))
                    : (has(flags, "encrypt-write") || has(flags, "encrypt-authenticated-write") ||
                       has(flags, "secure-write"));
        // Pairing once covers later protected reads and writes, since nothing here sets paired
        // back to false.
        if (!needs || c.paired)
            return true;
        // With automatic pairing off the caller answers 0x0F, until the central is paired through
        // setBonded or its device's Pair method.
        if (!options.autoPair)
            return false;
        c.paired = true;
        c.bonded = true;
        if (c.object)
            c.object->emitPropertiesChangedSignal(kDeviceIface, {"Paired", "Bonded"});
        return true;
    }

    // Both pointers reach into apps and are good only until it changes. Callbacks that run later
    // therefore keep copies or keys instead.
    struct Found {
        Application* app = nullptr;
        const Characteristic* c = nullptr;
    };
    Found find(const Uuid& uuid) {
        // If a UUID occurs more than once, the one registered earliest wins.
        for (auto& a : apps) {
            for (const auto& s : a.services) {
                for (const auto& c : s.characteristics) {
                    if (c.uuid == uuid)
                        return Found{&a, &c};
                }
            }
        }
        return {};
    }

    // The options BlueZ passes along with a request. An offset of zero is left out, so an
    // application has to take a missing offset as zero.
    CallOptions optionsFor(const CentralState& c, std::uint16_t offset) {
        CallOptions o;
        o["device"] = sdbus::Variant(sdbus::ObjectPath(c.path));
        if (offset != 0)
            o["offset"] = sdbus::Variant(offset);
        o["link"] = sdbus::Variant(std::string("LE"));
        o["mtu"] = sdbus::Variant(c.mtu);
        return o;
    }

    void read(Central id, const Uuid& uuid, std::uint16_t offset,
              std::function<void(Answer)> done) {
        CentralState* c = central(id);
        // The refusals below call done at once, before read returns, and send nothing to the
        // application. Otherwise done runs later from the reply, so callers must cope with both.
        if (!c || !c->connected)
            return done(Answer{kNotConnected, {}});
        Found f = find(uuid);
        // ATT "attribute not found".
        if (!f.c)
            return done(Answer{0x0A, {}});
        if (!has(f.c->flags, "read"))
            return done(Answer{0x02, {}});
        if (!linkEncrypted(*c, f.c->flags, true))
            return done(Answer{0x0F, {}});
        sdbus::IProxy& p = proxy(f.app->owner, f.c->path);
        auto call = p.createMethodCall(kCharacteristicIface, "ReadValue");
        call << optionsFor(*c, offset);
        calls.push_back("ReadValue " + f.c->path + " offset " + std::to_string(offset));
        // A Read (Blob) Response carries at most MTU − 1 bytes of what the application gave.
        const std::size_t room = static_cast<std::size_t>(c->mtu) - 1;
        p.callMethod(call,
                     [this, done, room](sdbus::MethodReply& reply, const sdbus::Error* error) {
                         Answer a;
                         if (error) {
                             a.code = attCodeOf(*error, 0x02);
                         } else {
                             try {
                                 std::vector<std::uint8_t> value;
                                 reply >> value;
                                 // The cut is made without telling the application. At MTU 23 a
                                 // 50-byte value comes back as 22 bytes, and readLong asks again
                                 // from offset 22.
                                 if (value.size() > room)
                                     value.resize(room);
                                 a.value = std::move(value);
                             } catch (const sdbus::Error&) {
                                 // The reply wasn't a byte array. Without this catch the error
                                 // would skip done and leave the caller waiting.
                                 a.code = 0x0E;
                             }
                         }
                         done(a);
                         schedule();
                     });
        schedule();
    }

    // Collects a whole value from several reads, each starting where the last one ended. With MTU
    // 23 a 50-byte value takes three: 22 bytes at offset 0, 22 at 22 and 6 at 44, and the short
    // last one ends it.
    void readLong(Central id, const Uuid& uuid, std::uint16_t offset, Bytes sofar, int step,
                  std::function<void(Answer)> done) {
        CentralState* c = central(id);
        if (!c)
            return done(Answer{kNotConnected, {}});
        // Same size as the limit in read, so an answer of exactly this length means there may be
        // more.
        const std::size_t chunk = static_cast<std::size_t>(c->mtu) - 1;
        read(id, uuid, offset,
             [this, id, uuid, offset, sofar, step, chunk, done](Answer a) mutable {
                 if (a.code != 0) {
                     // A Read Blob past the end after a full chunk ends the value.
                     if (a.code == 0x07 && step > 0)
                         return done(Answer{0, sofar});
                     // Other errors drop what was gathered so far; the caller gets the code and
                     // not half a value.
                     return done(a);
                 }
                 sofar.insert(sofar.end(), a.value.begin(), a.value.end());
                 // A short or empty chunk is the normal end. The other two tests stop a value that
                 // never ends, by number of steps and by a total that nears the 16-bit range of an
                 // offset; both return what was read as a success.
                 if (a.value.size() < chunk || step + 1 >= kMaxBlobSteps ||
                     sofar.size() > 0xFFFF - chunk) {
                     return done(Answer{0, sofar});
                 }
                 readLong(id, uuid, static_cast<std::uint16_t>(offset + a.value.size()),
                          std::move(sofar), step + 1, done);
             });
    }

    void write(Central id, const Uuid& uuid, Bytes value, std::uint16_t offset,
               std::function<void(Answer)> done) {
        // Lets a test write without caring about the result; the paths below call done without
        // checking it.
        if (!done)
            done = [](Answer) {};
        CentralState* c = central(id);
        if (!c || !c->connected)
            return done(Answer{kNotConnected, {}});
        Found f = find(uuid);
        if (!f.c)
            return done(Answer{0x0A, {}});
        // Takes precedence over "write": a characteristic with both flags is written as a command,
        // and an error from the application isn't seen.
        const bool command = has(f.c->flags, "write-without-response");
        if (!command && !has(f.c->flags, "write"))
            return done(Answer{0x03, {}});
        if (!linkEncrypted(*c, f.c->flags, false))
            return done(Answer{0x0F, {}});
        sdbus::IProxy& p = proxy(f.app->owner, f.c->path);
        auto call = p.createMethodCall(kCharacteristicIface, "WriteValue");
        call << value << optionsFor(*c, offset);
        calls.push_back("WriteValue " + f.c->path + " offset " + std::to_string(offset));
        if (command) {
            // bluetoothd answers the central itself and expects nothing back.
            call.dontExpectReply();
            p.callMethod(call);
            // Reports success as soon as the call is sent, before the application has dealt with
            // the value.
            done(Answer{0, {}});
            schedule();
            return;
        }
        p.callMethod(call, [this, done](sdbus::MethodReply&, const sdbus::Error* error) {
            // No error becomes code 0. NotPermitted means "write not permitted" here, hence 0x03.
            done(Answer{error ? attCodeOf(*error, 0x03) : std::uint8_t{0}, {}});
            schedule();
        });
        schedule();
    }

    void subscribe(Central id, const Uuid& uuid) {
        CentralState* c = central(id);
        if (!c || !c->connected)
            return;
        Found f = find(uuid);
        if (!f.c || !(has(f.c->flags, "notify") || has(f.c->flags, "indicate")))
            return;
        const std::string key = f.app->owner + f.c->path;
        NotifyState& n = notify[key];
        // Has to be read before the insert. Only the change from none to one reaches the
        // application; later subscribers share the socket or the session already running.
        const bool first = n.subscribers.empty();
        n.subscribers.insert(id);
        if (!first)
            return;
        sdbus::IProxy& p = proxy(f.app->owner, f.c->path);
        // A socket is used when the application offers one and the options allow it; otherwise
        // StartNotify is sent. The two ways exclude each other for one subscription.
        if (f.c->notifyAcquired && options.acquireNotify) {
            // Everyone may have left and someone come back while AcquireNotify was still
            // unanswered; the answer on its way then serves the new subscriber.
            if (n.fd >= 0 || n.acquiring)
                return;
            n.acquiring = true;
            auto call = p.createMethodCall(kCharacteristicIface, "AcquireNotify");
            call << optionsFor(*c, 0);
            calls.push_back("AcquireNotify " + f.c->path);
            p.callMethod(call, [this, key](sdbus::MethodReply& reply, const sdbus::Error* error) {
                // Looked up again by key, because the application may have gone and taken its
                // entry with it before the reply came.
                auto it = notify.find(key);
                if (it == notify.end())
                    return;
                it->second.acquiring = false;
                // The subscribers stay listed without a socket, and StartNotify isn't tried in its
                // place.
                if (error)
                    return;
                guarded([&] {
                    sdbus::UnixFd fd;
                    std::uint16_t mtu = 0;
                    reply >> fd >> mtu;
                    // Returning here lets the UnixFd close the socket as it goes out of scope.
                    if (it->second.subscribers.empty())
                        return;  // everyone left meanwhile
                    // Takes the descriptor from the UnixFd, which would otherwise close it at the
                    // end of this block.
                    it->second.fd = fd.release();
                });
            });
        } else {
            auto call = p.createMethodCall(kCharacteristicIface, "StartNotify");
            call.dontExpectReply();
            calls.push_back("StartNotify " + f.c->path);
            p.callMethod(call);
            n.started = true;
        }
        schedule();
    }

    void unsubscribe(Central id, const Uuid& uuid) {
        // There is no check for a connection, so a bonded central can be unsubscribed while it is
        // away.
        Found f = find(uuid);
        if (!f.c)
            return;
        leaveSubscription(f.app->owner + f.c->path, id);
    }

    void leaveSubscription(const std::string& key, Central id) {
        auto it = notify.find(key);
        // Leaving without having subscribed does nothing, so the application isn't told twice.
        if (it == notify.end() || !it->second.subscribers.erase(id))
            return;
        if (!it->second.subscribers.empty())
            return;
        // The last subscriber left.
        if (it->second.fd >= 0) {
            ::close(it->second.fd);
            // Marks the entry as free, so the next first subscriber acquires a new socket. Closing
            // this one is the only sign the application gets, as StopNotify belongs to the
            // StartNotify way.
            it->second.fd = -1;
            calls.push_back("notify socket closed");
        }
        if (it->second.started) {
            it->second.started = false;
            for (const auto& a : apps) {
                if (key.rfind(a.owner, 0) != 0)
                    continue;
                const std::string path = key.substr(a.owner.size());
                auto call =
                    proxy(a.owner, path).createMethodCall(kCharacteristicIface, "StopNotify");
                call.dontExpectReply();
                calls.push_back("StopNotify " + path);
                proxy(a.owner, path).callMethod(call);
                break;
            }
        }
        schedule();
    }

    // True only for a socket taken through AcquireNotify; a subscription made with StartNotify
    // gives false.
    bool notifySocketOpen(const Uuid& uuid) {
        Found f = find(uuid);
        if (!f.c)
            return false;
        auto it = notify.find(f.app->owner + f.c->path);
        return it != notify.end() && it->second.fd >= 0;
    }

    // --- Central adapters (hciK): a central's BlueZ, for programs that play a phone ---

    void buildCentralAdapter(std::size_t k) {
        RemoteView& v = views[k];
        const std::string path = "/org/bluez/hci" + std::to_string(k + 1);
        const std::string address = centrals[static_cast<std::size_t>(v.central)].address;
        v.adapter = sdbus::createObject(*bus, path);
        v.adapter->registerProperty("Address").onInterface(kAdapterIface).withGetter([address] {
            return address;
        });
        // Fixed, as setPowered concerns hci0 alone.
        v.adapter->registerProperty("Powered").onInterface(kAdapterIface).withGetter([] {
            return true;
        });
        v.adapter->registerProperty("PowerState").onInterface(kAdapterIface).withGetter([] {
            return std::string("on");
        });
        v.adapter->registerProperty("Discovering").onInterface(kAdapterIface).withGetter([] {
            return false;
        });
        // Accepted without effect: the peripheral shows up when it advertises, whether or not a
        // client is scanning.
        for (const char* name : {"StartDiscovery", "StopDiscovery"}) {
            v.adapter->registerMethod(kAdapterIface, name, "", "",
                                      [](sdbus::MethodCall call) { call.createReply().send(); });
        }
        v.adapter->registerMethod(kAdapterIface, "SetDiscoveryFilter", "a{sv}", "",
                                  [](sdbus::MethodCall call) { call.createReply().send(); });
        v.adapter->finishRegistration();
        v.adapter->emitInterfacesAddedSignal();
        // Catches a peripheral that already advertises when the adapter appears.
        refreshView(k);
    }

    void refreshViews() {
        for (std::size_t k = 0; k < views.size(); ++k) refreshView(k);
        schedule();
    }

    std::string remoteDevicePath(std::size_t k) const {
        // For k = 0 this gives "/org/bluez/hci1/dev_00_AA_00_00_00_00".
        return pathOf("/org/bluez/hci" + std::to_string(k + 1), kPeripheralAddress);
    }

    // The peripheral is visible to a central adapter while it advertises (or is connected).
    void refreshView(std::size_t k) {
        RemoteView& v = views[k];
        // The adapter is null before it is built and after stop, and there is nothing to export on
        // then.
        if (!bus || !v.adapter)
            return;
        CentralState& c = centrals[static_cast<std::size_t>(v.central)];
        const bool visible = powered && (!ads.empty() || c.connected);
        if (!visible) {
            if (v.device) {
                // Children go before their parent, so clients hear of the services' removal ahead
                // of the device's.
                dropRemoteGatt(v);
                v.device->emitInterfacesRemovedSignal();
                // The device's own Disconnect handler can lead here, and destroying the object at
                // once would destroy the code being run.
                bury(std::move(v.device));
            }
            return;
        }
        if (!v.device)
            buildRemoteDevice(k);
        if (c.connected) {
            // The services are rebuilt from the present applications instead of compared with the
            // old ones. Clients see them removed and added under new paths, and their Notifying
            // state starts again at false.
            dropRemoteGatt(v);
            buildRemoteGatt(k);
        }
    }

    void buildRemoteDevice(std::size_t k) {
        RemoteView& v = views[k];
        const Central id = v.central;
        const std::string path = remoteDevicePath(k);
        v.device = sdbus::createObject(*bus, path);
        const std::string adapter = "/org/bluez/hci" + std::to_string(k + 1);
        v.device->registerProperty("Address").onInterface(kDeviceIface).withGetter([] {
            return std::string(kPeripheralAddress);
        });
        v.device->registerProperty("Adapter").onInterface(kDeviceIface).withGetter([adapter] {
            return sdbus::ObjectPath(adapter);
        });
        v.device->registerProperty("Name").onInterface(kDeviceIface).withGetter([this] {
            // Read from the first advertisement at the moment of asking, so a changed name needs
            // no new device object.
            return ads.empty() || !ads.front().localName ? std::string() : *ads.front().localName;
        });
        v.device->registerProperty("Alias").onInterface(kDeviceIface).withGetter([this] {
            return ads.empty() || !ads.front().localName ? std::string(kPeripheralAddress)
                                                         : *ads.front().localName;
        });
        v.device->registerProperty("UUIDs").onInterface(kDeviceIface).withGetter([this] {
            std::vector<std::string> uuids;
            for (const auto& a : ads) {
                for (const auto& u : a.serviceUuids) uuids.push_back(lower(u.text()));
            }
            return uuids;
        });
        v.device->registerProperty("RSSI").onInterface(kDeviceIface).withGetter([] {
            return std::int16_t{-50};
        });
        v.device->registerProperty("Connected").onInterface(kDeviceIface).withGetter([this, id] {
            return centrals[static_cast<std::size_t>(id)].connected;
        });
        v.device->registerProperty("ServicesResolved")
            .onInterface(kDeviceIface)
            .withGetter([this, k] {
                // Being connected isn't enough: with no application registered there are no remote
                // services, and this stays false.
                return centrals[static_cast<std::size_t>(views[k].central)].connected &&
                       !views[k].gatt.empty();
            });
        v.device->registerProperty("Paired").onInterface(kDeviceIface).withGetter([this, id] {
            return centrals[static_cast<std::size_t>(id)].paired;
        });
        v.device->registerMethod(
            kDeviceIface, "Connect", "", "", [this, k](sdbus::MethodCall call) {
                const Central cid = views[k].central;
                // A peripheral that has stopped advertising can't be connected to, even if its
                // device is still shown.
                if (!powered || ads.empty()) {
                    throw sdbus::Error("org.bluez.Error.Failed", "le-connection-abort-by-local");
                }
                connect(cid);
                // Builds the services before the signal below, so a client that reacts to
                // ServicesResolved finds them.
                refreshView(k);
                if (views[k].device) {
                    views[k].device->emitPropertiesChangedSignal(kDeviceIface,
                                                                 {"Connected", "ServicesResolved"});
                }
                call.createReply().send();
            });
        v.device->registerMethod(kDeviceIface, "Disconnect", "", "",
                                 [this, k](sdbus::MethodCall call) {
                                     disconnect(views[k].central);
                                     if (views[k].device) {
                                         views[k].device->emitPropertiesChangedSignal(
                                             kDeviceIface, {"Connected", "ServicesResolved"});
                                     }
                                     call.createReply().send();
                                     // Comes after the reply because it may remove this very
                                     // device, if the peripheral no longer advertises.
                                     refreshView(k);
                                 });
        v.device->registerMethod(kDeviceIface, "Pair", "", "", [this, k](sdbus::MethodCall call) {
            CentralState& c = centrals[static_cast<std::size_t>(views[k].central)];
            // Succeeds whatever the autoPair option says, so a client can pair explicitly to reach
            // protected characteristics.
            c.paired = true;
            c.bonded = true;
            call.createReply().send();
        });
        v.device->finishRegistration();
        v.device->emitInterfacesAddedSignal();
    }

    void dropRemoteGatt(RemoteView& v) {
        for (auto& o : v.gatt) {
            // Has to be sent while the object still exists; burying it afterwards allows for a
            // call from one of its own handlers.
            o->emitInterfacesRemovedSignal();
            bury(std::move(o));
        }
        v.gatt.clear();
        v.characteristics.clear();
        v.notifying.clear();
    }

    void buildRemoteGatt(std::size_t k) {
        RemoteView& v = views[k];
        const std::string devicePath = remoteDevicePath(k);
        for (const auto& app : apps) {
            for (const auto& s : app.services) {
                // Services and characteristics draw on one counter: the first service built is
                // "service0010" and its first characteristic "char0011".
                const std::string servicePath = devicePath + "/service" + hex4(nextHandle++);
                auto so = sdbus::createObject(*bus, servicePath);
                const std::string uuid = lower(s.uuid.text());
                const bool primary = s.primary;
                so->registerProperty("UUID").onInterface(kServiceIface).withGetter([uuid] {
                    return uuid;
                });
                so->registerProperty("Primary").onInterface(kServiceIface).withGetter([primary] {
                    return primary;
                });
                so->registerProperty("Device").onInterface(kServiceIface).withGetter([devicePath] {
                    return sdbus::ObjectPath(devicePath);
                });
                so->finishRegistration();
                so->emitInterfacesAddedSignal();
                v.gatt.push_back(std::move(so));
                for (const auto& c : s.characteristics) {
                    v.gatt.push_back(buildRemoteCharacteristic(k, servicePath, c));
                }
            }
        }
    }

    std::unique_ptr<sdbus::IObject> buildRemoteCharacteristic(std::size_t k,
                                                              const std::string& servicePath,
                                                              const Characteristic& c) {
        const std::string path = servicePath + "/char" + hex4(nextHandle++);
        auto o = sdbus::createObject(*bus, path);
        const std::string uuidText = lower(c.uuid.text());
        // Copies for the handlers below. The characteristic passed in belongs to apps and may be
        // gone while this object still answers calls.
        const Uuid uuid = c.uuid;
        const std::vector<std::string> flags = c.flags;
        views[k].characteristics[path] = {uuid, flags};
        o->registerProperty("UUID").onInterface(kCharacteristicIface).withGetter([uuidText] {
            return uuidText;
        });
        o->registerProperty("Service").onInterface(kCharacteristicIface).withGetter([servicePath] {
            return sdbus::ObjectPath(servicePath);
        });
        o->registerProperty("Flags").onInterface(kCharacteristicIface).withGetter([flags] {
            return flags;
        });
        o->registerProperty("Notifying")
            .onInterface(kCharacteristicIface)
            .withGetter([this, k, path] { return views[k].notifying.contains(path); });
        o->registerProperty("MTU").onInterface(kCharacteristicIface).withGetter([this, k] {
            return centrals[static_cast<std::size_t>(views[k].central)].mtu;
        });
        o->registerMethod(kCharacteristicIface, "ReadValue", "a{sv}", "ay",
                          [this, k, uuid](sdbus::MethodCall call) {
                              CallOptions opts;
                              call >> opts;
                              const auto offset = member<std::uint16_t>(opts, "offset").value_or(0);
                              auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
                              // Clients of BlueZ expect the whole value from one ReadValue, so the
                              // chunks are gathered before replying. The handler has returned by
                              // then, which is why the call is held in pending.
                              readLong(views[k].central, uuid, offset, {}, 0, [pending](Answer a) {
                                  // Has to be tested ahead of the ATT codes, since 0xFF is no such
                                  // code and would be reported as one.
                                  if (a.code == kNotConnected) {
                                      pending
                                          ->createErrorReply(sdbus::Error("org.bluez.Error.Failed",
                                                                          "Not connected"))
                                          .send();
                                  } else if (a.code != 0) {
                                      pending->createErrorReply(clientErrorOf(a.code)).send();
                                  } else {
                                      auto reply = pending->createReply();
                                      reply << a.value;
                                      reply.send();
                                  }
                              });
                          });
        o->registerMethod(
            kCharacteristicIface, "WriteValue", "aya{sv}", "",
            [this, k, uuid](sdbus::MethodCall call) {
                std::vector<std::uint8_t> value;
                CallOptions opts;
                call >> value >> opts;
                const auto offset = member<std::uint16_t>(opts, "offset").value_or(0);
                const auto type = member<std::string>(opts, "type").value_or("");
                const Central cid = views[k].central;
                const std::size_t limit =
                    static_cast<std::size_t>(centrals[static_cast<std::size_t>(cid)].mtu) - 3;
                if (type == "command" && value.size() > limit) {
                    throw sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid Length");
                }
                auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
                write(cid, uuid, std::move(value), offset, [pending](Answer a) {
                    // A client may send the call without wanting a reply, and then neither success
                    // nor error is returned.
                    if (pending->doesntExpectReply())
                        return;
                    if (a.code == kNotConnected) {
                        pending
                            ->createErrorReply(
                                sdbus::Error("org.bluez.Error.Failed", "Not connected"))
                            .send();
                    } else if (a.code != 0) {
                        pending->createErrorReply(clientErrorOf(a.code)).send();
                    } else {
                        pending->createReply().send();
                    }
                });
            });
        o->registerMethod(kCharacteristicIface, "StartNotify", "", "",
                          [this, k, uuid, path](sdbus::MethodCall call) {
                              subscribe(views[k].central, uuid);
                              // Recorded before the signal, so the Notifying getter already
                              // answers true.
                              views[k].notifying.insert(path);
                              call.createReply().send();
                              emitNotifying(k, path);
                          });
        o->registerMethod(kCharacteristicIface, "StopNotify", "", "",
                          [this, k, uuid, path](sdbus::MethodCall call) {
                              unsubscribe(views[k].central, uuid);
                              views[k].notifying.erase(path);
                              call.createReply().send();
                              emitNotifying(k, path);
                          });
        o->finishRegistration();
        o->emitInterfacesAddedSignal();
        return o;
    }

    void emitNotifying(std::size_t k, const std::string& path) {
        // Searched by path, as the handlers hold no pointer to their own object. If the object has
        // been dropped in the meantime, no signal is sent.
        for (auto& o : views[k].gatt) {
            if (o->getObjectPath() == path) {
                o->emitPropertiesChangedSignal(kCharacteristicIface, {"Notifying"});
                return;
            }
        }
    }
};

BluezStandIn::BluezStandIn(WorkQueue& queue, Options options) {
    // Must come before Impl is made, whose constructor connects to the system bus and claims the
    // BlueZ name there.
    PrivateBus::requireSystemBusIsPrivate();
    impl_ = std::make_unique<Impl>(queue, options);
}

// Defined here because destroying impl_ needs the complete Impl type.
BluezStandIn::~BluezStandIn() = default;

// The daemon vanishes from the bus, as when bluetoothd stops; calling it again does nothing.
// Clients' registrations are lost with it.
void BluezStandIn::leave() {
    if (impl_->bus)
        impl_->stop();
}

// Starts it again with the power state, pairing and bonds it had before. It does nothing while the
// daemon is present.
void BluezStandIn::comeBack() {
    if (!impl_->bus)
        impl_->start();
}

bool BluezStandIn::present() const {
    return impl_->bus != nullptr;
}
void BluezStandIn::setPowered(bool powered) {
    impl_->setPowered(powered);
}
// A reference to the live list, which changes as registrations come and go; copy it to compare
// before and after.
const std::vector<BluezStandIn::Application>& BluezStandIn::applications() const {
    return impl_->apps;
}
const std::vector<BluezStandIn::Advertisement>& BluezStandIn::advertisements() const {
    return impl_->ads;
}
int BluezStandIn::applicationsRegistered() const {
    return impl_->registered;
}
int BluezStandIn::applicationsUnregistered() const {
    return impl_->unregistered;
}
int BluezStandIn::advertisementsRegistered() const {
    return impl_->adsRegistered;
}
const std::vector<std::string>& BluezStandIn::log() const {
    return impl_->calls;
}

BluezStandIn::Central BluezStandIn::addCentral() {
    // Adapter centrals count too, so with one of those the first central added here gets
    // 00:BB:00:00:00:01.
    const int n = static_cast<int>(impl_->centrals.size());
    return impl_->newCentral("00:BB:00:00:00:" + hex2(static_cast<unsigned>(n)), 0);
}

std::string BluezStandIn::devicePath(Central central) const {
    auto* c = impl_->central(central);
    // Known as soon as the central is added, even if its device object isn't exported yet. An
    // unknown id gives an empty path.
    return c ? c->path : std::string();
}

void BluezStandIn::connect(Central central) {
    impl_->connect(central);
}
void BluezStandIn::disconnect(Central central) {
    impl_->disconnect(central);
}
void BluezStandIn::removeDevice(Central central) {
    impl_->removeDevice(central);
}

void BluezStandIn::setBonded(Central central, bool bonded) {
    if (auto* c = impl_->central(central)) {
        c->bonded = bonded;
        // A bond implies pairing, but taking the bond away leaves the central paired.
        c->paired = c->paired || bonded;
    }
}

bool BluezStandIn::paired(Central central) const {
    auto* c = impl_->central(central);
    return c && c->paired;
}

void BluezStandIn::read(Central central, const Uuid& characteristic, std::uint16_t offset,
                        std::function<void(Answer)> done) {
    impl_->read(central, characteristic, offset, std::move(done));
}

void BluezStandIn::readLong(Central central, const Uuid& characteristic,
                            std::function<void(Answer)> done) {
    impl_->readLong(central, characteristic, 0, {}, 0, std::move(done));
}

void BluezStandIn::write(Central central, const Uuid& characteristic, Bytes value,
                         std::uint16_t offset, std::function<void(Answer)> done) {
    impl_->write(central, characteristic, std::move(value), offset, std::move(done));
}

void BluezStandIn::subscribe(Central central, const Uuid& characteristic) {
    impl_->subscribe(central, characteristic);
}

void BluezStandIn::unsubscribe(Central central, const Uuid& characteristic) {
    impl_->unsubscribe(central, characteristic);
}

bool BluezStandIn::notifySocketOpen(const Uuid& characteristic) const {
    return impl_->notifySocketOpen(characteristic);
}

// Sends a method of the test's choosing to a characteristic, past the flag, pairing and connection
// checks that read and write make.
void BluezStandIn::callApplication(const Uuid& characteristic, const std::string& method,
                                   std::function<void(sdbus::MethodCall&)> fill,
                                   std::function<void(std::string error, Bytes value)> done) {
    auto found = impl_->find(characteristic);
    if (!found.c)
        return done("no such characteristic", {});
    sdbus::IProxy& p = impl_->proxy(found.app->owner, found.c->path);
    auto call = p.createMethodCall(kCharacteristicIface, method);
    // The test appends the arguments itself, in the order the method's signature wants them.
    fill(call);
    p.callMethod(call, [done](sdbus::MethodReply& reply, const sdbus::Error* error) {
        if (error)
            return done(error->getName(), {});
        std::vector<std::uint8_t> value;
        try {
            // A method that returns no bytes ends up with an empty value and no error, so this
            // suits calls without a result as well.
            reply >> value;
        } catch (const sdbus::Error&) {
        }
        done("", Bytes(value.begin(), value.end()));
    });
    // Wakes the pump so that the call goes out and its reply can come in.
    impl_->schedule();
}

}  // namespace nivlet
