// The central adapters hci1…: a central's own BlueZ as programs that play a phone see it.
#include <stdexcept>

#include "support/bluez_stand_in_impl.h"

namespace nivlet {

using namespace stand_in;

// Gives each central adapter a D-Bus tree in which a client program finds the peripheral: adapter,
// remote device, then the services and characteristics of the registered applications. refreshView
// ties it together: it adds or removes the device by visibility and rebuilds the GATT objects
// while the central is connected. Calls on these objects are passed to connect, readLong, write
// and subscribe, which share the CentralState used on the hci0 side. Handlers hold the index k and
// look up views[k] when they run, so a view must keep its index while its objects exist.
void BluezStandIn::Impl::buildCentralAdapter(std::size_t k) {
    RemoteView& v = views[k];
    // hci0 belongs to the peripheral, so view 0 becomes hci1, view 1 becomes hci2, and so on.
    const std::string path = "/org/bluez/hci" + std::to_string(k + 1);
    const std::string address = centrals[static_cast<std::size_t>(v.central)].address;
    v.adapter = sdbus::createObject(*bus, path);
    v.adapter->registerProperty("Address").onInterface(kAdapterIface).withGetter([address] {
        return address;
    });
    v.adapter->registerProperty("Powered").onInterface(kAdapterIface).withGetter([] {
        return true;
    });
    v.adapter->registerProperty("PowerState").onInterface(kAdapterIface).withGetter([] {
        return std::string("on");
    });
    v.adapter->registerProperty("Discovering").onInterface(kAdapterIface).withGetter([] {
        return false;
    });
    // Discovery only gets its reply. The device object appears and goes through refreshView,
    // whether or not a client has started a scan.
    for (const char* name : {"StartDiscovery", "StopDiscovery"}) {
        v.adapter->registerMethod(kAdapterIface, name, "", "",
                                  [](sdbus::MethodCall call) { call.createReply().send(); });
    }
    // The filter is accepted unread, so it does not narrow what the client sees.
    v.adapter->registerMethod(kAdapterIface, "SetDiscoveryFilter", "a{sv}", "",
                              [](sdbus::MethodCall call) { call.createReply().send(); });
    v.adapter->finishRegistration();
    v.adapter->emitInterfacesAddedSignal();
    // Comes last because refreshView returns early while v.adapter is unset. A peripheral that
    // already advertises gets its device object here.
    refreshView(k);
}

// For a connected central this replaces the GATT objects even when nothing about them changed, so
// a client must pick up the new paths afterwards.
void BluezStandIn::Impl::refreshViews() {
    for (std::size_t k = 0; k < views.size(); ++k) refreshView(k);
    schedule();
}

std::string BluezStandIn::Impl::remoteDevicePath(std::size_t k) const {
    return pathOf("/org/bluez/hci" + std::to_string(k + 1), kPeripheralAddress);
}

// Can be called repeatedly: a device object that exists is kept, and only its GATT objects are
// replaced.
void BluezStandIn::Impl::refreshView(std::size_t k) {
    RemoteView& v = views[k];
    if (!bus || !v.adapter)
        return;
    CentralState& c = centrals[static_cast<std::size_t>(v.central)];
    // Power off hides the peripheral even from a connected central. With power on, a connection
    // keeps it visible after the last advertisement is gone.
    const bool visible = powered && (!ads.empty() || c.connected);
    if (!visible) {
        if (v.device) {
            // Children are withdrawn before the device that contains them.
            dropRemoteGatt(v);
            v.device->emitInterfacesRemovedSignal();
            // This can run inside the device's own Disconnect handler, so the object moves to the
            // graveyard instead of being destroyed under the running call.
            bury(std::move(v.device));
        }
        return;
    }
    if (!v.device)
        buildRemoteDevice(k);
    // Dropping first keeps services from appearing twice. Without a connection nothing needs
    // dropping here, since disconnect has already done it.
    if (c.connected) {
        dropRemoteGatt(v);
        buildRemoteGatt(k);
    }
}

// Expects v.device to be empty, which refreshView checks. The getters for name, UUIDs and
// connection state read live data, so they follow later changes without a new object.
void BluezStandIn::Impl::buildRemoteDevice(std::size_t k) {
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
    // The first advertisement supplies the name. It turns empty when a connected peripheral stops
    // advertising, while Alias falls back to the address.
    v.device->registerProperty("Name").onInterface(kDeviceIface).withGetter([this] {
        return ads.empty() || !ads.front().localName ? std::string() : *ads.front().localName;
    });
    v.device->registerProperty("Alias").onInterface(kDeviceIface).withGetter([this] {
        return ads.empty() || !ads.front().localName ? std::string(kPeripheralAddress)
                                                     : *ads.front().localName;
    });
    // Joins the UUIDs of all advertisements in order. One that is listed twice appears twice.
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
    // Needs at least one GATT object as well as the connection, so it stays false while no
    // application offers a service.
    v.device->registerProperty("ServicesResolved").onInterface(kDeviceIface).withGetter([this, k] {
        return centrals[static_cast<std::size_t>(views[k].central)].connected &&
               !views[k].gatt.empty();
    });
    v.device->registerProperty("Paired").onInterface(kDeviceIface).withGetter([this, id] {
        return centrals[static_cast<std::size_t>(id)].paired;
    });
    v.device->registerMethod(kDeviceIface, "Connect", "", "", [this, k](sdbus::MethodCall call) {
        const Central cid = views[k].central;
        // Being visible is not enough: a peripheral that is still connected but no longer
        // advertises refuses Connect. The exception reaches the client as a D-Bus error reply.
        if (!powered || ads.empty()) {
            throw sdbus::Error("org.bluez.Error.Failed", "le-connection-abort-by-local");
        }
        connect(cid);
        // Must precede the signal, which reads its values through the getters: ServicesResolved
        // turns true only once the GATT objects exist.
        refreshView(k);
        if (views[k].device) {
            views[k].device->emitPropertiesChangedSignal(kDeviceIface,
                                                         {"Connected", "ServicesResolved"});
        }
        call.createReply().send();
    });
    v.device->registerMethod(kDeviceIface, "Disconnect", "", "", [this, k](sdbus::MethodCall call) {
        // disconnect also drops this view's GATT objects, so the signal below reports both
        // properties as false.
        disconnect(views[k].central);
        if (views[k].device) {
            views[k].device->emitPropertiesChangedSignal(kDeviceIface,
                                                         {"Connected", "ServicesResolved"});
        }
        call.createReply().send();
        // Runs after the signal and the reply because it may remove the device, as when
        // advertising stopped during the connection.
        refreshView(k);
    });
    v.device->registerMethod(kDeviceIface, "Pair", "", "", [this, k](sdbus::MethodCall call) {
        CentralState& c = centrals[static_cast<std::size_t>(views[k].central)];
        // With paired set, linkEncrypted lets reads and writes through even when autoPair is off.
        c.paired = true;
        c.bonded = true;
        call.createReply().send();
    });
    v.device->finishRegistration();
    v.device->emitInterfacesAddedSignal();
}

// Clears only what the view holds. Subscribers recorded in notify are left to disconnect and
// unsubscribe.
void BluezStandIn::Impl::dropRemoteGatt(RemoteView& v) {
    for (auto& o : v.gatt) {
        o->emitInterfacesRemovedSignal();
        bury(std::move(o));
    }
    v.gatt.clear();
    v.characteristics.clear();
    v.notifying.clear();
}

// Expects an emptied view. Values are copied into the getters because the objects can outlive the
// application entry they came from.
void BluezStandIn::Impl::buildRemoteGatt(std::size_t k) {
    RemoteView& v = views[k];
    const std::string devicePath = remoteDevicePath(k);
    for (const auto& app : apps) {
        for (const auto& s : app.services) {
            // Services and characteristics draw on one counter, which is not reset here: starting
            // from 0x10, a first service is service0010 and its first characteristic char0011. A
            // rebuild therefore yields new paths.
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
            // The service is announced and stored before its characteristics, so a client learns
            // of the parent first.
            v.gatt.push_back(std::move(so));
            for (const auto& c : s.characteristics) {
                v.gatt.push_back(buildRemoteCharacteristic(k, servicePath, c));
            }
        }
    }
}

// The handlers reach the application by uuid through find, not by the path made here. The caller
// must store the returned object in the view's gatt, where emitNotifying looks for it.
std::unique_ptr<sdbus::IObject> BluezStandIn::Impl::buildRemoteCharacteristic(
    std::size_t k, const std::string& servicePath, const Characteristic& c) {
    const std::string path = servicePath + "/char" + hex4(nextHandle++);
    auto o = sdbus::createObject(*bus, path);
    const std::string uuidText = lower(c.uuid.text());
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
    o->registerProperty("Notifying").onInterface(kCharacteristicIface).withGetter([this, k, path] {
        return views[k].notifying.contains(path);
    });
    o->registerProperty("MTU").onInterface(kCharacteristicIface).withGetter([this, k] {
        return centrals[static_cast<std::size_t>(views[k].central)].mtu;
    });
    o->registerMethod(
        kCharacteristicIface, "ReadValue", "a{sv}", "ay", [this, k, uuid](sdbus::MethodCall call) {
            CallOptions opts;
            call >> opts;
            // An absent offset counts as 0.
            const auto offset = member<std::uint16_t>(opts, "offset").value_or(0);
            // The answer may arrive after this handler has returned, so the callback shares
            // ownership of the call it must reply to.
            auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
            readLong(views[k].central, uuid, offset, {}, 0, [pending](Answer a) {
                // Tested before the general case, since clientErrorOf would report this internal
                // code as ATT error 0xff.
                if (a.code == kNotConnected) {
                    pending
                        ->createErrorReply(sdbus::Error("org.bluez.Error.Failed", "Not connected"))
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
        kCharacteristicIface, "WriteValue", "aya{sv}", "", [this, k, uuid](sdbus::MethodCall call) {
            std::vector<std::uint8_t> value;
            CallOptions opts;
            call >> value >> opts;
            const auto offset = member<std::uint16_t>(opts, "offset").value_or(0);
            const auto type = member<std::string>(opts, "type").value_or("");
            const Central cid = views[k].central;
            // A write command spends 3 bytes of the MTU on opcode and handle: an MTU of 23 leaves
            // 20 bytes, 185 leaves 182. Only type "command" is held to this limit.
            const std::size_t limit =
                static_cast<std::size_t>(centrals[static_cast<std::size_t>(cid)].mtu) - 3;
            if (type == "command" && value.size() > limit) {
                throw sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid Length");
            }
            auto pending = std::make_shared<sdbus::MethodCall>(std::move(call));
            write(cid, uuid, std::move(value), offset, [pending](Answer a) {
                // A caller that asked for no reply gets neither a result nor an error.
                if (pending->doesntExpectReply())
                    return;
                if (a.code == kNotConnected) {
                    pending
                        ->createErrorReply(sdbus::Error("org.bluez.Error.Failed", "Not connected"))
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
                          // The set changes before emitNotifying, because the signal takes its
                          // value from the Notifying getter. The reply does not wait for the
                          // application to answer.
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

// Does nothing when the path is no longer in the view, for example after a rebuild.
void BluezStandIn::Impl::emitNotifying(std::size_t k, const std::string& path) {
    for (auto& o : views[k].gatt) {
        if (o->getObjectPath() == path) {
            o->emitPropertiesChangedSignal(kCharacteristicIface, {"Notifying"});
            return;
        }
    }
}

}  // namespace nivlet
