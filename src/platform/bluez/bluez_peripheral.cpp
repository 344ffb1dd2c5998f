/*
 * Runs a BLE peripheral through BlueZ over D-Bus, on one work queue. open() connects, subscribes
 * to signals and asks who owns org.bluez; ownerChanged() then resets what was learned, and
 * queryObjects() leads through chooseAdapter() to a new state. Reads and writes from BlueZ are
 * parked in pending_ under a handle, passed to the delegate, and answered when respond() brings
 * that handle back. Notification subscribers hold one end of a socket pair, whose closing is how
 * their leaving is noticed. Stale work is held off by generation_ for earlier daemons and by
 * alive_ for callbacks that outlive the object.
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
#include "platform/bluez/bluez_peripheral_impl.h"
#include "platform/bluez/bus_pump.h"

namespace nivlet::bluez {

namespace {

// Namespace of central identifiers (name-based UUIDs of device paths).
constexpr Uuid kCentralSpace{{0x3F, 0x2C, 0x9A, 0x51, 0x6D, 0x0E, 0x4B, 0x7A, 0x8C, 0x13, 0x5E,
                              0x40, 0xD2, 0x91, 0x77, 0x0B}};

// Starts out with the values used when an entry is absent or has an unexpected type: no device,
// offset 0 and an MTU of 23.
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
        if (auto p = valueOf<sdbus::ObjectPath>(it->second))
            out.device = *p;
        else if (auto s = valueOf<std::string>(it->second))
            out.device = *s;
    }
    if (auto it = options.find("offset"); it != options.end()) {
        const sdbus::Variant& v = it->second;
        // Each width is tried in turn because a variant yields a value only for the type it holds.
        // If none fits, the offset stays 0.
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

// The BlueZ error name that becomes |result| on the air.
sdbus::Error errorFor(AttResult result) {
    // There is no default label, so compilers that check enum switches can point out a result
    // added later. The two cases that break share the generic Failed error below; respond() comes
    // here only for results other than success.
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
    return sdbus::Error("org.bluez.Error.Failed", "0x0e");
}

}  // namespace

BluezPeripheral::BluezPeripheral(PeripheralDelegate& delegate, WorkQueue& queue,
                                 BluezPeripheralOptions options)
    : delegate_(delegate), queue_(queue), options_(std::move(options)) {
    // The constructor may run on another thread, so opening the bus is left to the queue. The weak
    // pointer lets the posted task notice that the object was destroyed first and do nothing.
    std::weak_ptr<int> alive = alive_;
    queue_.post([this, alive] {
        if (alive.lock())
            open();
    });
}

BluezPeripheral::~BluezPeripheral() {
    // Expiring alive_ first turns posted tasks, socket watches and bus replies that check it into
    // no-ops. What follows goes from dependents to their base: objects, proxies, match slots and
    // the pump all use the connection, so bus_ has to be last.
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
    bus_.reset();
}

void BluezPeripheral::removeAllServices() {
    NIVLET_ASSERT_ON(queue_);
    if (!app_)
        return;
    unregisterApp();
    // The objects are buried rather than destroyed because this call may come from the delegate
    // while one of their own D-Bus handlers is still on the stack.
    buryApp();
    services_.clear();
    schedulePump();
}

// Rebuilds the whole application for each service: adding A and then B exports A alone, withdraws
// it, and exports A and B together. Before open() has a connection the call does nothing and the
// service is not remembered.
void BluezPeripheral::addService(const GattService& service) {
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

void BluezPeripheral::startAdvertising(const Advertisement& advertisement) {
    NIVLET_ASSERT_ON(queue_);
    if (!bus_)
        return;
    // A second call replaces the first advertisement. The old one is unregistered while adv_ still
    // holds its path and adapter, and its object then goes to the graveyard in case a handler of
    // it is running.
    if (adv_) {
        unregisterAdvertisement();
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

void BluezPeripheral::respond(const AttRequest& request, AttResult result) {
    NIVLET_ASSERT_ON(queue_);
    // A handle can be unknown here: it was answered before, pushed out by keepPending(), or
    // cleared when the daemon changed. Such a late answer is dropped.
    auto it = pending_.find(request.handle);
    if (it == pending_.end())
        return;
    // The entry leaves the map before anything is sent, so a handle gets one answer at most, even
    // if sending throws.
    Pending p = std::move(it->second);
    pending_.erase(it);
    if (p.call.doesntExpectReply())
        return;
    try {
        if (result == AttResult::success) {
            auto reply = p.call.createReply();
            // A read reply carries a byte array even when the request has no value, in which case
            // it is empty. A write reply has no body.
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

void BluezPeripheral::open() {
    try {
        bus_ = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
        setState(PeripheralState::unsupported);
        return;
    }
    pump_ = std::make_unique<BusPump>(queue_, *bus_, [this] { busLost(); });
    pump_->setAfterPump([this] { graveyard_.clear(); });
    try {
        // The matches go in before the owner is asked for, so a daemon starting or stopping in
        // between is still seen through NameOwnerChanged.
        watchSignals();
        dbus_ = sdbus::createProxy(*bus_, kDbusName, kDbusPath);
        auto call = dbus_->createMethodCall(kDbusName, "GetNameOwner");
        call << std::string(kBluez);
        // An error here includes the ordinary case that nobody owns org.bluez. The owner then
        // stays empty, and ownerChanged() turns that into the unsupported state.
        callAsync(*dbus_, call, [this](sdbus::MethodReply* reply, const sdbus::Error* error) {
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

void BluezPeripheral::busLost() {
    ownerChanged("");
    setState(PeripheralState::unsupported);
}

// The returned slots keep the subscriptions alive, so they are stored in matches_. Each handler
// reads its whole message before acting; a malformed one throws and guarded() drops it with no
// state touched.
void BluezPeripheral::watchSignals() {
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
                // Signals carry the sender's unique bus name, which is compared with owner_. One
                // from a daemon whose ownership has not been learned yet is ignored; the query
                // that follows the owner change picks up its objects.
                if (!fromBluez(m))
                    return;
                const bool adapterPart = added.contains(kAdapterIface) ||
                                         added.contains(kGattManagerIface) ||
                                         added.contains(kAdvertisingManagerIface);
                // Once an adapter is chosen, interfaces appearing on another one are ignored.
                // Otherwise the full object tree is read again, since the signal lists just the
                // added interfaces and not the rest of the object.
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
                if (has(kDeviceIface))
                    centralGone(path);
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
                    if (auto p = member<bool>(changed, "Powered"))
                        powered_ = *p;
                    if (auto s = member<std::string>(changed, "PowerState"))
                        powerState_ = *s;
                    setState(currentState());
                } else if (iface == kDeviceIface) {
                    // The comparison is with an optional: a change that does not mention Connected
                    // gives an empty one, which is not equal to false. Updates of other device
                    // properties therefore do not count as a disconnect.
                    if (member<bool>(changed, "Connected") == false)
                        centralGone(path);
                }
            });
        }));
}

void BluezPeripheral::ownerChanged(const std::string& owner) {
    // The generation test lets the very first call through even when the owner is empty and so
    // equals the initial owner_. Without it the state would stay unknown when no daemon runs.
    if (owner == owner_ && generation_ > 0)
        return;
    owner_ = owner;
    ++generation_;
    adapter_.reset();
    powered_ = false;
    powerState_.clear();
    centrals_.clear();
    // Parked calls are dropped without a reply, because the daemon that made them no longer owns
    // the name.
    pending_.clear();
    for (auto& s : notifySockets_) {
        ::close(s.fd);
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

void BluezPeripheral::queryObjects() {
    if (owner_.empty())
        return;
    // Captured so that a reply arriving after the daemon was replaced is recognised. For example,
    // a query sent in generation 1 is ignored once ownerChanged() has made it 2.
    const std::uint64_t generation = generation_;
    sdbus::IProxy& root = proxy("/");
    auto call = root.createMethodCall(kObjectManagerIface, "GetManagedObjects");
    callAsync(root, call, [this, generation](sdbus::MethodReply* reply, const sdbus::Error* error) {
        if (generation != generation_)
            return;
        if (error) {
            setState(error->getName() == kAccessDenied ? PeripheralState::unauthorized
                                                       : PeripheralState::unsupported);
            return;
        }
        ManagedObjects objects;
        *reply >> objects;
        chooseAdapter(objects);
    });
}

void BluezPeripheral::chooseAdapter(const ManagedObjects& objects) {
    // Starts from no adapter, so if nothing qualifies the old choice does not linger and
    // currentState() gives unsupported. The first object with all three interfaces wins.
    adapter_.reset();
    for (const auto& [path, interfaces] : objects) {
        auto adapter = interfaces.find(kAdapterIface);
        if (adapter == interfaces.end() || !interfaces.contains(kGattManagerIface) ||
            !interfaces.contains(kAdvertisingManagerIface)) {
            continue;
        }
        adapter_ = path;
        powered_ = member<bool>(adapter->second, "Powered").value_or(false);
        powerState_ = member<std::string>(adapter->second, "PowerState").value_or("");
        break;
    }
    setState(currentState());
}

PeripheralState BluezPeripheral::currentState() const {
    if (owner_.empty() || !adapter_)
        return PeripheralState::unsupported;
    // PowerState is looked at before Powered because it knows the transitions: "off-enabling" with
    // Powered false is resetting, not poweredOff. With an empty PowerState, or a value not named
    // here, Powered decides.
    if (powerState_ == "off-enabling" || powerState_ == "on-disabling") {
        return PeripheralState::resetting;
    }
    if (powerState_ == "off" || powerState_ == "off-blocked")
        return PeripheralState::poweredOff;
    return powered_ ? PeripheralState::poweredOn : PeripheralState::poweredOff;
}

void BluezPeripheral::setState(PeripheralState s) {
    if (s == state_)
        return;
    // state_ changes at once while the delegate hears later, so state() can be ahead of the last
    // callback. The task carries its own copy of the value, so two quick changes arrive as two
    // distinct calls in posting order.
    state_ = s;
    std::weak_ptr<int> alive = alive_;
    queue_.post([this, alive, s] {
        if (alive.lock())
            delegate_.didUpdateState(s);
    });
}

Uuid BluezPeripheral::noteCentral(const std::string& device) {
    const Uuid id = centralIdentifier(device);
    centrals_[device] = id;
    return id;
}

// Erasing the entry makes this report once per central: a disconnect followed by the removal of
// the device finds nothing the second time. A device never noted is ignored.
void BluezPeripheral::centralGone(const std::string& device) {
    auto it = centrals_.find(device);
    if (it == centrals_.end())
        return;
    const Uuid id = it->second;
    centrals_.erase(it);
    delegate_.centralDidUnsubscribe(id, notifyCharacteristic());
}

void BluezPeripheral::everyCentralGone() {
    // The map is emptied into a local first, so a delegate that calls back into this object cannot
    // disturb the loop. The explicit clear is there because a moved-from map has no guaranteed
    // contents.
    const auto centrals = std::move(centrals_);
    centrals_.clear();
    for (const auto& [device, id] : centrals) {
        delegate_.centralDidUnsubscribe(id, notifyCharacteristic());
    }
}

// Picks the first characteristic with the notify bit, in the order services were added, and a
// default Uuid when there is none. Unsubscribe reports name this one whichever characteristic the
// central used.
Uuid BluezPeripheral::notifyCharacteristic() const {
    for (const auto& s : services_) {
        for (const auto& c : s.characteristics) {
            if (c.properties & property::notify)
                return c.uuid;
        }
    }
    return Uuid{};
}

void BluezPeripheral::readValue(sdbus::MethodCall call, const Uuid& characteristic) {
    Options options;
    call >> options;
    const CallOptions o = parseOptions(options);
    AttRequest r;
    r.handle = ++nextHandle_;
    r.central = noteCentral(o.device);
    r.characteristic = characteristic;
    r.offset = o.offset;
    // Parked before the delegate runs, because the delegate may call respond() from inside its
    // callback and the handle must be found by then.
    keepPending(r.handle, std::move(call), true);
    delegate_.didReceiveReadRequest(r);
    dropIfUnanswerable(r.handle);
}

void BluezPeripheral::writeValue(sdbus::MethodCall call, const Uuid& characteristic) {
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
    keepPending(r.handle, std::move(call), false);
    delegate_.didReceiveWriteRequests({r});
    dropIfUnanswerable(r.handle);
}

void BluezPeripheral::acquireNotify(sdbus::MethodCall call, const Uuid& characteristic) {
    Options options;
    call >> options;
    const CallOptions o = parseOptions(options);
    if (!o.device.empty())
        noteCentral(o.device);
    int pair[2];
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one packet. Non-blocking
    // mode keeps a slow reader from stalling the queue.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        throw sdbus::Error("org.bluez.Error.Failed", "no socket");
    }
    try {
        auto reply = call.createReply();
        // adopt_fd hands pair[1] to the UnixFd, which closes it; closing it here as well would be
        // a double close. From then on pair[0] is ours alone to close, as the catch block does.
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
    const int fd = s.fd;
    std::weak_ptr<int> alive = alive_;
    s.watch = queue_.watchReadable(fd, [this, alive, fd] {
        if (alive.lock())
            notifySocketReadable(fd);
    });
    notifySockets_.push_back(std::move(s));
    notifyAcquiredChanged(characteristic);
}

void BluezPeripheral::notifySocketReadable(int fd) {
    // The socket is looked up by descriptor because entries move within the vector as others are
    // erased, and it may already be gone when the watch fires.
    auto it = std::find_if(notifySockets_.begin(), notifySockets_.end(),
                           [fd](const NotifySocket& s) { return s.fd == fd; });
    if (it == notifySockets_.end())
        return;
    std::uint8_t buffer[512];
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            continue;  // nothing is ever sent to us on it; drop it
        // These errors mean there is nothing to read for now, so the subscriber stays. A return of
        // 0 or another error falls through to the teardown.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        break;  // closed
    }
    // Copied out because erasing the entry below destroys them while they are still needed for the
    // reports.
    const std::string device = it->device;
    const Uuid characteristic = it->characteristic;
    ::close(it->fd);
    // This code runs inside the watch's own callback, so destroying the watch here would destroy
    // the closure being executed. The graveyard holds it until the pump scheduled at the end has
    // run.
    bury(std::move(it->watch));
    notifySockets_.erase(it);
    // Emitted after the erase, so notifyAcquired() already answers with the new situation.
    notifyAcquiredChanged(characteristic);
    // 5.66 keeps one socket for every subscriber; later versions one per device.
    if (notifySockets_.empty() && !notifying_) {
        everyCentralGone();
    } else {
        centralGone(device);
    }
    schedulePump();
}

bool BluezPeripheral::notifyAcquired(const Uuid& characteristic) const {
    return std::any_of(notifySockets_.begin(), notifySockets_.end(),
                       [&](const NotifySocket& s) { return s.characteristic == characteristic; });
}

void BluezPeripheral::notifyAcquiredChanged(const Uuid& characteristic) {
    auto it = notifyObjects_.find(characteristic);
    if (it == notifyObjects_.end())
        return;
    try {
        it->second->emitPropertiesChangedSignal(kCharacteristicIface, {"NotifyAcquired"});
    } catch (const sdbus::Error&) {
    }
}

void BluezPeripheral::keepPending(std::uint64_t handle, sdbus::MethodCall call, bool read) {
    // Handles only grow and the map is ordered by them, so begin() is the oldest call. With 64
    // parked, the 65th fails the first and takes its place.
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

void BluezPeripheral::dropIfUnanswerable(std::uint64_t handle) {
    // A missing entry is normal here, as the delegate may have answered during its callback.
    auto it = pending_.find(handle);
    if (it != pending_.end() && it->second.call.doesntExpectReply())
        pending_.erase(it);
}

void BluezPeripheral::replyEmpty(sdbus::MethodCall& call) {
    if (call.doesntExpectReply())
        return;
    call.createReply().send();
}

// Proxies are cached per path and kept until destruction, so the returned reference stays valid
// and a proxy outlives the asynchronous calls made on it. If creation throws, the null entry is
// filled on the next attempt.
sdbus::IProxy& BluezPeripheral::proxy(const std::string& path) {
    auto& p = proxies_[path];
    if (!p)
        p = sdbus::createProxy(*bus_, kBluez, path);
    return *p;
}

void BluezPeripheral::callAsync(sdbus::IProxy& proxy, sdbus::MethodCall& call,
                                ReplyHandler handler) {
    std::weak_ptr<int> alive = alive_;
    proxy.callMethod(call, [this, alive, handler = std::move(handler)](sdbus::MethodReply& reply,
                                                                       const sdbus::Error* error) {
        if (!alive.lock())
            return;
        guarded([&] {
            try {
                // The handler may run twice: when reading the reply throws an sdbus::Error, it is
                // called again with that error. A handler should therefore read the reply before
                // changing any state, as queryObjects() does.
                handler(error ? nullptr : &reply, error);
            } catch (const sdbus::Error& e) {
                handler(nullptr, &e);
            }
        });
    });
}

// Called after work that may leave messages queued on the connection or objects in the graveyard,
// since the pump deals with both. Before open() has made the pump this does nothing.
void BluezPeripheral::schedulePump() {
    if (pump_)
        pump_->schedule();
}

}  // namespace nivlet::bluez

namespace nivlet {

// Returns before the bus has been touched, so the state is still unknown; callers learn the
// outcome through didUpdateState().
std::unique_ptr<PeripheralManager> makeBluezPeripheral(PeripheralDelegate& delegate,
                                                       WorkQueue& queue,
                                                       BluezPeripheralOptions options) {
    return std::make_unique<bluez::BluezPeripheral>(delegate, queue, std::move(options));
}

// Depends on nothing but the path and the fixed namespace, so a device path gives the same
// identifier in every run with no table to store. Changing kCentralSpace would give known centrals
// new identifiers.
Uuid centralIdentifier(std::string_view devicePath) {
    return Uuid::nameBased(bluez::kCentralSpace, devicePath);
}

}  // namespace nivlet
