// Our objects on the bus: the GATT application (services and characteristics) and the
// advertisement, their registration with the adapter, and letting them go.
#include <string>
#include <vector>

#include "link/ble_service.h"
#include "platform/bluez/bluez_peripheral_impl.h"

namespace nivlet::bluez {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// and a plain char can be negative.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Turns the property and permission bits into BlueZ's flag names. An encryption flag is added
// beside the plain one, and only where the matching access exists: write with
// writeEncryptionRequired gives "write" and "encrypt-write", while that permission on a read-only
// characteristic adds nothing.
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

// D-Bus strings must be valid UTF-8 without NUL.
std::string busString(std::string_view s) {
    std::string out = validUtf8(s);
    std::erase(out, '\0');
    return out;
}

}  // namespace

// Sends the registration of what holder has, without waiting for the answer. pathField picks the
// member with the object path, which lets the application and the advertisement share this code.
// Nothing is sent before the object is built, while owner_ is empty or without an adapter, so the
// call has to be made again once those are there.
template <class T>
void BluezPeripheral::registerWith(std::optional<T>& holder, std::string T::*pathField,
                                   const char* iface, const char* method) {
    if (!holder || owner_.empty() || !adapter_)
        return;
    const std::uint64_t generation = generation_;
    const std::string path = (*holder).*pathField;
    // Marked before the reply, so that an unregister called in the meantime still goes out; a
    // refusal takes the mark back.
    holder->registeredIn = generation;
    holder->adapter = *adapter_;
    sdbus::IProxy& manager = proxy(*adapter_);
    auto call = manager.createMethodCall(iface, method);
    call << sdbus::ObjectPath(path) << Options{};
    callAsync(manager, call,
              [this, &holder, pathField, generation, path](sdbus::MethodReply*,
                                                           const sdbus::Error* error) {
                  if (generation != generation_ || !error)
                      return;
                  // The object may have been rebuilt while the call was under way. Each build
                  // takes a fresh number for its path, so a late refusal of app3 leaves the mark
                  // of app4 alone.
                  if (holder && (*holder).*pathField == path)
                      holder->registeredIn.reset();
                  if (error->getName() == kAccessDenied)
                      setState(PeripheralState::unauthorized);
              });
}

// Does nothing unless the registration was made in the current generation. It goes to the adapter
// stored at registration, as adapter_ may name another one by now. The reply is ignored, and the
// mark is cleared at once, so a second call sends nothing.
template <class T>
void BluezPeripheral::unregisterWith(std::optional<T>& holder, std::string T::*pathField,
                                     const char* iface, const char* method) {
    if (!holder || !holder->registeredIn || *holder->registeredIn != generation_)
        return;
    sdbus::IProxy& manager = proxy(holder->adapter);
    auto call = manager.createMethodCall(iface, method);
    call << sdbus::ObjectPath((*holder).*pathField);
    callAsync(manager, call, [](sdbus::MethodReply*, const sdbus::Error*) {});
    holder->registeredIn.reset();
}

// Needs buildApp first. BlueZ is given only the root path and finds the services through the
// object manager there.
void BluezPeripheral::registerApp() {
    registerWith(app_, &App::root, kGattManagerIface, "RegisterApplication");
}

// The paths nest so that the root's object manager covers them: application number 3, second
// service, first characteristic gives /app3/service1/char0 below objectRoot. The tree is built in
// a local and becomes app_ at the end.
void BluezPeripheral::buildApp() {
    App app;
    app.root = options_.objectRoot + "/app" + std::to_string(nextObject_++);
    app.rootObject = sdbus::createObject(*bus_, app.root);
    app.rootObject->addObjectManager();
    for (std::size_t si = 0; si < services_.size(); ++si) {
        const GattService& service = services_[si];
        const std::string servicePath = app.root + "/service" + std::to_string(si);
        auto serviceObject = sdbus::createObject(*bus_, servicePath);
        // The getters run later, when the properties are read, so they capture copies and not
        // references to this loop's locals.
        const std::string uuid = lower(service.uuid.text());
        const bool primary = service.primary;
        serviceObject->registerProperty("UUID").onInterface(kServiceIface).withGetter([uuid] {
            return uuid;
        });
        serviceObject->registerProperty("Primary").onInterface(kServiceIface).withGetter([primary] {
            return primary;
        });
        serviceObject->finishRegistration();
        app.objects.push_back(std::move(serviceObject));
        for (std::size_t ci = 0; ci < service.characteristics.size(); ++ci) {
            app.objects.push_back(buildCharacteristic(service.characteristics[ci], servicePath,
                                                      servicePath + "/char" + std::to_string(ci)));
        }
    }
    app_ = std::move(app);
}

