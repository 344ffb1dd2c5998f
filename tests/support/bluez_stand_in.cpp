/*
 * Runs the life cycle of the fake daemon and forwards the test's calls to Impl, which holds the
 * state. start() connects to the bus, publishes the adapters and devices and then takes the name;
 * stop() takes it all down again, and a null bus is what marks the daemon as absent. Centrals, the
 * power state, the call log and the counters are kept across stop(), so a later start() goes on
 * with the same handles. Requests from peripherals that need a question put back to the caller go
 * through answerAfterAsking(), which replies once the answer is in.
 */
#include "support/bluez_stand_in.h"

#include <stdexcept>

#include "support/bluez_stand_in_impl.h"
#include "support/private_bus.h"

namespace nivlet {

using namespace stand_in;

// The centrals behind hci1 and up are made before start(), which builds one adapter per view. They
// take the first handles: adapter k is central k - 1, so with two adapters hci1 is handle 0 and
// hci2 is handle 1.
BluezStandIn::Impl::Impl(WorkQueue& q, Options o) : queue(q), options(o), powered(o.powered) {
    powerState = powered ? "on" : "off";
    for (int k = 1; k <= options.centralAdapters; ++k) {
        const Central c = newCentral("00:AA:00:00:00:" + hex2(static_cast<unsigned>(k)), k);
        centrals[static_cast<std::size_t>(c)].mtu = kCentralAdapterMtu;
        RemoteView view;
        view.central = c;
        views.push_back(std::move(view));
    }
    start();
}

// The handle is the position in centrals, so entries must stay where they are once a handle is
// given out. Adapter 0 marks a central the test plays itself; any other number is the hciN that
// plays it.
auto BluezStandIn::Impl::newCentral(const std::string& address, int adapter) -> Central {
    CentralState s;
    s.address = address;
    s.path = pathOf(kPeripheralAdapter, address);
    s.mtu = options.mtu;
    s.adapter = adapter;
    centrals.push_back(std::move(s));
    return static_cast<Central>(centrals.size() - 1);
}

// Called by the constructor and again by comeBack(), so it must work both with fresh state and
// with what stop() leaves behind.
void BluezStandIn::Impl::start() {
    bus = sdbus::createSystemBusConnection();
    pump = std::make_unique<BusPump>(queue, *bus);
    // Clearing waits until a pump round is over, so that an object set aside inside a D-Bus
    // handler is not destroyed while that handler still runs.
    pump->setAfterPump([this] { graveyard.clear(); });
    root = sdbus::createObject(*bus, "/");
    root->addObjectManager();
    if (options.peripheralAdapter)
        buildPeripheralAdapter();
    for (auto& c : centrals) {
        // stop() sets connected to false, so after a comeBack() only bonded centrals get their
        // device object back at once; the others have none until something builds it.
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
                // A unique name (it starts with a colon) with no new owner means that the
                // connection has left the bus. Well-known names changing hands are ignored,
                // because registrations are kept under the sender's unique name.
                if (!name.empty() && name[0] == ':' && after.empty())
                    ownerGone(name);
            });
        });
    // The name comes last: a client that waits for it to appear then finds the adapters and
    // devices already in place.
    bus->requestName(kBluez);
    pump->schedule();
}

// Objects, proxies and the match go before the pump, and the pump before the connection, since
// each of them was made from the one that follows. The entries in centrals stay, with their bonded
// and paired marks, so the test's handles remain valid.
void BluezStandIn::Impl::stop() {
    for (auto& [key, n] : notify) {
        // A negative fd means that this entry has no socket to close.
        if (n.fd >= 0)
            ::close(n.fd);
    }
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
    graveyard.clear();
    proxies.clear();
    ownerWatch.reset();
    hci0.reset();
    root.reset();
    pump.reset();
    bus.reset();
}

// Does nothing while the daemon is away, when there is no pump.
void BluezStandIn::Impl::schedule() {
    if (pump)
        pump->schedule();
}

// One proxy per destination and path, made on first use. The key starts with the destination,
// which ownerGone() relies on to find entries by owner.
sdbus::IProxy& BluezStandIn::Impl::proxy(const std::string& destination, const std::string& path) {
    auto& p = proxies[destination + path];
    if (!p)
        p = sdbus::createProxy(*bus, destination, path);
    return *p;
}

void BluezStandIn::Impl::buildPeripheralAdapter() {
    hci0 = sdbus::createObject(*bus, kPeripheralAdapter);
    hci0->registerProperty("Address").onInterface(kAdapterIface).withGetter([] {
        return std::string(kPeripheralAddress);
    });
    hci0->registerProperty("Name").onInterface(kAdapterIface).withGetter([] {
        return std::string("stand-in");
    });
    // A client's write takes the same path as the test's own setPowered(), transitional state and
    // disconnects included.
    hci0->registerProperty("Powered")
        .onInterface(kAdapterIface)
        .withGetter([this] { return powered; })
        .withSetter([this](const bool& on) { setPowered(on); });
    hci0->registerProperty("PowerState").onInterface(kAdapterIface).withGetter([this] {
        return powerState;
    });
    // Without the managers hci0 is still an adapter with its power properties, but a peripheral
    // finds nowhere to register.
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
    hci0->finishRegistration();
    hci0->emitInterfacesAddedSignal();
}

