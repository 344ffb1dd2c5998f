#include "platform/portal/portal_probe.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/portal/portal_names.h"

namespace nivlet {

namespace {

constexpr char kDbus[] = "org.freedesktop.DBus";
constexpr char kDbusPath[] = "/org/freedesktop/DBus";

}  // namespace

std::optional<PortalFacts> probePortal(double seconds) {
    PortalFacts facts;
    const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::duration<double>(seconds));
    try {
        auto bus = sdbus::createSessionBusConnection();
        auto dbus = sdbus::createProxy(*bus, kDbus, kDbusPath);
        bool owned = false;
        dbus->callMethod("NameHasOwner")
            .onInterface(kDbus)
            .withTimeout(timeout)
            .withArguments(std::string(portal::kBusName))
            .storeResultsTo(owned);
        if (!owned) {
            std::vector<std::string> activatable;
            dbus->callMethod("ListActivatableNames")
                .onInterface(kDbus)
                .withTimeout(timeout)
                .storeResultsTo(activatable);
            owned = std::find(activatable.begin(), activatable.end(), portal::kBusName) !=
                    activatable.end();
        }
        if (!owned)
            return std::nullopt;
        // Reading the properties starts an activatable portal; it opens no dialog.
        auto desktop = sdbus::createProxy(*bus, portal::kBusName, portal::kPath);
        std::map<std::string, sdbus::Variant> props;
        desktop->callMethod("GetAll")
            .onInterface(portal::kProperties)
            .withTimeout(timeout)
            .withArguments(std::string(portal::kRemoteDesktop))
            .storeResultsTo(props);
        auto read = [&](const char* key) -> std::uint32_t {
            auto it = props.find(key);
            if (it == props.end() || !it->second.containsValueOfType<std::uint32_t>())
                return 0;
            return it->second.get<std::uint32_t>();
        };
        facts.version = read("version");
        facts.deviceTypes = read("AvailableDeviceTypes");
    } catch (const sdbus::Error&) {
        // No bus, or a portal without RemoteDesktop (its GetAll fails).
        return std::nullopt;
    }
    if (facts.version == 0)
        return std::nullopt;
    return facts;
}

}  // namespace nivlet
