// The BlueZ stand-in's state, for the files that implement it: the daemon and the
// peripheral's adapter (bluez_stand_in.cpp), what peripherals register
// (bluez_stand_in_apps.cpp), the devices on hci0 (bluez_stand_in_devices.cpp) and the central
// adapters that programs play phones through (bluez_stand_in_centrals.cpp).
#pragma once

#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bus_pump.h"
#include "platform/bluez/bus_values.h"
#include "support/bluez_stand_in.h"

namespace nivlet {

namespace stand_in {

using namespace bluez;

inline constexpr char kPeripheralAdapter[] = "/org/bluez/hci0";
inline constexpr char kPeripheralAddress[] = "00:AA:00:00:00:00";
inline constexpr std::uint16_t kCentralAdapterMtu = 185;
inline constexpr int kMaxBlobSteps = 64;

using CallOptions = std::map<std::string, sdbus::Variant>;
inline const std::set<std::string> kKnownFlags = {"broadcast",
                                                  "read",
                                                  "write-without-response",
                                                  "write",
                                                  "notify",
                                                  "indicate",
                                                  "authenticated-signed-writes",
                                                  "extended-properties",
                                                  "reliable-write",
                                                  "writable-auxiliaries",
                                                  "encrypt-read",
                                                  "encrypt-write",
                                                  "encrypt-notify",
                                                  "encrypt-indicate",
                                                  "encrypt-authenticated-read",
                                                  "encrypt-authenticated-write",
                                                  "encrypt-authenticated-notify",
                                                  "encrypt-authenticated-indicate",
                                                  "secure-read",
                                                  "secure-write",
                                                  "secure-notify",
                                                  "secure-indicate",
                                                  "authorize"};

inline std::string pathOf(std::string adapter, std::string address) {
    std::replace(address.begin(), address.end(), ':', '_');
    return adapter + "/dev_" + address;
}

inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

inline std::string hex4(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04x", v & 0xFFFF);
    return b;
}

inline bool has(const std::vector<std::string>& flags, const char* flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// bluetoothd's translation of an application's D-Bus error into an ATT code.
inline std::uint8_t attCodeOf(const sdbus::Error& e, std::uint8_t permissionError) {
    const std::string& name = e.getName();
    if (name == "org.bluez.Error.Failed") {
        char* end = nullptr;
        const long code = std::strtol(e.getMessage().c_str(), &end, 0);
        if (end && *end == '\0' && !e.getMessage().empty() && code >= 0x80 && code <= 0x9F) {
            return static_cast<std::uint8_t>(code);
        }
        return 0x0E;
    }
    if (name == "org.bluez.Error.InvalidOffset")
        return 0x07;
    if (name == "org.bluez.Error.NotPermitted")
        return permissionError;
    if (name == "org.bluez.Error.NotAuthorized")
        return 0x08;
    if (name == "org.bluez.Error.InvalidValueLength")
        return 0x0D;
    if (name == "org.bluez.Error.NotSupported")
        return 0x06;
    return 0x0E;
}

// A central's BlueZ telling its client about an ATT error.
inline sdbus::Error clientErrorOf(std::uint8_t code) {
    switch (code) {
        case 0x02:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Read not permitted");
        case 0x03:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Write not permitted");
        case 0x05:
        case 0x0C:
        case 0x0F:
            return sdbus::Error("org.bluez.Error.NotPermitted", "Not paired");
        case 0x07:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid offset");
        case 0x0D:
            return sdbus::Error("org.bluez.Error.InvalidArguments", "Invalid Length");
        case 0x08:
            return sdbus::Error("org.bluez.Error.NotAuthorized", "Operation Not Authorized");
        case 0x06:
            return sdbus::Error("org.bluez.Error.NotSupported", "Operation is not supported");
        default:
            break;
    }
    char message[64];
    std::snprintf(message, sizeof message, "Operation failed with ATT error: 0x%02x", code);
    return sdbus::Error("org.bluez.Error.Failed", message);
}

// A code no ATT server sends: the central is not connected.
inline constexpr std::uint8_t kNotConnected = 0xFF;

}  // namespace stand_in

struct BluezStandIn::Impl {
    using CallOptions = stand_in::CallOptions;
    using ManagedObjects = bluez::ManagedObjects;

    struct CentralState {
        std::string address;
        std::string path;  // on hci0
        bool connected = false;
        bool paired = false;
        bool bonded = false;
        std::uint16_t mtu = 23;
        std::unique_ptr<sdbus::IObject> object;
        int adapter = 0;  // 0: played by the test; K: the central adapter hciK
    };
    // What a subscription to one characteristic of one application holds.
    struct NotifyState {
        std::set<Central> subscribers;
        int fd = -1;
        bool acquiring = false;
        bool started = false;
    };
    // A central adapter's view of the peripheral: its device and remote GATT objects.
    struct RemoteView {
        std::unique_ptr<sdbus::IObject> adapter;
        std::unique_ptr<sdbus::IObject> device;
        std::vector<std::unique_ptr<sdbus::IObject>> gatt;
        std::map<std::string, std::pair<Uuid, std::vector<std::string>>>
            characteristics;  // path → uuid, flags
        std::set<std::string> notifying;
        Central central = 0;
    };

