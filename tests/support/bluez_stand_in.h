#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/uuid.h"
#include "base/work_queue.h"

namespace sdbus {
class MethodCall;
}

namespace nivlet {

// org.bluez as BlueZ 5.66 behaves towards a GATT peripheral application, without a
// Bluetooth kernel, on the test's private bus (it refuses any other).
//
// Towards the peripheral (adapter hci0): Adapter1 (Powered settable, PowerState),
// GattManager1 and LEAdvertisingManager1. RegisterApplication reads the application with
// GetManagedObjects before it answers; RegisterAdvertisement reads the advertisement with
// GetAll. Calls into the application carry the option dicts 5.66 sends ("device", "link",
// "mtu", "offset" only when not zero; no "type"); WriteValue on a characteristic with
// write-without-response, StartNotify and StopNotify expect no reply; the first
// subscriber makes it call AcquireNotify (when NotifyAcquired exists) and the last one
// leaving closes that socket; Device1 objects appear and change Connected.
//
// Towards phones: each central the test adds is a device on hci0. The test plays them
// through this class; programs play them over D-Bus through the central adapters hci1...
// (Adapter1, and a Device1 for the advertising peripheral with Connect, Disconnect and
// its remote GattService1/GattCharacteristic1 objects: ReadValue reads long values with
// Read Blob steps of MTU − 1, WriteValue, StartNotify, StopNotify), as a central's own
// BlueZ shows them, with BlueZ's error names for ATT errors.
//
// Lives on |queue|, which pumps its connection; never blocks on a peer.
class BluezStandIn {
  public:
    struct Options {
        int centralAdapters = 2;        // hci1 … hciN, each a central for D-Bus clients
        bool peripheralAdapter = true;  // hci0; false with no centrals: no adapter at all
        bool leManagers = true;         // hci0 has GattManager1 and LEAdvertisingManager1
        bool powered = true;
        bool autoPair = true;    // a central answered 0x0F pairs and tries again
        std::uint16_t mtu = 23;  // for centrals the test adds
        // false: StartNotify/StopNotify even where the application offers AcquireNotify.
        bool acquireNotify = true;
    };

    // What a central hears back: ATT code 0 with the value, or the error code.
    struct Answer {
        std::uint8_t code = 0;
        Bytes value;
        friend bool operator==(const Answer&, const Answer&) = default;
    };

    struct Characteristic {
        std::string path;
        Uuid uuid;
        std::vector<std::string> flags;
        bool notifyAcquired = false;  // the property exists
    };
    struct Service {
        std::string path;
        Uuid uuid;
        bool primary = false;
        std::vector<Characteristic> characteristics;
    };
    struct Application {
        std::string owner;
        std::string root;
        std::vector<Service> services;
    };
    struct Advertisement {
        std::string owner;
        std::string path;
        std::string type;
        std::vector<Uuid> serviceUuids;
        std::optional<std::string> localName;
        std::vector<std::string> includes;
        bool discoverable = false;
    };

    using Central = int;

    BluezStandIn(WorkQueue& queue, Options options);
    explicit BluezStandIn(WorkQueue& queue) : BluezStandIn(queue, Options{}) {}
    ~BluezStandIn();
    BluezStandIn(const BluezStandIn&) = delete;
    BluezStandIn& operator=(const BluezStandIn&) = delete;

    // --- The daemon ---
    // bluetoothd stops: the name goes, and everything registered with it.
    void leave();
    // bluetoothd starts again, with a fresh connection and nothing registered.
    void comeBack();
    bool present() const;
    // Through PowerState's transitional value, as 5.66 does; centrals drop off on power off.
    void setPowered(bool powered);

    // --- What peripherals registered ---
    const std::vector<Application>& applications() const;
    const std::vector<Advertisement>& advertisements() const;
    int applicationsRegistered() const;  // successful RegisterApplication calls, ever
    int applicationsUnregistered() const;
    int advertisementsRegistered() const;
    // Calls made into applications, in order ("GetManagedObjects /path", "ReadValue …").
    const std::vector<std::string>& log() const;

    // --- Centrals ---
    // A new device on hci0; not connected yet.
    Central addCentral();
    std::string devicePath(Central central) const;
    void connect(Central central);
    // Connected turns false; a central that is not bonded also loses its subscriptions.
    void disconnect(Central central);
    // The device object goes away altogether (InterfacesRemoved).
    void removeDevice(Central central);
    void setBonded(Central central, bool bonded);
    bool paired(Central central) const;

    // One ATT read (offset 0: Read; otherwise Read Blob).
    void read(Central central, const Uuid& characteristic, std::uint16_t offset,
              std::function<void(Answer)> done);
    // A long read: Read, then Read Blob while a chunk fills MTU − 1 bytes.
    void readLong(Central central, const Uuid& characteristic, std::function<void(Answer)> done);
    // One write (request or command; BlueZ answers writes to write-without-response
    // characteristics itself).
    void write(Central central, const Uuid& characteristic, Bytes value, std::uint16_t offset,
               std::function<void(Answer)> done = {});
    void subscribe(Central central, const Uuid& characteristic);
    void unsubscribe(Central central, const Uuid& characteristic);
    // Whether BlueZ holds a notify socket (AcquireNotify) for |characteristic|.
    bool notifySocketOpen(const Uuid& characteristic) const;

    // Calls |method| of |characteristic| in the application with the arguments |fill|
    // writes, as a misbehaving daemon might; |done| hears the error name (empty for none)
    // and any bytes the reply held.
    void callApplication(const Uuid& characteristic, const std::string& method,
                         std::function<void(sdbus::MethodCall&)> fill,
                         std::function<void(std::string error, Bytes value)> done);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace nivlet
