/*
 * Offers GATT services and an advertisement to Bluetooth centrals through BlueZ, by exporting
 * D-Bus objects and registering them with the bluetoothd in charge. open() connects and finds the
 * owner of org.bluez, ownerChanged() starts over for each new owner, and chooseAdapter() picks the
 * adapter from which the reported state follows. Reads and writes arrive as method calls, wait in
 * pending_ while the delegate decides, and are answered by respond(). Everything runs on one work
 * queue, and generation_ tells replies and registrations of an earlier bluetoothd from current
 * ones.
 */
#include "platform/bluez/bluez_peripheral.h"

#include <sys/socket.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "link/ble_service.h"
#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bus_pump.h"

namespace nivlet {

namespace {

using namespace bluez;
// Serves as both the bus name and the interface name of the bus daemon.
constexpr char kDbusName[] = "org.freedesktop.DBus";
constexpr char kDbusPath[] = "/org/freedesktop/DBus";
constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";

// Requests a caller still waits for; the oldest is failed beyond this many.
constexpr std::size_t kMaxPending = 64;
// LocalName goes into the 31-byte scan response: 29 bytes after its own header. BlueZ cuts
// a longer name at a byte, which could split a character.
constexpr std::size_t kLocalNameBytes = 29;
// The ATT default on Bluetooth LE, used when a call brings no "mtu" option.
constexpr std::uint16_t kDefaultMtu = 23;

// Namespace of central identifiers (name-based UUIDs of device paths).
constexpr Uuid kCentralSpace{{0x3F, 0x2C, 0x9A, 0x51, 0x6D, 0x0E, 0x4B, 0x7A, 0x8C, 0x13, 0x5E,
                              0x40, 0xD2, 0x91, 0x77, 0x0B}};

using Options = std::map<std::string, sdbus::Variant>;
using Properties = std::map<std::string, sdbus::Variant>;
using Interfaces = std::map<std::string, Properties>;
using ManagedObjects = std::map<sdbus::ObjectPath, Interfaces>;

// The cast to unsigned char is needed because tolower() is undefined for negative values, which a
// plain char may hold.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The type must match exactly: a 16-bit integer in the variant is not handed out as a 32-bit one.
// That is why parseOptions() tries one width after another.
template <typename T>
std::optional<T> valueOf(const sdbus::Variant& v) {
    if (!v.containsValueOfType<T>())
        return std::nullopt;
    return v.get<T>();
}

// A missing key and a value of another type look the same to the caller; both give nothing.
template <typename T>
std::optional<T> member(const Properties& props, const std::string& key) {
    auto it = props.find(key);
    if (it == props.end())
        return std::nullopt;
    return valueOf<T>(it->second);
}

// What is left when BlueZ sends no options: no device, offset 0 and the default MTU.
struct CallOptions {
    std::string device;
    std::size_t offset = 0;
    std::uint16_t mtu = kDefaultMtu;
};

// The option dict BlueZ sends with every call: "device" (o), "mtu" (q), "link" (s) and,
// when not zero, "offset" (q). Other integer widths are taken too.
CallOptions parseOptions(const Options& options) {
    CallOptions out;
    if (auto it = options.find("device"); it != options.end()) {
        // An object path and a string are different D-Bus types, so each needs its own attempt.
        if (auto p = valueOf<sdbus::ObjectPath>(it->second))
            out.device = *p;
        else if (auto s = valueOf<std::string>(it->second))
            out.device = *s;
    }
    if (auto it = options.find("offset"); it != options.end()) {
        // A negative offset becomes SIZE_MAX, which lies past the end of any value, so it cannot
        // pass for a small valid one.
        const sdbus::Variant& v = it->second;
        if (auto q = valueOf<std::uint16_t>(v))
            out.offset = *q;
        else if (auto u = valueOf<std::uint32_t>(v))
            out.offset = *u;
        else if (auto t = valueOf<std::uint64_t>(v))
            out.offset = static_cast<std::size_t>(*t);
        else if (auto i = valueOf<std::int32_t>(v))
            out.offset = *i < 0 ? SIZE_MAX : static_cast<std::size_t>(*i);
        else if (auto l = valueOf<std::int64_t>(v))
            out.offset = *l < 0 ? SIZE_MAX : static_cast<std::size_t>(*l);
        else if (auto n = valueOf<std::int16_t>(v))
            out.offset = *n < 0 ? SIZE_MAX : static_cast<std::size_t>(*n);
    }
    if (auto it = options.find("mtu"); it != options.end()) {
        if (auto q = valueOf<std::uint16_t>(it->second))
            out.mtu = *q;
    }
    return out;
}

// The encryption flags come in addition to the plain ones. A characteristic with write and
// writeEncryptionRequired yields "write" and "encrypt-write"; a read permission without the read
// property yields nothing.
std::vector<std::string> flagsOf(const GattCharacteristic& c) {
    std::vector<std::string> flags;
    if (c.properties & property::read) {
        flags.emplace_back("read");
        if (c.permissions & permission::readEncryptionRequired)
            flags.emplace_back("encrypt-read");
    }
    if (c.properties & property::writeWithoutResponse)
        flags.emplace_back("write-without-response");
    if (c.properties & property::write)
        flags.emplace_back("write");
    if ((c.properties & (property::write | property::writeWithoutResponse)) &&
        (c.permissions & permission::writeEncryptionRequired)) {
        flags.emplace_back("encrypt-write");
    }
    if (c.properties & property::notify)
        flags.emplace_back("notify");
    return flags;
}

// The BlueZ error name that becomes |result| on the air.
sdbus::Error errorFor(AttResult result) {
    // There is no default label, so a compiler can warn when a new result is not handled. success
    // is listed for that reason alone, as respond() deals with it before coming here.
    switch (result) {
        case AttResult::readNotPermitted:
        case AttResult::writeNotPermitted:
        // No name gives 0x0A; BlueZ answers reads of such attributes with 0x02 itself.
        case AttResult::attributeNotFound:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Not permitted");
        case AttResult::requestNotSupported:
            return sdbus::Error("org.bluez.Error.NotSupported", "Not supported");
        case AttResult::invalidOffset:
            return sdbus::Error("org.bluez.Error.InvalidOffset", "Invalid offset");
        case AttResult::insufficientAuthorization:
            return sdbus::Error("org.bluez.Error.NotAuthorized", "Not authorized");
        case AttResult::invalidAttributeValueLength:
            return sdbus::Error("org.bluez.Error.InvalidValueLength", "Invalid value length");
        case AttResult::success:
        case AttResult::unlikelyError:
            break;
    }
    // The message carries the ATT code as text; 0x0e is "unlikely error".
    return sdbus::Error("org.bluez.Error.Failed", "0x0e");
}

// D-Bus strings must be valid UTF-8 without NUL.
std::string busString(std::string_view s) {
    // NUL is itself valid UTF-8, so it has to be taken out in a step of its own.
    std::string out = validUtf8(s);
    std::erase(out, '\0');
    return out;
}

// Its members belong to the work queue. Callbacks that may outlive the object hold a weak copy of
// alive_ and do nothing once it has expired.
class BluezPeripheral final : public PeripheralManager {
  public:
    BluezPeripheral(PeripheralDelegate& delegate, WorkQueue& queue, BluezPeripheralOptions options)
        : delegate_(delegate), queue_(queue), options_(std::move(options)) {
        std::weak_ptr<int> alive = alive_;
        // Opening is posted so that the connection is made on the queue and not inside the
        // constructor. The token covers an object destroyed before its turn comes.
        queue_.post([this, alive] {
            if (alive.lock())
                open();
        });
    }