std::unique_ptr<sdbus::IObject> BluezPeripheral::buildCharacteristic(const GattCharacteristic& c,
                                                                     const std::string& servicePath,
                                                                     const std::string& path) {
    auto object = sdbus::createObject(*bus_, path);
    const std::string uuidText = lower(c.uuid.text());
    const Uuid uuid = c.uuid;
    const std::vector<std::string> flags = flagsOf(c);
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
    // Methods are exported only for the properties the characteristic has. In the D-Bus
    // signatures, a{sv} is the options dictionary and ay a byte array.
    if (c.properties & property::read) {
        object->registerMethod(
            kCharacteristicIface, "ReadValue", "a{sv}", "ay",
            onlyBluez([this, uuid](sdbus::MethodCall call) { readValue(std::move(call), uuid); }));
    }
    if (c.properties & (property::write | property::writeWithoutResponse)) {
        object->registerMethod(
            kCharacteristicIface, "WriteValue", "aya{sv}", "",
            onlyBluez([this, uuid](sdbus::MethodCall call) { writeValue(std::move(call), uuid); }));
    }
    if (c.properties & property::notify) {
        // With this property BlueZ hands out a socket, whose closing tells us who left.
        object->registerProperty("NotifyAcquired")
            .onInterface(kCharacteristicIface)
            .withGetter([this, uuid] { return notifyAcquired(uuid); });
        // The reply type hq is a file descriptor followed by a 16-bit number, the MTU.
        object->registerMethod(kCharacteristicIface, "AcquireNotify", "a{sv}", "hq",
                               onlyBluez([this, uuid](sdbus::MethodCall call) {
                                   acquireNotify(std::move(call), uuid);
                               }));
        object->registerMethod(kCharacteristicIface, "StartNotify", "", "",
                               onlyBluez([this](sdbus::MethodCall call) {
                                   notifying_ = true;
                                   replyEmpty(call);
                               }));
        object->registerMethod(kCharacteristicIface, "StopNotify", "", "",
                               onlyBluez([this](sdbus::MethodCall call) {
                                   replyEmpty(call);
                                   notifying_ = false;
                                   // An open socket still stands for a subscribed central, so they
                                   // count as gone only when none is left.
                                   if (notifySockets_.empty())
                                       everyCentralGone();
                               }));
    }
    object->finishRegistration();
    // A borrowed pointer: buildApp puts the object itself in app.objects, and buryApp clears this
    // map when it lets the objects go. It is entered whether or not the characteristic notifies,
    // and if two share a UUID, the later one replaces the earlier.
    notifyObjects_[uuid] = object.get();
    return object;
}

void BluezPeripheral::buildAdvertisement(const Advertisement& ad) {
    Adv adv;
    adv.path = options_.objectRoot + "/advertisement" + std::to_string(nextObject_++);
    adv.object = sdbus::createObject(*bus_, adv.path);
    std::vector<std::string> uuids;
    for (const auto& u : ad.serviceUuids) uuids.push_back(lower(u.text()));
    // Cleaned first and cut second, so the limit counts the bytes that are sent.
    const std::string name = fitBytes(busString(ad.localName), kLocalNameBytes);
    // "peripheral", unlike "broadcast", makes the advertisement connectable.
    adv.object->registerProperty("Type").onInterface(kAdvertisementIface).withGetter([] {
        return std::string("peripheral");
    });
    adv.object->registerProperty("ServiceUUIDs")
        .onInterface(kAdvertisementIface)
        .withGetter([uuids] { return uuids; });
    adv.object->registerProperty("LocalName").onInterface(kAdvertisementIface).withGetter([name] {
        return name;
    });
    adv.object->registerProperty("Discoverable").onInterface(kAdvertisementIface).withGetter([] {
        return true;
    });
    // Held by value, so a Release for an old advertisement does not clear the mark of one built
    // since. With the mark gone, unregisterAdvertisement sends nothing, which fits, as BlueZ has
    // already let go.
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

void BluezPeripheral::unregisterApp() {
    unregisterWith(app_, &App::root, kGattManagerIface, "UnregisterApplication");
}

void BluezPeripheral::registerAdvertisement() {
    registerWith(adv_, &Adv::path, kAdvertisingManagerIface, "RegisterAdvertisement");
}

void BluezPeripheral::unregisterAdvertisement() {
    unregisterWith(adv_, &Adv::path, kAdvertisingManagerIface, "UnregisterAdvertisement");
}

// Tells BlueZ nothing, so unregisterApp has to run before it: with app_ empty, that call returns
// at once. The raw pointers in notifyObjects_ are cleared here too, since the objects behind them
// are handed to bury.
void BluezPeripheral::buryApp() {
    if (!app_)
        return;
    for (auto& o : app_->objects) bury(std::move(o));
    bury(std::move(app_->rootObject));
    app_.reset();
    notifyObjects_.clear();
}

}  // namespace nivlet::bluez
