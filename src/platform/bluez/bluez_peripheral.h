#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/uuid.h"
#include "base/work_queue.h"
#include "link/peripheral_manager.h"

namespace nivlet {

struct BluezPeripheralOptions {
    // Where our application and advertisement objects live on the bus.
    std::string objectRoot = "/io/nivlet/peripheral";
};

// The peripheral role over BlueZ on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured).
//
// It may be made on any thread; it touches the bus only on |queue|, which also carries
// every delegate call, and it runs no thread of its own. Destroy it on |queue|, or once
// that queue no longer runs. When the bus cannot be reached the state becomes unsupported.
//
// What it maps (BlueZ 5.66):
// - state: no owner of org.bluez, or no adapter with GattManager1 and
//   LEAdvertisingManager1 → unsupported; AccessDenied → unauthorized; PowerState
//   "off-enabling"/"on-disabling" → resetting; Powered false → poweredOff; Powered true →
//   poweredOn; unknown before the first answer. Each change reaches the delegate once.
// - a central's identifier: a name-based UUID of its BlueZ device path.
// - unsubscribe: the AcquireNotify socket closing or StopNotify (every central seen is
//   gone, as BlueZ then has no subscriber left), and a device's Connected turning false
//   or the device going away (that central alone).
// - RegisterApplication and RegisterAdvertisement are asynchronous: BlueZ reads our
//   objects before it answers.
// - ATT answers become the error names BlueZ turns back into ATT codes.
// - connection latency: BlueZ offers no per-central request; it is a no-op.
std::unique_ptr<PeripheralManager> makeBluezPeripheral(PeripheralDelegate& delegate,
                                                       WorkQueue& queue,
                                                       BluezPeripheralOptions options = {});

// The identifier a central with BlueZ device path |devicePath| is known by.
Uuid centralIdentifier(std::string_view devicePath);

}  // namespace nivlet