    ~BluezPeripheral() override {
        // First of all, so that posted tasks and late replies find the token expired and leave the
        // members alone.
        alive_.reset();
        for (auto& s : notifySockets_) ::close(s.fd);
        notifySockets_.clear();
        pending_.clear();
        adv_.reset();
        app_.reset();
        proxies_.clear();
        dbus_.reset();
        matches_.clear();
        graveyard_.clear();
        pump_.reset();
        // Last, since the objects, proxies, matches and pump released above were all made on this
        // connection.
        bus_.reset();
    }

    PeripheralState state() const override { return state_; }

    void removeAllServices() override {
        NIVLET_ASSERT_ON(queue_);
        if (!app_)
            return;
        // Must come before the burial: the call needs the root path and the adapter kept in app_.
        unregisterApp();
        buryApp();
        services_.clear();
        schedulePump();
    }

    // An application is registered as a whole, so each added service rebuilds it under a fresh
    // path. The first call exports .../app0 with service0; a second one withdraws that and exports
    // .../app1 with service0 and service1. Registration does nothing while no adapter is known and
    // is not tried again later, so services should be added once the state shows an adapter.
    void addService(const GattService& service) override {
        NIVLET_ASSERT_ON(queue_);
        if (!bus_)
            return;
        if (app_) {
            unregisterApp();
            buryApp();
        }
        services_.push_back(service);
        try {
            buildApp();
            registerApp();
        } catch (const sdbus::Error&) {
            // The objects could not be exported; nothing is registered.
        }
        schedulePump();
    }

    // There is one advertisement at a time; a new one replaces the old. As with services, it is
    // registered just when an adapter is known at the time of the call.
    void startAdvertising(const Advertisement& advertisement) override {
        NIVLET_ASSERT_ON(queue_);
        if (!bus_)
            return;
        if (adv_) {
            unregisterAdvertisement();
            // The old object may be the one whose handler is running now, so it is set aside, not
            // destroyed.
            bury(std::move(adv_->object));
            adv_.reset();
        }
        try {
            buildAdvertisement(advertisement);
            registerAdvertisement();
        } catch (const sdbus::Error&) {
        }
        schedulePump();
    }

    // Answers a request by its handle. A handle that is no longer pending is ignored: it was
    // answered already, pushed out by newer requests, or belonged to an earlier bluetoothd.
    void respond(const AttRequest& request, AttResult result) override {
        NIVLET_ASSERT_ON(queue_);
        auto it = pending_.find(request.handle);
        if (it == pending_.end())
            return;
        // Taken out of the map before sending, so a second answer to the same request finds
        // nothing even if the send fails.
        Pending p = std::move(it->second);
        pending_.erase(it);
        if (p.call.doesntExpectReply())
            return;
        try {
            // A successful read without a value sends an empty array, and a write gets a reply
            // with no content. The value goes out as given: the delegate was told the offset and
            // has to apply it.
            if (result == AttResult::success) {
                auto reply = p.call.createReply();
                if (p.read)
                    reply << (request.value ? *request.value : Bytes{});
                reply.send();
            } else {
                p.call.createErrorReply(errorFor(result)).send();
            }
        } catch (const sdbus::Error&) {
            // The caller is gone; nothing to tell.
        }
        schedulePump();
    }