    WorkQueue& queue;
    Options options;
    std::unique_ptr<sdbus::IConnection> bus;
    std::unique_ptr<BusPump> pump;
    std::vector<std::shared_ptr<void>> graveyard;
    std::unique_ptr<sdbus::IObject> root;
    std::unique_ptr<sdbus::IObject> hci0;
    sdbus::Slot ownerWatch;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies;

    bool powered = true;
    std::string powerState = "on";
    std::vector<Application> apps;
    std::vector<Advertisement> ads;
    std::map<std::string, NotifyState> notify;  // by owner + characteristic path
    int registered = 0;
    int unregistered = 0;
    int adsRegistered = 0;
    std::vector<std::string> calls;
    std::vector<CentralState> centrals;
    std::vector<RemoteView> views;  // index K − 1 for hciK
    unsigned nextHandle = 0x10;

    Impl(WorkQueue& q, Options o);
    ~Impl() { stop(); }
    Central newCentral(const std::string& address, int adapter);

    // --- Daemon lifecycle ---

    void start();
    void stop();
    void schedule();

    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (const sdbus::Error&) {
        }
    }

    template <typename T>
    void bury(std::unique_ptr<T> p) {
        if (p)
            graveyard.push_back(std::shared_ptr<T>(std::move(p)));
    }

    sdbus::IProxy& proxy(const std::string& destination, const std::string& path);

    // --- hci0, the peripheral's adapter ---

    void buildPeripheralAdapter();
    void setPowered(bool on);

    // Answers a registration |call| only once the caller's object has answered |ask|, as
    // BlueZ reads an object before it takes it: |take| turns that answer into the error to
    // send, or nothing once it has taken the object. An object that fails to answer
    // fails the registration with its own message.
    void answerAfterAsking(sdbus::MethodCall call, sdbus::IProxy& object, sdbus::MethodCall& ask,
                           std::function<std::optional<sdbus::Error>(sdbus::MethodReply&)> take);

    // --- Applications ---

    void registerApplication(sdbus::MethodCall call);
    std::optional<Application> parseApplication(const std::string& owner,
                                                const std::string& appRoot,
                                                const ManagedObjects& objects);

    void unregisterApplication(sdbus::MethodCall call);
    void dropApplication(std::vector<Application>::iterator it);
    void ownerGone(const std::string& owner);

    // --- Advertisements ---

    void registerAdvertisement(sdbus::MethodCall call);
    void unregisterAdvertisement(sdbus::MethodCall call);

    // --- Devices on hci0 ---

    void buildDevice(CentralState& c);
    CentralState* central(Central c);
    void connect(Central id);
    void disconnect(Central id);
    void removeDevice(Central id);

    // Pairs when the characteristic asks for an encrypted link, as the phone does on 0x0F.
    bool linkEncrypted(CentralState& c, const std::vector<std::string>& flags, bool reading);

    struct Found {
        Application* app = nullptr;
        const Characteristic* c = nullptr;
    };
    Found find(const Uuid& uuid);
    CallOptions optionsFor(const CentralState& c, std::uint16_t offset);
    void read(Central id, const Uuid& uuid, std::uint16_t offset, std::function<void(Answer)> done);
    void readLong(Central id, const Uuid& uuid, std::uint16_t offset, Bytes sofar, int step,
                  std::function<void(Answer)> done);

    void write(Central id, const Uuid& uuid, Bytes value, std::uint16_t offset,
               std::function<void(Answer)> done);

    void subscribe(Central id, const Uuid& uuid);
    void unsubscribe(Central id, const Uuid& uuid);
    void leaveSubscription(const std::string& key, Central id);
    bool notifySocketOpen(const Uuid& uuid);

    // --- Central adapters (hciK): a central's BlueZ, for programs that play a phone ---

    void buildCentralAdapter(std::size_t k);
    void refreshViews();
    std::string remoteDevicePath(std::size_t k) const;

    // The peripheral is visible to a central adapter while it advertises (or is connected).
    void refreshView(std::size_t k);
    void buildRemoteDevice(std::size_t k);
    void dropRemoteGatt(RemoteView& v);
    void buildRemoteGatt(std::size_t k);
    std::unique_ptr<sdbus::IObject> buildRemoteCharacteristic(std::size_t k,
                                                              const std::string& servicePath,
                                                              const Characteristic& c);

    void emitNotifying(std::size_t k, const std::string& path);
};

}  // namespace nivlet
