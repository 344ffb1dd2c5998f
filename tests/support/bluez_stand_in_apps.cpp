// What peripherals register with the stand-in: GATT applications, read back as BlueZ
// does, and advertisements.
#include <stdexcept>

#include "support/bluez_stand_in_impl.h"

namespace nivlet {

using namespace stand_in;

// Takes a GATT application in two steps: the caller's object tree is asked for here, and the
// application joins apps only when the tree comes back and parses. An sdbus::Error thrown from a
// handler reaches the caller as the error reply.
void BluezStandIn::Impl::registerApplication(sdbus::MethodCall call) {
    sdbus::ObjectPath rootPath;
    CallOptions opts;
    call >> rootPath >> opts;
    // Owner and root are copied out now, because call is moved away below while the handler still
    // needs both.
    const std::string owner = call.getSender();
    const std::string appRoot = rootPath;
    for (const auto& a : apps) {
        // The same root path from another connection is a different application, so both parts
        // have to match.
        if (a.owner == owner && a.root == appRoot) {
            throw sdbus::Error("org.bluez.Error.AlreadyExists", "Already Exists");
        }
    }
    sdbus::IProxy& app = proxy(owner, appRoot);
    auto get = app.createMethodCall(kObjectManagerIface, "GetManagedObjects");
    // Logged when the question is asked, whereas the "answered" entry is added only on acceptance.
    // A refused application therefore leaves just the first of the two.
    calls.push_back("GetManagedObjects " + appRoot);
    answerAfterAsking(
        std::move(call), app, get,
        [this, owner, appRoot](sdbus::MethodReply& reply) -> std::optional<sdbus::Error> {
            ManagedObjects objects;
            reply >> objects;
            auto parsed = parseApplication(owner, appRoot, objects);
            if (!parsed)
                return sdbus::Error("org.bluez.Error.Failed", "Failed to create entry in database");
            apps.push_back(std::move(*parsed));
            ++registered;
            calls.push_back("RegisterApplication " + appRoot + " answered");
            return std::nullopt;
        });
}

// Turns the object tree into services with their characteristics, or nullopt if any part is
// malformed: one bad characteristic refuses the whole application. Interfaces other than the
// service and characteristic ones are passed over.
auto BluezStandIn::Impl::parseApplication(const std::string& owner, const std::string& appRoot,
                                          const ManagedObjects& objects)
    -> std::optional<Application> {
    Application app;
    app.owner = owner;
    app.root = appRoot;
    struct Pending {
        std::string service;
        Characteristic c;
    };
    // Held back until each object has been seen, since a characteristic names its service by path
    // and that service must be in the list before it can be looked up.
    std::vector<Pending> characteristics;
    for (const auto& [path, interfaces] : objects) {
        const std::string p = path;
        // The added slash keeps siblings out: for the root /app, /app/s0 belongs to it but
        // /app2/s0 does not.
        if (p != appRoot && p.rfind(appRoot + "/", 0) != 0)
            continue;
        if (auto it = interfaces.find(kServiceIface); it != interfaces.end()) {
            Service s;
            s.path = p;
            auto uuid = member<std::string>(it->second, "UUID");
            auto primary = member<bool>(it->second, "Primary");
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
            // Only the presence of the property counts here; its value is not looked at.
            c.c.notifyAcquired = it->second.contains("NotifyAcquired");
            characteristics.push_back(std::move(c));
        }
    }
    if (app.services.empty())
        return std::nullopt;
    for (auto& c : characteristics) {
        auto s = std::find_if(app.services.begin(), app.services.end(),
                              [&](const Service& x) { return x.path == c.service; });
        // A characteristic whose Service path matches no service found under this root refuses the
        // application as well.
        if (s == app.services.end())
            return std::nullopt;
        s->characteristics.push_back(std::move(c.c));
    }
    return app;
}

void BluezStandIn::Impl::unregisterApplication(sdbus::MethodCall call) {
    sdbus::ObjectPath rootPath;
    call >> rootPath;
    const std::string owner = call.getSender();
    auto it = std::find_if(apps.begin(), apps.end(), [&](const Application& a) {
        // The sender is part of the match, so a connection can unregister only what it registered
        // itself.
        return a.owner == owner && a.root == std::string(rootPath);
    });
    if (it == apps.end())
        throw sdbus::Error("org.bluez.Error.DoesNotExist", "Does Not Exist");
    // Dropped before the reply goes out, so a caller that hears success is no longer listed and
    // its notify sockets are closed.
    dropApplication(it);
    ++unregistered;
    call.createReply().send();
    refreshViews();
}

// Closes the notify sockets of the application's characteristics and removes it from apps. The
// iterator is invalid afterwards, as are those behind it. The counter of unregistrations is left
// to the caller.
void BluezStandIn::Impl::dropApplication(std::vector<Application>::iterator it) {
    for (const auto& s : it->services) {
        for (const auto& c : s.characteristics) {
            // Entries are keyed by owner plus characteristic path, so equal paths in two
            // applications of different owners do not collide.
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

// Cleans up after a peripheral that left the bus without unregistering, for example because its
// process ended.
void BluezStandIn::Impl::ownerGone(const std::string& owner) {
    bool changed = false;
    for (auto it = apps.begin(); it != apps.end();) {
        if (it->owner == owner) {
            dropApplication(it);
            // Erasing invalidated the iterator, so the search starts over. This ends because each
            // restart has one application fewer.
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
            // This runs inside a bus message handler, so the proxy is handed to bury() instead of
            // being destroyed on the spot.
            bury(std::move(it->second));
            it = proxies.erase(it);
        } else {
            ++it;
        }
    }
    // Proxies alone do not count as a change: a client that had registered nothing leaves the
    // views as they are.
    if (changed)
        refreshViews();
}

// Works like registerApplication(), but a single object is read, so GetAll on its advertisement
// interface is enough.
void BluezStandIn::Impl::registerAdvertisement(sdbus::MethodCall call) {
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
            // A missing Type becomes an empty string, which the check below refuses.
            a.type = member<std::string>(props, "Type").value_or("");
            for (const auto& u : member<std::vector<std::string>>(props, "ServiceUUIDs")
                                     .value_or(std::vector<std::string>{})) {
                // A UUID that does not parse is skipped and the advertisement is still taken,
                // unlike in parseApplication(), where it refuses everything.
                if (auto parsed = Uuid::parse(u))
                    a.serviceUuids.push_back(*parsed);
            }
            a.localName = member<std::string>(props, "LocalName");
            a.includes = member<std::vector<std::string>>(props, "Includes")
                             .value_or(std::vector<std::string>{});
            a.discoverable = member<bool>(props, "Discoverable").value_or(false);
            const bool typeOk = a.type == "peripheral" || a.type == "broadcast";
            // The name may come from LocalName or from "local-name" in Includes, not from both.
            // LocalName with Includes holding only "tx-power" passes; adding "local-name" to that
            // list is refused.
            const bool nameTwice = a.localName && has(a.includes, "local-name");
            if (!typeOk || nameTwice)
                return sdbus::Error("org.bluez.Error.InvalidArguments",
                                    "Failed to parse advertisement.");
            ads.push_back(std::move(a));
            ++adsRegistered;
            return std::nullopt;
        });
}

// Only the connection that registered the advertisement can take it back. From here on the local
// path is used, since the entry is erased before the peripheral is told.
void BluezStandIn::Impl::unregisterAdvertisement(sdbus::MethodCall call) {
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
    release.dontExpectReply();
    proxy(owner, path).callMethod(release);
    call.createReply().send();
    refreshViews();
}

}  // namespace nivlet