    // BlueZ has no per-central latency request; the adapter-wide range is set in
    // /etc/bluetooth/main.conf.
    void setDesiredConnectionLatency(ConnectionLatency, const Uuid&) override {}

  private:
    // A call waiting for its answer; the flag decides whether a successful reply carries bytes.
    struct Pending {
        sdbus::MethodCall call;
        bool read = false;
    };
    // The exported GATT tree. The root object lets BlueZ list the rest, and the adapter path is
    // remembered because the registration must be taken back from the same adapter, even if
    // another has been chosen since.
    struct App {
        std::string root;
        std::unique_ptr<sdbus::IObject> rootObject;
        std::vector<std::unique_ptr<sdbus::IObject>> objects;
        std::optional<std::uint64_t> registeredIn;  // generation of the bluetoothd
        std::string adapter;
    };
    // The exported advertisement, with the same registration marks as App.
    struct Adv {
        std::string path;
        std::unique_ptr<sdbus::IObject> object;
        std::optional<std::uint64_t> registeredIn;
        std::string adapter;
    };
    // Our end of a notification socket pair; BlueZ holds the other. The device is the one named in
    // the call that asked for the socket.
    struct NotifySocket {
        int fd = -1;
        std::unique_ptr<FdWatch> watch;
        std::string device;
        Uuid characteristic;
    };

    // --- Bus and daemon ---

    void open() {
        try {
            bus_ = sdbus::createSystemBusConnection();
        } catch (const sdbus::Error&) {
            setState(PeripheralState::unsupported);
            return;
        }
        pump_ = std::make_unique<BusPump>(queue_, *bus_, [this] { busLost(); });
        // By then the handlers of this round have returned, so the objects they let go of can be
        // destroyed.
        pump_->setAfterPump([this] { graveyard_.clear(); });
        try {
            // The signals are subscribed before the owner is asked for. In the other order, a
            // bluetoothd starting in between would go unnoticed.
            watchSignals();
            dbus_ = sdbus::createProxy(*bus_, kDbusName, kDbusPath);
            auto call = dbus_->createMethodCall(kDbusName, "GetNameOwner");
            call << std::string(kBluez);
            callAsync(*dbus_, call, [this](sdbus::MethodReply* reply, const sdbus::Error* error) {
                // Stays empty on an error, which is how the bus says that nobody owns the name,
                // and ownerChanged() reads empty as "no BlueZ".
                std::string owner;
                if (!error && reply)
                    *reply >> owner;
                ownerChanged(owner);
            });
        } catch (const sdbus::Error&) {
            setState(PeripheralState::unsupported);
        }
        schedulePump();
    }

    // Handled as if bluetoothd had left, so what was learned over the lost connection is dropped.
    void busLost() {
        ownerChanged("");
        setState(PeripheralState::unsupported);
    }

    void watchSignals() {
        // Follows bluetoothd as it starts, stops or restarts. The third string is the new owner's
        // unique name, empty when the name was given up.
        matches_.push_back(bus_->addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.bluez'",
            [this](sdbus::Message& m) {
                guarded([&] {
                    std::string name, before, after;
                    m >> name >> before >> after;
                    if (name == kBluez)
                        ownerChanged(after);
                });
            }));
        matches_.push_back(bus_->addMatch(
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
            "member='InterfacesAdded'",
            [this](sdbus::Message& m) {
                guarded([&] {
                    sdbus::ObjectPath path;
                    Interfaces added;
                    m >> path >> added;
                    if (!fromBluez(m))
                        return;
                    // The interfaces of one adapter may be announced in separate signals. Any of
                    // the three triggers a new query, as long as no adapter is chosen or the
                    // signal is about the chosen one.
                    const bool adapterPart = added.contains(kAdapterIface) ||
                                             added.contains(kGattManagerIface) ||
                                             added.contains(kAdvertisingManagerIface);
                    if (adapterPart && (!adapter_ || *adapter_ == path))
                        queryObjects();
                });
            }));
        matches_.push_back(bus_->addMatch(
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',"
            "member='InterfacesRemoved'",
            [this](sdbus::Message& m) {
                guarded([&] {
                    sdbus::ObjectPath path;
                    std::vector<std::string> removed;
                    m >> path >> removed;
                    if (!fromBluez(m))
                        return;
                    auto has = [&](const char* iface) {
                        return std::find(removed.begin(), removed.end(), iface) != removed.end();
                    };
                    // A removed device cannot be subscribed any longer, whether or not its socket
                    // has closed yet.
                    if (has(kDeviceIface))
                        centralGone(path);
                    // Losing one of the three interfaces makes the chosen adapter unusable; the
                    // new query may settle on another.
                    if (adapter_ && *adapter_ == path &&
                        (has(kAdapterIface) || has(kGattManagerIface) ||
                         has(kAdvertisingManagerIface))) {
                        queryObjects();
                    }
                });
            }));
        matches_.push_back(bus_->addMatch(
            "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
            "member='PropertiesChanged'",
            [this](sdbus::Message& m) {
                guarded([&] {
                    std::string iface;
                    Properties changed;
                    std::vector<std::string> invalidated;
                    m >> iface >> changed >> invalidated;
                    if (!fromBluez(m))
                        return;
                    const std::string path = m.getPath();
                    if (iface == kAdapterIface && adapter_ && *adapter_ == path) {
                        // The signal lists just what changed, so a property that is absent keeps
                        // its last known value.
                        if (auto p = member<bool>(changed, "Powered"))
                            powered_ = *p;
                        if (auto s = member<std::string>(changed, "PowerState"))
                            powerState_ = *s;
                        setState(currentState());
                    } else if (iface == kDeviceIface) {
                        // An empty optional does not equal false, so a signal that leaves out
                        // "Connected" is not taken for a disconnect.
                        if (member<bool>(changed, "Connected") == false)
                            centralGone(path);
                    }
                });
            }));
    }

