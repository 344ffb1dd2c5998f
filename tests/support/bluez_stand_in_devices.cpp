// The devices on hci0: centrals the test plays, their connections, pairing, reads, writes
// and subscriptions into the registered applications.
#include <stdexcept>

#include "support/bluez_stand_in_impl.h"

namespace nivlet {

using namespace stand_in;

// Carries out what centrals do to the peripheral, turning their reads, writes and subscriptions
// into D-Bus calls on the application that owns the characteristic. Requests check the connection,
// look the characteristic up by uuid and test its flags; reads and writes also pass linkEncrypted.
// Their results reach the done callback as an Answer whose code is 0 or an error. Subscriptions
// are counted in notify, where the first subscriber starts notification and the last to leave ends
// it. Connecting and disconnecting keep the device object on hci0 in step.
void BluezStandIn::Impl::buildDevice(CentralState& c) {
    if (c.object)
        return;
    // c must be an element of centrals, or this subtraction is meaningless. Getters keep the index
    // rather than a reference, which growth of the vector would invalidate.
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

// Returns null for a negative or too large id, which callers must check. The pointer lasts only
// until centrals is resized.
auto BluezStandIn::Impl::central(Central c) -> CentralState* {
    if (c < 0 || static_cast<std::size_t>(c) >= centrals.size())
        return nullptr;
    return &centrals[static_cast<std::size_t>(c)];
}

// The first connection creates the device object, already showing Connected as true. Later ones
// only signal the change, since the object survives a disconnect. A central adapter's view is not
// refreshed here; its Connect handler does that.
void BluezStandIn::Impl::connect(Central id) {
    CentralState* c = central(id);
    if (!c || c->connected || !powered || !bus)
        return;
    c->connected = true;
    if (c->object) {
        c->object->emitPropertiesChangedSignal(kDeviceIface, {"Connected"});
    } else {
        buildDevice(*c);
    }
    schedule();
}

void BluezStandIn::Impl::disconnect(Central id) {
    CentralState* c = central(id);
    if (!c || !c->connected)
        return;
    // Cleared before the signal, which reads the value through the getter.
    c->connected = false;
    if (c->object)
        c->object->emitPropertiesChangedSignal(kDeviceIface, {"Connected"});
    // A bonded central keeps its subscriptions for when it comes back.
    if (!c->bonded) {
        // Keys are gathered first, so the walk over notify is finished before leaveSubscription
        // starts changing its entries.
        std::vector<std::string> keys;
        for (auto& [key, n] : notify) {
            if (n.subscribers.contains(id))
                keys.push_back(key);
        }
        for (const auto& key : keys) leaveSubscription(key, id);
    }
    // Adapter numbers start at 1 and views at 0: hci2 uses views[1]. Adapter 0 is played by the
    // test and has no view.
    if (c->adapter > 0)
        dropRemoteGatt(views[static_cast<std::size_t>(c->adapter - 1)]);
    schedule();
}

void BluezStandIn::Impl::removeDevice(Central id) {
    CentralState* c = central(id);
    if (!c)
        return;
    // Disconnecting first lets the object signal Connected as false before it is withdrawn. A
    // later connect then builds a new object.
    if (c->connected)
        disconnect(id);
    if (c->object) {
        c->object->emitInterfacesRemovedSignal();
        bury(std::move(c->object));
    }
    schedule();
}

// Returns false only when encryption is needed, the central is unpaired and autoPair is off; read
// and write then answer 0x0F.
bool BluezStandIn::Impl::linkEncrypted(CentralState& c, const std::vector<std::string>& flags,
                                       bool reading) {
    // Only flags for the requested direction count: a characteristic with "read" and
    // "encrypt-write" can be read without pairing. The authenticated and secure variants need
    // nothing beyond pairing here.
    const bool needs =
        reading ? (has(flags, "encrypt-read") || has(flags, "encrypt-authenticated-read") ||
                   has(flags, "secure-read"))
                : (has(flags, "encrypt-write") || has(flags, "encrypt-authenticated-write") ||
                   has(flags, "secure-write"));
    if (!needs || c.paired)
        return true;
    if (!options.autoPair)
        return false;
    c.paired = true;
    c.bonded = true;
    if (c.object)
        c.object->emitPropertiesChangedSignal(kDeviceIface, {"Paired", "Bonded"});
    return true;
}

// The first match in application order wins when a uuid occurs twice. The pointers refer into
// apps, so they must not be kept for a reply callback, when apps may have changed.
auto BluezStandIn::Impl::find(const Uuid& uuid) -> Found {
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

CallOptions BluezStandIn::Impl::optionsFor(const CentralState& c, std::uint16_t offset) {
    CallOptions o;
    o["device"] = sdbus::Variant(sdbus::ObjectPath(c.path));
    // The offset is left out when it is 0, so an application sees the option only on a continued
    // read or write.
    if (offset != 0)
        o["offset"] = sdbus::Variant(offset);
    o["link"] = sdbus::Variant(std::string("LE"));
    o["mtu"] = sdbus::Variant(c.mtu);
    return o;
}

// done can run before read returns, when a check fails, or later with the application's reply.
// Callers must cope with both.
void BluezStandIn::Impl::read(Central id, const Uuid& uuid, std::uint16_t offset,
                              std::function<void(Answer)> done) {
    CentralState* c = central(id);
    if (!c || !c->connected)
        return done(Answer{kNotConnected, {}});
    Found f = find(uuid);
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
    p.callMethod(call, [this, done, room](sdbus::MethodReply& reply, const sdbus::Error* error) {
        Answer a;
        if (error) {
            // The second argument is the code for NotPermitted: 0x02 for reads, 0x03 for writes.
            a.code = attCodeOf(*error, 0x02);
        } else {
            try {
                std::vector<std::uint8_t> value;
                // A reply that is not a byte array throws here and becomes 0x0E.
                reply >> value;
                if (value.size() > room)
                    value.resize(room);
                a.value = std::move(value);
            } catch (const sdbus::Error&) {
                a.code = 0x0E;
            }
        }
        done(a);
        schedule();
    });
    schedule();
}

// Repeats read until a chunk comes back short. With an MTU of 23 a chunk is 22 bytes, so a 50-byte
// value arrives as 22, 22 and 6 from offsets 0, 22 and 44. A 44-byte value needs a third read at
// 44, which ends it by an empty answer or by error 0x07.
void BluezStandIn::Impl::readLong(Central id, const Uuid& uuid, std::uint16_t offset, Bytes sofar,
                                  int step, std::function<void(Answer)> done) {
    CentralState* c = central(id);
    if (!c)
        return done(Answer{kNotConnected, {}});
    const std::size_t chunk = static_cast<std::size_t>(c->mtu) - 1;
    read(id, uuid, offset, [this, id, uuid, offset, sofar, step, chunk, done](Answer a) mutable {
        if (a.code != 0) {
            // A Read Blob past the end after a full chunk ends the value.
            if (a.code == 0x07 && step > 0)
                return done(Answer{0, sofar});
            // On the first step 0x07 is passed on, because the caller's own offset was past the
            // end. Other errors discard the chunks gathered so far.
            return done(a);
        }
        sofar.insert(sofar.end(), a.value.begin(), a.value.end());
        // The step limit stops an application that keeps sending full chunks: at 22 bytes each,
        // reading ends after 64 steps with 1408 bytes, reported as success.
        if (a.value.size() < chunk || step + 1 >= kMaxBlobSteps || sofar.size() > 0xFFFF - chunk) {
            return done(Answer{0, sofar});
        }
        readLong(id, uuid, static_cast<std::uint16_t>(offset + a.value.size()), std::move(sofar),
                 step + 1, done);
    });
}

void BluezStandIn::Impl::write(Central id, const Uuid& uuid, Bytes value, std::uint16_t offset,
                               std::function<void(Answer)> done) {
    // An empty callback is replaced so that the paths below can call done unconditionally.
    if (!done)
        done = [](Answer) {};
    CentralState* c = central(id);
    if (!c || !c->connected)
        return done(Answer{kNotConnected, {}});
    Found f = find(uuid);
    if (!f.c)
        return done(Answer{0x0A, {}});
    // A characteristic with both write flags is treated as a command, so an error from the
    // application does not reach the caller.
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
        done(Answer{0, {}});
        schedule();
        return;
    }
    p.callMethod(call, [this, done](sdbus::MethodReply&, const sdbus::Error* error) {
        done(Answer{error ? attCodeOf(*error, 0x03) : std::uint8_t{0}, {}});
        schedule();
    });
    schedule();
}

// Requests from an unconnected central, or for a characteristic without notify or indicate, are
// ignored silently.
void BluezStandIn::Impl::subscribe(Central id, const Uuid& uuid) {
    CentralState* c = central(id);
    if (!c || !c->connected)
        return;
    Found f = find(uuid);
    if (!f.c || !(has(f.c->flags, "notify") || has(f.c->flags, "indicate")))
        return;
    // Includes the owner because two applications may use the same object path.
    const std::string key = f.app->owner + f.c->path;
    NotifyState& n = notify[key];
    // Must be taken before the insert. Later subscribers share what the first one started.
    const bool first = n.subscribers.empty();
    n.subscribers.insert(id);
    if (!first)
        return;
    sdbus::IProxy& p = proxy(f.app->owner, f.c->path);
    if (f.c->notifyAcquired && options.acquireNotify) {
        // If everyone left while the request was under way, a new subscriber counts as first
        // again, and the pending reply will serve it.
        if (n.fd >= 0 || n.acquiring)
            return;
        n.acquiring = true;
        auto call = p.createMethodCall(kCharacteristicIface, "AcquireNotify");
        call << optionsFor(*c, 0);
        calls.push_back("AcquireNotify " + f.c->path);
        p.callMethod(call, [this, key](sdbus::MethodReply& reply, const sdbus::Error* error) {
            // Looked up again by key, because the entry may be gone by the time the reply arrives.
            auto it = notify.find(key);
            if (it == notify.end())
                return;
            it->second.acquiring = false;
            if (error)
                return;
            // A reply without a descriptor and an MTU throws; guarded swallows that and fd stays
            // -1.
            guarded([&] {
                sdbus::UnixFd fd;
                std::uint16_t mtu = 0;
                reply >> fd >> mtu;
                // Returning here lets UnixFd close the descriptor, which nobody would use.
                if (it->second.subscribers.empty())
                    return;  // everyone left meanwhile
                // Ownership passes to the NotifyState, and leaveSubscription closes it.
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

void BluezStandIn::Impl::unsubscribe(Central id, const Uuid& uuid) {
    Found f = find(uuid);
    if (!f.c)
        return;
    leaveSubscription(f.app->owner + f.c->path, id);
}

// Does nothing for an unknown key or a central that was not subscribed. The emptied entry stays in
// the map, so the next subscriber counts as first.
void BluezStandIn::Impl::leaveSubscription(const std::string& key, Central id) {
    auto it = notify.find(key);
    if (it == notify.end() || !it->second.subscribers.erase(id))
        return;
    if (!it->second.subscribers.empty())
        return;
    // The last subscriber left.
    if (it->second.fd >= 0) {
        ::close(it->second.fd);
        // Resetting to -1 lets a later subscribe acquire a new socket and makes notifySocketOpen
        // report false.
        it->second.fd = -1;
        calls.push_back("notify socket closed");
    }
    if (it->second.started) {
        it->second.started = false;
        for (const auto& a : apps) {
            // The key is split again by its owner prefix: ":1.7/app/char0" with owner ":1.7"
            // leaves "/app/char0". If no registered application matches, no StopNotify is sent.
            if (key.rfind(a.owner, 0) != 0)
                continue;
            const std::string path = key.substr(a.owner.size());
            auto call = proxy(a.owner, path).createMethodCall(kCharacteristicIface, "StopNotify");
            call.dontExpectReply();
            calls.push_back("StopNotify " + path);
            proxy(a.owner, path).callMethod(call);
            break;
        }
    }
    schedule();
}

// Stays false until the AcquireNotify reply has arrived, and for subscriptions that went through
// StartNotify.
bool BluezStandIn::Impl::notifySocketOpen(const Uuid& uuid) {
    Found f = find(uuid);
    if (!f.c)
        return false;
    auto it = notify.find(f.app->owner + f.c->path);
    return it != notify.end() && it->second.fd >= 0;
}

}  // namespace nivlet
