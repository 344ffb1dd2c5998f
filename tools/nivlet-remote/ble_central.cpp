/*
 * Drives a Nivlet peripheral through BlueZ's objects on the system bus, with calls that block.
 * connect() polls BlueZ's object tree until a device offers the service, connects it, waits for
 * its services to resolve and then keeps the paths of three characteristics. The later operations
 * each build a short-lived proxy on one of those paths over the same bus connection. Errors thrown
 * by sdbus stop at this class: connect() turns them into |why|, the other operations into a
 * GattResult.
 */
#include "ble_central.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "link/ble_service.h"
#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bus_values.h"

namespace nivlet::remote {

namespace {

using namespace bluez;
// Both waits in connect(), for the device and for its services, look at BlueZ again after this
// pause, so no signal handler or event loop is needed.
constexpr auto kPoll = std::chrono::milliseconds(50);

// UUIDs are compared as text and hex digits may come in either case, so both sides pass through
// here. The cast to unsigned char matters: tolower is undefined for a negative char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keeps fractions of a second: 0.25 becomes 250000.
std::chrono::microseconds micros(double seconds) {
    return std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// A fresh snapshot of BlueZ's objects, their interfaces and properties. It throws sdbus::Error on
// failure, so call it inside a try block.
ManagedObjects objects(sdbus::IConnection& bus, double timeout) {
    auto root = sdbus::createProxy(bus, kBluez, "/");
    ManagedObjects out;
    root->callMethod("GetManagedObjects")
        .onInterface(kObjectManagerIface)
        .withTimeout(micros(timeout))
        .storeResultsTo(out);
    return out;
}

// True for strict descendants, not for |parent| itself. The check for the slash keeps
// "/org/bluez/hci1" from claiming "/org/bluez/hci10/dev_X", which shares its first characters.
bool under(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

// The error text keeps BlueZ's own words, so a failure that maps to 0xFF can still be told apart
// in the log.
GattResult failure(const sdbus::Error& e) {
    GattResult r;
    r.code = attCodeOfClientError(e.getName(), e.getMessage());
    r.error = e.getName() + ": " + e.getMessage();
    return r;
}

}  // namespace

// BlueZ folds several ATT codes into one error name, so for some names the message has to decide.
// Matching is exact, including case.
std::uint8_t attCodeOfClientError(const std::string& name, const std::string& message) {
    if (name == "org.bluez.Error.NotPermitted") {
        if (message == "Read not permitted")
            return 0x02;
        if (message == "Write not permitted")
            return 0x03;
        return 0x0F;  // "Not paired"
    }
    if (name == "org.bluez.Error.NotAuthorized")
        return 0x08;
    if (name == "org.bluez.Error.NotSupported")
        return 0x06;
    if (name == "org.bluez.Error.InvalidArguments")
        return message == "Invalid offset" ? 0x07 : 0x0D;
    if (name == "org.bluez.Error.Failed") {
        // The prefix already contains "0x", so for "0x0e" strtol sees "0e" in base 16 and gives
        // 14. Trailing text or a value above 0xFF falls through to the unknown code.
        const std::string prefix = "Operation failed with ATT error: 0x";
        if (message.rfind(prefix, 0) == 0) {
            char* end = nullptr;
            const long code = std::strtol(message.c_str() + prefix.size(), &end, 16);
            if (end && *end == '\0' && code >= 0 && code <= 0xFF)
                return static_cast<std::uint8_t>(code);
        }
    }
    // Errors of the bus itself, such as a call that timed out, end here too. The value is not
    // zero, so callers that test for 0 see a failure.
    return 0xFF;
}

// |why| must not be null and is written on failure. One deadline covers the search and the wait
// for services: a search that took 4 of 10 seconds leaves at most 6 for the rest. Each call also
// has its own limit.
std::unique_ptr<BleCentral> BleCentral::connect(const Options& options, std::string* why) {
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<BleCentral> c(new BleCentral);
    c->timeout_ = options.timeout;
    try {
        c->bus_ = sdbus::createSystemBusConnection();
    } catch (const sdbus::Error& e) {
        *why = "no system bus: " + e.getMessage();
        return nullptr;
    }
    const std::string service = lower(kServiceUuid.text());
    const std::string adapterPath = options.adapter.empty() ? "" : "/org/bluez/" + options.adapter;
    // The filters narrow in turn: adapter, then device by object path or exact address, then the
    // service. A device without an Address property passes the second only by its path.
    auto matches = [&](const std::string& path, const Properties& device) {
        if (!adapterPath.empty() && !under(path, adapterPath))
            return false;
        if (!options.device.empty() && path != options.device &&
            member<std::string>(device, "Address") != options.device) {
            return false;
        }
        for (const auto& u : member<std::vector<std::string>>(device, "UUIDs")
                                 .value_or(std::vector<std::string>{})) {
            if (lower(u) == service)
                return true;
        }
        return false;
    };

    const auto deadline = std::chrono::steady_clock::now() + micros(options.timeout);
    // Adapters whose scan was started here and must be stopped again. Once one has accepted, no
    // other is asked; one that refuses is asked again on the next round.
    std::vector<std::string> discovering;
    try {
        while (c->device_.empty()) {
            for (const auto& [path, interfaces] : objects(*c->bus_, options.timeout)) {
                auto d = interfaces.find(kDeviceIface);
                if (d != interfaces.end() && matches(path, d->second)) {
                    c->device_ = path;
                    break;
                }
                // Not seen yet: ask the adapters to scan.
                if (discovering.empty() && interfaces.contains(kAdapterIface) &&
                    (adapterPath.empty() || std::string(path) == adapterPath)) {
                    try {
                        auto a = sdbus::createProxy(*c->bus_, kBluez, path);
                        a->callMethod("StartDiscovery")
                            .onInterface(kAdapterIface)
                            .withTimeout(micros(options.timeout));
                        discovering.push_back(path);
                    } catch (const sdbus::Error&) {
                    }
                }
            }
            // Tested before the deadline, so a device found in the last round still counts.
            if (!c->device_.empty())
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                *why = "no peripheral offers the Nivlet service";
                return nullptr;
            }
            std::this_thread::sleep_for(kPoll);
        }
        // The scan ends before the connection is made. A failure to stop it is ignored, since the
        // device is already known.
        for (const auto& a : discovering) {
            try {
                sdbus::createProxy(*c->bus_, kBluez, a)
                    ->callMethod("StopDiscovery")
                    .onInterface(kAdapterIface);
            } catch (const sdbus::Error&) {
            }
        }

        // If Connect fails or times out, the exception goes to the outer catch and the half-built
        // object is destroyed.
        auto device = sdbus::createProxy(*c->bus_, kBluez, c->device_);
        device->callMethod("Connect")
            .onInterface(kDeviceIface)
            .withTimeout(micros(options.timeout));
        // BlueZ publishes a device's characteristics once its services are resolved, so reading
        // the tree earlier could miss them.
        for (;;) {
            sdbus::Variant resolved;
            device->callMethod("Get")
                .onInterface(kPropertiesIface)
                .withArguments(std::string(kDeviceIface), std::string("ServicesResolved"))
                .storeResultsTo(resolved);
            if (resolved.containsValueOfType<bool>() && resolved.get<bool>())
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                *why = "services were not resolved in time";
                return nullptr;
            }
            std::this_thread::sleep_for(kPoll);
        }
        // A new snapshot, because the one from the search may predate the characteristics. Keeping
        // to paths under this device avoids picking up the same UUIDs on another one.
        for (const auto& [path, interfaces] : objects(*c->bus_, options.timeout)) {
            if (!under(path, c->device_))
                continue;
            auto ch = interfaces.find(kCharacteristicIface);
            if (ch == interfaces.end())
                continue;
            const std::string uuid = lower(member<std::string>(ch->second, "UUID").value_or(""));
            if (uuid == lower(kInputUuid.text())) {
                c->input_ = path;
                // Without this property the default of 23 stays, the smallest ATT MTU on Bluetooth
                // LE.
                if (auto mtu = member<std::uint16_t>(ch->second, "MTU"))
                    c->mtu_ = *mtu;
            } else if (uuid == lower(kPresenceUuid.text())) {
                c->presence_ = path;
            } else if (uuid == lower(kInformationUuid.text())) {
                c->information_ = path;
            }
        }
    } catch (const sdbus::Error& e) {
        *why = e.getName() + ": " + e.getMessage();
        return nullptr;
    }
    // An object that is handed out therefore has all three paths set, and the operations below use
    // them unchecked.
    if (c->input_.empty() || c->presence_.empty() || c->information_.empty()) {
        *why = "the peripheral lacks the Nivlet characteristics";
        return nullptr;
    }
    return c;
}

BleCentral::~BleCentral() = default;

// The empty options map asks for no offset, so the value is read from its start.
GattResult BleCentral::readInformation() {
    try {
        auto p = sdbus::createProxy(*bus_, kBluez, information_);
        std::vector<std::uint8_t> value;
        p->callMethod("ReadValue")
            .onInterface(kCharacteristicIface)
            .withArguments(Properties{})
            .withTimeout(micros(timeout_))
            .storeResultsTo(value);
        return GattResult{0, {}, Bytes(value.begin(), value.end())};
    } catch (const sdbus::Error& e) {
        return failure(e);
    }
}

GattResult BleCentral::writeInput(ByteView bytes) {
    try {
        auto p = sdbus::createProxy(*bus_, kBluez, input_);
        Properties options;
        // Three bytes of a packet go to the ATT opcode and handle. With an MTU of 23, 20 bytes go
        // as a command and 21 as a request. A command gets no answer from the peripheral, so code
        // 0 then says no more than that BlueZ accepted it.
        const bool fits = bytes.size() + 3 <= mtu_;
        options["type"] = sdbus::Variant(std::string(fits ? "command" : "request"));
        p->callMethod("WriteValue")
            .onInterface(kCharacteristicIface)
            .withArguments(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), options)
            .withTimeout(micros(timeout_));
        return {};
    } catch (const sdbus::Error& e) {
        return failure(e);
    }
}

// The subscription belongs to this bus connection, so it lasts no longer than |bus_|.
GattResult BleCentral::subscribe() {
    try {
        sdbus::createProxy(*bus_, kBluez, presence_)
            ->callMethod("StartNotify")
            .onInterface(kCharacteristicIface)
            .withTimeout(micros(timeout_));
        return {};
    } catch (const sdbus::Error& e) {
        return failure(e);
    }
}

GattResult BleCentral::unsubscribe() {
    try {
        sdbus::createProxy(*bus_, kBluez, presence_)
            ->callMethod("StopNotify")
            .onInterface(kCharacteristicIface)
            .withTimeout(micros(timeout_));
        return {};
    } catch (const sdbus::Error& e) {
        return failure(e);
    }
}

// Acts on the device, not on one characteristic. The stored paths remain, but this class does not
// connect again.
GattResult BleCentral::disconnect() {
    try {
        sdbus::createProxy(*bus_, kBluez, device_)
            ->callMethod("Disconnect")
            .onInterface(kDeviceIface)
            .withTimeout(micros(timeout_));
        return {};
    } catch (const sdbus::Error& e) {
        return failure(e);
    }
}

}  // namespace nivlet::remote