    // Compares unique names, which drops signals that an earlier bluetoothd sent before it was
    // replaced.
    bool fromBluez(sdbus::Message& m) const { return !owner_.empty() && m.getSender() == owner_; }

    // A new owner of org.bluez (empty: none). Everything learned from the old one is void.
    void ownerChanged(const std::string& owner) {
        // The generation test lets the first call through even with an empty owner, which equals
        // the initial owner_. Without it a machine with no BlueZ would stay in the unknown state.
        if (owner == owner_ && generation_ > 0)
            return;
        owner_ = owner;
        // Makes replies still under way and earlier registrations stale: a query sent in
        // generation 3 is ignored once this is 4.
        ++generation_;
        adapter_.reset();
        powered_ = false;
        powerState_.clear();
        centrals_.clear();
        // The daemon that made these calls is gone, so they are dropped without a reply.
        pending_.clear();
        for (auto& s : notifySockets_) {
            ::close(s.fd);
            // The change may be handled inside a callback, so the watch is set aside until the
            // pump has finished.
            bury(std::move(s.watch));
        }
        notifySockets_.clear();
        notifying_ = false;
        if (owner_.empty()) {
            setState(PeripheralState::unsupported);
            return;
        }
        queryObjects();
    }

    // Reads the whole object tree anew instead of patching what is known, so each adapter change
    // ends in the same chooseAdapter() path.
    void queryObjects() {
        if (owner_.empty())
            return;
        const std::uint64_t generation = generation_;
        sdbus::IProxy& root = proxy("/");
        auto call = root.createMethodCall(kObjectManagerIface, "GetManagedObjects");
        callAsync(
            root, call, [this, generation](sdbus::MethodReply* reply, const sdbus::Error* error) {
                // A reply from an earlier bluetoothd must not set the adapter for the present one.
                if (generation != generation_)
                    return;
                if (error) {
                    // A bus policy that forbids the call is reported as unauthorized. Other
                    // failures, including a reply that cannot be read, count as unsupported.
                    setState(error->getName() == kAccessDenied ? PeripheralState::unauthorized
                                                               : PeripheralState::unsupported);
                    return;
                }
                ManagedObjects objects;
                *reply >> objects;
                chooseAdapter(objects);
            });
    }

    // Takes the first adapter, in path order, that has all three interfaces. If hci0 lacks the
    // advertising manager and hci1 has everything, hci1 is used; if none fits, adapter_ stays
    // empty and the state becomes unsupported.
    void chooseAdapter(const ManagedObjects& objects) {
        adapter_.reset();
        for (const auto& [path, interfaces] : objects) {
            auto adapter = interfaces.find(kAdapterIface);
            if (adapter == interfaces.end() || !interfaces.contains(kGattManagerIface) ||
                !interfaces.contains(kAdvertisingManagerIface)) {
                continue;
            }
            adapter_ = path;
            powered_ = member<bool>(adapter->second, "Powered").value_or(false);
            // Not every BlueZ has this property. Left empty, it makes currentState() rely on
            // Powered alone.
            powerState_ = member<std::string>(adapter->second, "PowerState").value_or("");
            break;
        }
        setState(currentState());
    }

    // The transitional and off values of PowerState win over Powered. With "on", or with no
    // PowerState at all, Powered decides.
    PeripheralState currentState() const {
        if (owner_.empty() || !adapter_)
            return PeripheralState::unsupported;
        if (powerState_ == "off-enabling" || powerState_ == "on-disabling") {
            return PeripheralState::resetting;
        }
        if (powerState_ == "off" || powerState_ == "off-blocked")
            return PeripheralState::poweredOff;
        return powered_ ? PeripheralState::poweredOn : PeripheralState::poweredOff;
    }

    // Each change reaches the delegate once, in order, outside any bus handler.
    void setState(PeripheralState s) {
        if (s == state_)
            return;
        // Changed at once, while the delegate hears of it later. The posted task carries its own
        // copy of the value, so a quick off and on arrives as two calls and not as the last state
        // twice.
        state_ = s;
        std::weak_ptr<int> alive = alive_;
        queue_.post([this, alive, s] {
            if (alive.lock())
                delegate_.didUpdateState(s);
        });
    }

    // --- Centrals ---

    Uuid noteCentral(const std::string& device) {
        // The identifier is derived from the device path, so a central that comes back gets the
        // same one again.
        const Uuid id = centralIdentifier(device);
        centrals_[device] = id;
        return id;
    }

    // Several events can report the same departure: a disconnect, a removed device or a closed
    // socket. The first one erases the entry, and the rest find nothing to report.
    void centralGone(const std::string& device) {
        auto it = centrals_.find(device);
        if (it == centrals_.end())
            return;
        // Copied because erasing the entry invalidates the iterator. The entry goes before the
        // delegate is called, so a nested call cannot report it again.
        const Uuid id = it->second;
        centrals_.erase(it);
        delegate_.centralDidUnsubscribe(id, notifyCharacteristic());
    }

