// The BlueZ peripheral's object, for the files that implement it: building our GATT
// application and advertisement (bluez_gatt_objects.cpp), and the rest: the bus, the daemon,
// the centrals and BlueZ's requests (bluez_peripheral.cpp).
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bluez/bluez_names.h"
#include "platform/bluez/bluez_peripheral.h"
#include "platform/bluez/bus_pump.h"
#include "platform/bluez/bus_values.h"

namespace nivlet::bluez {

inline constexpr char kDbusName[] = "org.freedesktop.DBus";
inline constexpr char kDbusPath[] = "/org/freedesktop/DBus";
inline constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";

// Requests a caller still waits for; the oldest is failed beyond this many.
inline constexpr std::size_t kMaxPending = 64;
// LocalName goes into the 31-byte scan response: 29 bytes after its own header. BlueZ cuts
// a longer name at a byte, which could split a character.
inline constexpr std::size_t kLocalNameBytes = 29;
inline constexpr std::uint16_t kDefaultMtu = 23;

using Options = VariantMap;

class BluezPeripheral final : public PeripheralManager {
  public:
    BluezPeripheral(PeripheralDelegate& delegate, WorkQueue& queue, BluezPeripheralOptions options);
    ~BluezPeripheral() override;
    PeripheralState state() const override { return state_; }
    void removeAllServices() override;
    void addService(const GattService& service) override;
    void startAdvertising(const Advertisement& advertisement) override;
    void respond(const AttRequest& request, AttResult result) override;

    // BlueZ has no per-central latency request; the adapter-wide range is set in
    // /etc/bluetooth/main.conf.
    void setDesiredConnectionLatency(ConnectionLatency, const Uuid&) override {}

  private:
    struct Pending {
        sdbus::MethodCall call;
        bool read = false;
    };
    struct App {
        std::string root;
        std::unique_ptr<sdbus::IObject> rootObject;
        std::vector<std::unique_ptr<sdbus::IObject>> objects;
        std::optional<std::uint64_t> registeredIn;  // generation of the bluetoothd
        std::string adapter;
    };
    struct Adv {
        std::string path;
        std::unique_ptr<sdbus::IObject> object;
        std::optional<std::uint64_t> registeredIn;
        std::string adapter;
    };
    struct NotifySocket {
        int fd = -1;
        std::unique_ptr<FdWatch> watch;
        std::string device;
        Uuid characteristic;
    };

    // --- Bus and daemon ---

    void open();
    void busLost();
    void watchSignals();
    bool fromBluez(sdbus::Message& m) const { return !owner_.empty() && m.getSender() == owner_; }

    // A new owner of org.bluez (empty: none). Everything learned from the old one is void.
    void ownerChanged(const std::string& owner);
    void queryObjects();
    void chooseAdapter(const ManagedObjects& objects);
    PeripheralState currentState() const;

    // Each change reaches the delegate once, in order, outside any bus handler.
    void setState(PeripheralState s);

    // --- Centrals ---

    Uuid noteCentral(const std::string& device);
    void centralGone(const std::string& device);

    // BlueZ has no subscriber left: every central we heard from has unsubscribed.
    void everyCentralGone();
    Uuid notifyCharacteristic() const;

    // --- Our objects ---

    void buildApp();
    std::unique_ptr<sdbus::IObject> buildCharacteristic(const GattCharacteristic& c,
                                                        const std::string& servicePath,
                                                        const std::string& path);

    void buildAdvertisement(const Advertisement& ad);

    // Registers the object at |holder|'s path with |method| of |iface| on the current
    // adapter. A refusal from this same bluetoothd takes the mark back; AccessDenied also
    // makes us unauthorized.
    template <class T>
    void registerWith(std::optional<T>& holder, std::string T::*pathField, const char* iface,
                      const char* method);

    // Takes back a registration made with this bluetoothd; its answer does not matter.
    template <class T>
    void unregisterWith(std::optional<T>& holder, std::string T::*pathField, const char* iface,
                        const char* method);

    void registerApp();
    void unregisterApp();
    void registerAdvertisement();
    void unregisterAdvertisement();
    void buryApp();

    // --- Requests from BlueZ ---

    // Only bluetoothd may call us: anyone else on the bus could read the Wi-Fi key from
    // the information characteristic, or write input in a central's name.
    template <typename F>
    sdbus::method_callback onlyBluez(F f) {
        return [this, f = std::move(f)](sdbus::MethodCall call) mutable {
            if (owner_.empty() || call.getSender() != owner_) {
                throw sdbus::Error("org.bluez.Error.NotPermitted", "Only BlueZ may call this");
            }
            f(std::move(call));
        };
    }

    void readValue(sdbus::MethodCall call, const Uuid& characteristic);
    void writeValue(sdbus::MethodCall call, const Uuid& characteristic);
    void acquireNotify(sdbus::MethodCall call, const Uuid& characteristic);
    void notifySocketReadable(int fd);
    bool notifyAcquired(const Uuid& characteristic) const;
    void notifyAcquiredChanged(const Uuid& characteristic);
    void keepPending(std::uint64_t handle, sdbus::MethodCall call, bool read);

    // A call that expects no reply is finished once the delegate has seen it.
    void dropIfUnanswerable(std::uint64_t handle);
    void replyEmpty(sdbus::MethodCall& call);

    // --- Plumbing ---

    sdbus::IProxy& proxy(const std::string& path);
    using ReplyHandler = std::function<void(sdbus::MethodReply*, const sdbus::Error*)>;

    // Sends |call| and hands the reply (or error) to |handler| on the queue. A reply that
    // does not read as expected counts as an error.
    void callAsync(sdbus::IProxy& proxy, sdbus::MethodCall& call, ReplyHandler handler);

    // Bus input is outside input: a message that does not read as expected is dropped.
    template <typename F>
    void guarded(F&& f) {
        try {
            f();
        } catch (const sdbus::Error&) {
        } catch (const std::exception&) {
        }
    }

    template <typename T>
    void bury(std::unique_ptr<T> p) {
        if (p)
            graveyard_.push_back(std::shared_ptr<T>(std::move(p)));
    }

    void schedulePump();

    PeripheralDelegate& delegate_;
    WorkQueue& queue_;
    BluezPeripheralOptions options_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<sdbus::IConnection> bus_;
    std::unique_ptr<BusPump> pump_;
    std::vector<sdbus::Slot> matches_;
    std::unique_ptr<sdbus::IProxy> dbus_;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> proxies_;
    // Objects a handler let go of; dropped after the pump, outside every handler.
    std::vector<std::shared_ptr<void>> graveyard_;

    PeripheralState state_ = PeripheralState::unknown;
    std::string owner_;
    std::uint64_t generation_ = 0;
    std::optional<std::string> adapter_;
    bool powered_ = false;
    std::string powerState_;

    std::vector<GattService> services_;
    std::optional<App> app_;
    std::optional<Adv> adv_;
    std::map<Uuid, sdbus::IObject*> notifyObjects_;
    std::uint64_t nextObject_ = 0;

    std::map<std::uint64_t, Pending> pending_;
    std::uint64_t nextHandle_ = 0;
    std::map<std::string, Uuid> centrals_;
    std::vector<NotifySocket> notifySockets_;
    bool notifying_ = false;
};

}  // namespace nivlet::bluez