// No effect while hci0 is absent or when the state is already the wanted one. Each field is set
// before its signal, because the signal carries what the getters return at that moment. Turning
// off gives "on-disabling", then the disconnects, then "off" together with Powered false.
void BluezStandIn::Impl::setPowered(bool on) {
    if (!hci0 || on == powered)
        return;
    powerState = on ? "off-enabling" : "on-disabling";
    hci0->emitPropertiesChangedSignal(kAdapterIface, {"PowerState"});
    if (!on) {
        for (std::size_t i = 0; i < centrals.size(); ++i) {
            if (centrals[i].connected)
                disconnect(static_cast<Central>(i));
        }
    }
    powered = on;
    powerState = on ? "on" : "off";
    hci0->emitPropertiesChangedSignal(kAdapterIface, {"Powered", "PowerState"});
    refreshViews();
    schedule();
}

// Puts ask to the caller's own object and answers call from the reply handler, so nothing blocks
// meanwhile. take returns an error to refuse or nullopt to accept. It runs before the reply is
// sent, so a peripheral that hears success is already in the list.
void BluezStandIn::Impl::answerAfterAsking(
    sdbus::MethodCall call, sdbus::IProxy& object, sdbus::MethodCall& ask,
    std::function<std::optional<sdbus::Error>(sdbus::MethodReply&)> take) {
    // The handler runs after this function has returned, so it shares ownership of the call it
    // still has to answer.
    auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
    object.callMethod(ask, [this, pending, take = std::move(take)](sdbus::MethodReply& reply,
                                                                   const sdbus::Error* error) {
        guarded([&] {
            if (error) {
                pending
                    ->createErrorReply(sdbus::Error("org.bluez.Error.Failed", error->getMessage()))
                    .send();
                return;
            }
            if (auto refused = take(reply)) {
                pending->createErrorReply(*refused).send();
                return;
            }
            pending->createReply().send();
            refreshViews();
        });
    });
}

BluezStandIn::BluezStandIn(WorkQueue& queue, Options options) {
    // Checked before Impl exists, because Impl connects to the system bus in its constructor.
    PrivateBus::requireSystemBusIsPrivate();
    impl_ = std::make_unique<Impl>(queue, options);
}

BluezStandIn::~BluezStandIn() = default;

void BluezStandIn::leave() {
    if (impl_->bus)
        impl_->stop();
}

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
const std::vector<BluezStandIn::Application>& BluezStandIn::applications() const {
    return impl_->apps;
}
const std::vector<BluezStandIn::Advertisement>& BluezStandIn::advertisements() const {
    return impl_->ads;
}
int BluezStandIn::applicationsRegistered() const {
    return impl_->registered;
}
// Counts explicit UnregisterApplication calls that found their application. One dropped because
// its owner left the bus, or because the daemon stopped, is not counted.
int BluezStandIn::applicationsUnregistered() const {
    return impl_->unregistered;
}
int BluezStandIn::advertisementsRegistered() const {
    return impl_->adsRegistered;
}
const std::vector<std::string>& BluezStandIn::log() const {
    return impl_->calls;
}

// The number in the address is the handle about to be given. With the two default central adapters
// the first added central is number 2, and its 00:BB prefix keeps it apart from the adapters'
// 00:AA addresses.
BluezStandIn::Central BluezStandIn::addCentral() {
    const int n = static_cast<int>(impl_->centrals.size());
    return impl_->newCentral("00:BB:00:00:00:" + hex2(static_cast<unsigned>(n)), 0);
}

std::string BluezStandIn::devicePath(Central central) const {
    auto* c = impl_->central(central);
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
        // Bonding implies pairing, but taking the bond away leaves paired as it was.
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

// An unknown characteristic calls done before this returns; otherwise done runs later, when the
// reply is handled on the queue.
void BluezStandIn::callApplication(const Uuid& characteristic, const std::string& method,
                                   std::function<void(sdbus::MethodCall&)> fill,
                                   std::function<void(std::string error, Bytes value)> done) {
    auto found = impl_->find(characteristic);
    if (!found.c)
        return done("no such characteristic", {});
    sdbus::IProxy& p = impl_->proxy(found.app->owner, found.c->path);
    auto call = p.createMethodCall(kCharacteristicIface, method);
    fill(call);
    p.callMethod(call, [done](sdbus::MethodReply& reply, const sdbus::Error* error) {
        if (error)
            return done(error->getName(), {});
        std::vector<std::uint8_t> value;
        // Methods such as StartNotify reply without bytes. The failed read is then not an error:
        // done gets an empty name and an empty value.
        try {
            reply >> value;
        } catch (const sdbus::Error&) {
        }
        done("", Bytes(value.begin(), value.end()));
    });
    impl_->schedule();
}

}  // namespace nivlet