    // BlueZ has no subscriber left: every central we heard from has unsubscribed.
    void everyCentralGone() {
        // The loop runs over a moved-out map, so the delegate may cause changes to centrals_
        // meanwhile. The clear is needed because a moved-from map has no guaranteed content.
        const auto centrals = std::move(centrals_);
        centrals_.clear();
        for (const auto& [device, id] : centrals) {
            delegate_.centralDidUnsubscribe(id, notifyCharacteristic());
        }
    }

    // The first characteristic with notify stands for all when a central leaves. With none, the
    // result is a default Uuid.
    Uuid notifyCharacteristic() const {
        for (const auto& s : services_) {
            for (const auto& c : s.characteristics) {
                if (c.properties & property::notify)
                    return c.uuid;
            }
        }
        return Uuid{};
    }

    // --- Our objects ---

    void buildApp() {
        // Built in a local and moved to app_ at the end, so an exception on the way leaves app_
        // empty and there is nothing to register.
        App app;
        // The number grows with each object tree and is shared with advertisements, so a new tree
        // does not collide with a buried one that is still exported.
        app.root = options_.objectRoot + "/app" + std::to_string(nextObject_++);
        app.rootObject = sdbus::createObject(*bus_, app.root);
        // BlueZ learns the services and characteristics by asking the root for its managed
        // objects.
        app.rootObject->addObjectManager();
        for (std::size_t si = 0; si < services_.size(); ++si) {
            const GattService& service = services_[si];
            const std::string servicePath = app.root + "/service" + std::to_string(si);
            auto serviceObject = sdbus::createObject(*bus_, servicePath);
            // The getters below capture copies, not references into services_, because that vector
            // may reallocate when another service is added.
            const std::string uuid = lower(service.uuid.text());
            const bool primary = service.primary;
            serviceObject->registerProperty("UUID").onInterface(kServiceIface).withGetter([uuid] {
                return uuid;
            });
            serviceObject->registerProperty("Primary")
                .onInterface(kServiceIface)
                .withGetter([primary] { return primary; });
            serviceObject->finishRegistration();
            app.objects.push_back(std::move(serviceObject));
            for (std::size_t ci = 0; ci < service.characteristics.size(); ++ci) {
                app.objects.push_back(
                    buildCharacteristic(service.characteristics[ci], servicePath,
                                        servicePath + "/char" + std::to_string(ci)));
            }
        }
        app_ = std::move(app);
    }

    // Exports one characteristic. Just the methods its properties call for are registered, in step
    // with the flags that flagsOf() announces.
    std::unique_ptr<sdbus::IObject> buildCharacteristic(const GattCharacteristic& c,
                                                        const std::string& servicePath,
                                                        const std::string& path) {
        auto object = sdbus::createObject(*bus_, path);
        const std::string uuidText = lower(c.uuid.text());
        const Uuid uuid = c.uuid;
        const std::vector<std::string> flags = flagsOf(c);
        // BlueZ expects an object path here, not a string, to tie the characteristic to its
        // service.
        const sdbus::ObjectPath service(servicePath);
        object->registerProperty("UUID").onInterface(kCharacteristicIface).withGetter([uuidText] {
            return uuidText;
        });
        object->registerProperty("Service").onInterface(kCharacteristicIface).withGetter([service] {
            return service;
        });
        object->registerProperty("Flags").onInterface(kCharacteristicIface).withGetter([flags] {
            return flags;
        });
        if (c.properties & property::read) {
            object->registerMethod(kCharacteristicIface, "ReadValue", "a{sv}", "ay",
                                   onlyBluez([this, uuid](sdbus::MethodCall call) {
                                       readValue(std::move(call), uuid);
                                   }));
        }
        if (c.properties & (property::write | property::writeWithoutResponse)) {
            object->registerMethod(kCharacteristicIface, "WriteValue", "aya{sv}", "",
                                   onlyBluez([this, uuid](sdbus::MethodCall call) {
                                       writeValue(std::move(call), uuid);
                                   }));
        }
        if (c.properties & property::notify) {
            // With this property BlueZ hands out a socket, whose closing tells us who left.
            object->registerProperty("NotifyAcquired")
                .onInterface(kCharacteristicIface)
                .withGetter([this, uuid] { return notifyAcquired(uuid); });
            // Takes the option dict and returns a file descriptor and the MTU.
            object->registerMethod(kCharacteristicIface, "AcquireNotify", "a{sv}", "hq",
                                   onlyBluez([this, uuid](sdbus::MethodCall call) {
                                       acquireNotify(std::move(call), uuid);
                                   }));
            object->registerMethod(kCharacteristicIface, "StartNotify", "", "",
                                   onlyBluez([this](sdbus::MethodCall call) {
                                       // The path for notifications without a socket. While this
                                       // is set, a closing socket does not mean that every
                                       // subscriber has left.
                                       notifying_ = true;
                                       replyEmpty(call);
                                   }));
            object->registerMethod(kCharacteristicIface, "StopNotify", "", "",
                                   onlyBluez([this](sdbus::MethodCall call) {
                                       // The reply goes out before the delegate is told. The call
                                       // names no device, so the centrals are reported as gone
                                       // only if no socket is left to stand for one.
                                       replyEmpty(call);
                                       notifying_ = false;
                                       if (notifySockets_.empty())
                                           everyCentralGone();
                                   }));
        }
        object->finishRegistration();
        // A borrowed pointer, used to emit property changes. The object itself belongs to app_, so
        // buryApp() has to clear this map along with it.
        notifyObjects_[uuid] = object.get();
        return object;
    }

