/*
 * Asks KWin over the session bus for the active layout's index. connect sets up the connection and
 * the proxy once, and active then makes one blocking call each time; both turn an sdbus::Error
 * into an empty result.
 */
#include "platform/wayland/kde_layouts.h"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>

namespace nivlet {

namespace {

constexpr const char* kService = "org.kde.keyboard";
constexpr const char* kPath = "/Layouts";
constexpr const char* kInterface = "org.kde.KeyboardLayouts";

}  // namespace

std::unique_ptr<KdeLayouts> KdeLayouts::connect(const std::string& address) {
    try {
        auto bus = address.empty() ? sdbus::createSessionBusConnection()
                                   : sdbus::createSessionBusConnectionWithAddress(address);
        auto proxy = sdbus::createProxy(*bus, kService, kPath);
        return std::unique_ptr<KdeLayouts>(new KdeLayouts(std::move(bus), std::move(proxy)));
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

// The proxy uses the connection by reference; declared after it, proxy_ is destroyed first.
KdeLayouts::KdeLayouts(std::unique_ptr<sdbus::IConnection> bus,
                       std::unique_ptr<sdbus::IProxy> proxy)
    : bus_(std::move(bus)), proxy_(std::move(proxy)) {}

// Defined here because deleting the members needs the complete sdbus types, which the header only
// declares.
KdeLayouts::~KdeLayouts() = default;

std::optional<unsigned> KdeLayouts::active(double timeout) {
    try {
        std::uint32_t index = 0;
        // The default of 0.2 seconds becomes 200000 microseconds.
        proxy_->callMethod("getLayout")
            .onInterface(kInterface)
            .withTimeout(std::chrono::microseconds(static_cast<std::int64_t>(timeout * 1e6)))
            .storeResultsTo(index);
        return index;
    } catch (const sdbus::Error&) {
        return std::nullopt;  // no such service (one layout), or no answer in time
    }
}

}  // namespace nivlet