    void buildAdvertisement(const Advertisement& ad) {
        Adv adv;
        adv.path = options_.objectRoot + "/advertisement" + std::to_string(nextObject_++);
        adv.object = sdbus::createObject(*bus_, adv.path);
        std::vector<std::string> uuids;
        for (const auto& u : ad.serviceUuids) uuids.push_back(lower(u.text()));
        // Cleaned first and shortened last, so the limit applies to the bytes that are really
        // sent.
        const std::string name = fitBytes(busString(ad.localName), kLocalNameBytes);
        adv.object->registerProperty("Type").onInterface(kAdvertisementIface).withGetter([] {
            return std::string("peripheral");
        });
        adv.object->registerProperty("ServiceUUIDs")
            .onInterface(kAdvertisementIface)
            .withGetter([uuids] { return uuids; });
        adv.object->registerProperty("LocalName")
            .onInterface(kAdvertisementIface)
            .withGetter([name] { return name; });
        adv.object->registerProperty("Discoverable")
            .onInterface(kAdvertisementIface)
            .withGetter([] { return true; });
        // Lets Release tell which advertisement it is about. A late call on a replaced object must
        // not clear the mark of the new one.
        const std::string path = adv.path;
        adv.object->registerMethod(kAdvertisementIface, "Release", "", "",
                                   onlyBluez([this, path](sdbus::MethodCall call) {
                                       // BlueZ dropped it (adapter gone, or bluetoothd stopping).
                                       if (adv_ && adv_->path == path)
                                           adv_->registeredIn.reset();
                                       replyEmpty(call);
                                   }));
        adv.object->finishRegistration();
        adv_ = std::move(adv);
    }

    // Registers the object at |holder|'s path with |method| of |iface| on the current
    // adapter. A refusal from this same bluetoothd takes the mark back; AccessDenied also
    // makes us unauthorized.
    template <class T>
    void registerWith(std::optional<T>& holder, std::string T::*pathField, const char* iface,
                      const char* method) {
        // Without an adapter this is a quiet no-op; the object stays exported but unregistered.
        if (!holder || owner_.empty() || !adapter_)
            return;
        const std::uint64_t generation = generation_;
        const std::string path = (*holder).*pathField;
        // Marked before the answer is in, so that a withdrawal issued meanwhile still sends its
        // unregister call.
        holder->registeredIn = generation;
        holder->adapter = *adapter_;
        sdbus::IProxy& manager = proxy(*adapter_);
        auto call = manager.createMethodCall(iface, method);
        call << sdbus::ObjectPath(path) << Options{};
        callAsync(manager, call,
                  [this, &holder, pathField, generation, path](sdbus::MethodReply*,
                                                               const sdbus::Error* error) {
                      // Success needs no action because the mark is already set. A refusal from an
                      // earlier generation says nothing about the present one.
                      if (generation != generation_ || !error)
                          return;
                      // By the time a refusal arrives the holder may contain a newer object, whose
                      // mark must stay. The path tells the two apart.
                      if (holder && (*holder).*pathField == path)
                          holder->registeredIn.reset();
                      if (error->getName() == kAccessDenied)
                          setState(PeripheralState::unauthorized);
                  });
    }

    // Takes back a registration made with this bluetoothd; its answer does not matter.
    template <class T>
    void unregisterWith(std::optional<T>& holder, std::string T::*pathField, const char* iface,
                        const char* method) {
        // A mark from another generation means that the bluetoothd which knew the object is gone,
        // and the registration with it.
        if (!holder || !holder->registeredIn || *holder->registeredIn != generation_)
            return;
        // The adapter stored at registration, which may differ from adapter_ by now.
        sdbus::IProxy& manager = proxy(holder->adapter);
        auto call = manager.createMethodCall(iface, method);
        call << sdbus::ObjectPath((*holder).*pathField);
        callAsync(manager, call, [](sdbus::MethodReply*, const sdbus::Error*) {});
        holder->registeredIn.reset();
    }

    // The member pointer tells the shared template which field holds the object's path: root for
    // the application, path for the advertisement.
    void registerApp() { registerWith(app_, &App::root, kGattManagerIface, "RegisterApplication"); }
    void unregisterApp() {
        unregisterWith(app_, &App::root, kGattManagerIface, "UnregisterApplication");
    }
    void registerAdvertisement() {
        registerWith(adv_, &Adv::path, kAdvertisingManagerIface, "RegisterAdvertisement");
    }
    void unregisterAdvertisement() {
        unregisterWith(adv_, &Adv::path, kAdvertisingManagerIface, "UnregisterAdvertisement");
    }

    // The delegate may remove services while it handles a read or write on one of these very
    // objects. Setting them aside keeps the object alive until its handler has returned.
    void buryApp() {
        if (!app_)
            return;
        for (auto& o : app_->objects) bury(std::move(o));
        bury(std::move(app_->rootObject));
        app_.reset();
        notifyObjects_.clear();
    }

    // --- Requests from BlueZ ---

    // Only bluetoothd may call us: anyone else on the bus could read the Wi-Fi key from
    // the information characteristic, or write input in a central's name.
    template <typename F>
    sdbus::method_callback onlyBluez(F f) {
        // Wraps a handler with a check of the caller's unique name. The thrown error goes back to
        // the caller as a D-Bus error reply.
        return [this, f = std::move(f)](sdbus::MethodCall call) mutable {
            if (owner_.empty() || call.getSender() != owner_) {
                throw sdbus::Error("org.bluez.Error.NotPermitted", "Only BlueZ may call this");
            }
            f(std::move(call));
        };
    }

    // Turns a ReadValue call into a request for the delegate. Options that cannot be read throw
    // before anything is stored, so no request is left behind.
    void readValue(sdbus::MethodCall call, const Uuid& characteristic) {
        Options options;
        call >> options;
        const CallOptions o = parseOptions(options);
        AttRequest r;
        r.handle = ++nextHandle_;
        r.central = noteCentral(o.device);
        r.characteristic = characteristic;
        r.offset = o.offset;
        // Has to come before the delegate is called, because the delegate may answer from within
        // that call and respond() must find the entry.
        keepPending(r.handle, std::move(call), true);
        delegate_.didReceiveReadRequest(r);
        dropIfUnanswerable(r.handle);
    }

    // Follows the steps of readValue(), with the written bytes in the request. Each call is passed
    // on as a list of one.
    void writeValue(sdbus::MethodCall call, const Uuid& characteristic) {
        std::vector<std::uint8_t> value;
        Options options;
        call >> value >> options;
        const CallOptions o = parseOptions(options);
        AttRequest r;
        r.handle = ++nextHandle_;
        r.central = noteCentral(o.device);
        r.characteristic = characteristic;
        r.offset = o.offset;
        r.value = std::move(value);
        // The flag is false, so a success is answered without a value. As with reads, the call is
        // stored before the delegate sees it.
        keepPending(r.handle, std::move(call), false);
        delegate_.didReceiveWriteRequests({r});
        dropIfUnanswerable(r.handle);
    }

    void acquireNotify(sdbus::MethodCall call, const Uuid& characteristic) {
        Options options;
        call >> options;
        const CallOptions o = parseOptions(options);
        // Unlike reads and writes, a call without a device does not add a central here.
        if (!o.device.empty())
            noteCentral(o.device);
        int pair[2];
        // A sequenced-packet pair keeps message boundaries and reports when the other end closes.
        // Non-blocking mode keeps the queue from stalling on it.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
            throw sdbus::Error("org.bluez.Error.Failed", "no socket");
        }
        try {
            auto reply = call.createReply();
            // The UnixFd adopts pair[1] and closes it when it is destroyed, so that end must not
            // be closed here a second time. The MTU returned is the one BlueZ sent, or 23.
            reply << sdbus::UnixFd(pair[1], sdbus::adopt_fd) << o.mtu;
            reply.send();
        } catch (const sdbus::Error&) {
            ::close(pair[0]);
            throw;
        }
        NotifySocket s;
        s.fd = pair[0];
        s.device = o.device;
        s.characteristic = characteristic;
        // The callback keeps the descriptor, not a pointer to the entry, because entries move when
        // the vector grows or shrinks.
        const int fd = s.fd;
        std::weak_ptr<int> alive = alive_;
        s.watch = queue_.watchReadable(fd, [this, alive, fd] {
            if (alive.lock())
                notifySocketReadable(fd);
        });
        notifySockets_.push_back(std::move(s));
        notifyAcquiredChanged(characteristic);
    }

    // Readable means stray data or, more to the point, that BlueZ has closed its end, which is how
    // a subscriber's departure shows.
    void notifySocketReadable(int fd) {
        auto it = std::find_if(notifySockets_.begin(), notifySockets_.end(),
                               [fd](const NotifySocket& s) { return s.fd == fd; });
        if (it == notifySockets_.end())
            return;
        std::uint8_t buffer[512];
        for (int i = 0; i < 64; ++i) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                continue;  // nothing is ever sent to us on it; drop it
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            // Zero bytes mean that the peer has closed. Errors other than "nothing there" or an
            // interruption are treated the same way.
            break;  // closed
        }
        // Copied because the entry is erased before these are used.
        const std::string device = it->device;
        const Uuid characteristic = it->characteristic;
        ::close(it->fd);
        // This function runs inside the watch's own callback; destroying the watch now would
        // destroy the code being executed.
        bury(std::move(it->watch));
        notifySockets_.erase(it);
        notifyAcquiredChanged(characteristic);
        // 5.66 keeps one socket for every subscriber; later versions one per device.
        if (notifySockets_.empty() && !notifying_) {
            // A socket shared by all subscribers names just the device that asked for it, so when
            // the last one closes, each known central is reported.
            everyCentralGone();
        } else {
            centralGone(device);
        }
        schedulePump();
    }

    bool notifyAcquired(const Uuid& characteristic) const {
        return std::any_of(
            notifySockets_.begin(), notifySockets_.end(),
            [&](const NotifySocket& s) { return s.characteristic == characteristic; });
    }

    // Tells BlueZ to look at NotifyAcquired again. The getter works from notifySockets_, so
    // callers update that list first. A characteristic that is no longer exported is skipped.
    void notifyAcquiredChanged(const Uuid& characteristic) {
        auto it = notifyObjects_.find(characteristic);
        if (it == notifyObjects_.end())
            return;
        try {
            it->second->emitPropertiesChangedSignal(kCharacteristicIface, {"NotifyAcquired"});
        } catch (const sdbus::Error&) {
        }
    }

    void keepPending(std::uint64_t handle, sdbus::MethodCall call, bool read) {
        // Handles only grow and the map is sorted by them, so its first entry is the oldest. With
        // 64 calls waiting, the next one pushes out the first.
        if (pending_.size() >= kMaxPending) {
            // Nobody answered the oldest; let its caller go rather than grow without end.
            auto oldest = pending_.begin();
            if (!oldest->second.call.doesntExpectReply()) {
                try {
                    oldest->second.call.createErrorReply(errorFor(AttResult::unlikelyError)).send();
                } catch (const sdbus::Error&) {
                }
            }
            pending_.erase(oldest);
        }
        pending_.emplace(handle, Pending{std::move(call), read});
    }

    // A call that expects no reply is finished once the delegate has seen it.
    void dropIfUnanswerable(std::uint64_t handle) {
        // The delegate may have answered during its call, in which case respond() has already
        // removed the entry.
        auto it = pending_.find(handle);
        if (it != pending_.end() && it->second.call.doesntExpectReply())
            pending_.erase(it);
    }

    // Sending a reply that the caller did not ask for is avoided here, as in respond().
    void replyEmpty(sdbus::MethodCall& call) {
        if (call.doesntExpectReply())
            return;
        call.createReply().send();
    }

    // --- Plumbing ---

    sdbus::IProxy& proxy(const std::string& path) {
        // One proxy per object path, kept until destruction. If creation throws, the empty entry
        // stays in the map and the next call tries again.
        auto& p = proxies_[path];
        if (!p)
            p = sdbus::createProxy(*bus_, kBluez, path);
        return *p;
    }

    using ReplyHandler = std::function<void(sdbus::MethodReply*, const sdbus::Error*)>;

    // Sends |call| and hands the reply (or error) to |handler| on the queue. A reply that
    // does not read as expected counts as an error.
    void callAsync(sdbus::IProxy& proxy, sdbus::MethodCall& call, ReplyHandler handler) {
        // The handler usually captures this object, so the token is checked before it runs.
        std::weak_ptr<int> alive = alive_;
        proxy.callMethod(call, [this, alive, handler = std::move(handler)](
                                   sdbus::MethodReply& reply, const sdbus::Error* error) {
            if (!alive.lock())
                return;
            guarded([&] {
                try {
                    handler(error ? nullptr : &reply, error);
                } catch (const sdbus::Error& e) {
                    // A handler that throws while reading its reply is run a second time, now with
                    // a null reply and the error. Handlers must therefore cope with two calls and
                    // test the error before they touch the reply.
                    handler(nullptr, &e);
                }
            });
        });
    }

    // Bus input is outside input: a message that does not read as expected is dropped.
    template <typename F>
    void guarded(F&& f) {
        // Keeps sdbus and standard exceptions from unwinding into the bus library, which is what
        // calls this code.
        try {
            f();
        } catch (const sdbus::Error&) {
        } catch (const std::exception&) {
        }
    }

    // A shared_ptr<void> remembers how to delete the type it was made from, so objects and watches
    // can wait in the same list.
    template <typename T>
    void bury(std::unique_ptr<T> p) {
        if (p)
            graveyard_.push_back(std::shared_ptr<T>(std::move(p)));
    }

    // There is no pump until open() has a connection, so calls made earlier do nothing.
    void schedulePump() {
        if (pump_)
            pump_->schedule();
    }

    PeripheralDelegate& delegate_;
    WorkQueue& queue_;
    BluezPeripheralOptions options_;
    // Not used for its value: its lifetime is the signal, seen through weak pointers.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<BusPump> pump_;
    std::vector<sdbus::Slot> matches_;
    std::unique_ptr<sdbus::IProxy> dbus_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    // Objects a handler let go of; dropped after the pump, outside every handler.
    std::vector<std::shared_ptr<void>> graveyard_;

    // Stays unknown until the first answer about BlueZ, so that answer always counts as a change.
    PeripheralState state_ = PeripheralState::unknown;
    // The unique bus name of the running bluetoothd, empty when there is none.
    std::string owner_;
    // Zero until the first ownerChanged(), then one higher for each change of owner.
    std::uint64_t generation_ = 0;
    std::optional<std::string> adapter_;
    bool powered_ = false;
    std::string powerState_;

    // Kept apart from app_ because each rebuild needs the full list again.
    std::vector<GattService> services_;
    std::optional<App> app_;
    std::optional<Adv> adv_;
    // Borrowed from app_->objects and keyed by UUID, so a later characteristic with the same UUID
    // takes the place of the first.
    std::map<Uuid, sdbus::IObject*> notifyObjects_;
    std::uint64_t nextObject_ = 0;

    std::map<std::uint64_t, Pending> pending_;
    // Incremented before use, so the first handle is 1.
    std::uint64_t nextHandle_ = 0;
    // Device path to identifier, for the devices heard from since the last change of owner and not
    // yet reported gone.
    std::map<std::string, Uuid> centrals_;
    std::vector<NotifySocket> notifySockets_;
    bool notifying_ = false;
};

}  // namespace

// The delegate and the queue are held by reference and must outlive the returned object.
std::unique_ptr<PeripheralManager> makeBluezPeripheral(PeripheralDelegate& delegate,
                                                       WorkQueue& queue,
                                                       BluezPeripheralOptions options) {
    return std::make_unique<BluezPeripheral>(delegate, queue, std::move(options));
}

// BlueZ device paths contain the adapter's name, so the same device seen through another adapter
// gets another identifier.
Uuid centralIdentifier(std::string_view devicePath) {
    return Uuid::nameBased(kCentralSpace, devicePath);
}

}  // namespace nivlet
