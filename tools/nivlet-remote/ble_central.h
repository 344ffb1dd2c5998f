#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"

namespace sdbus {
class IConnection;
}

namespace nivlet::remote {

// What became of one GATT operation: ATT code 0 for success, else the code BlueZ names
// in its error (0xFF when the link is gone or BlueZ says something else).
struct GattResult {
    std::uint8_t code = 0;
    std::string error;  // BlueZ's error name and message, when it failed
    Bytes value;
};

// A phone's side of the link: a client of the central's own BlueZ on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS honoured). It finds the advertising peripheral by its service,
// connects, subscribes to presence, reads the information and writes the input.
// Blocking calls, each bounded.
class BleCentral {
  public:
    struct Options {
        std::string adapter;  // "hci1"; empty: any
        std::string device;   // object path or address; empty: the first that offers the service
        double timeout = 10;  // seconds, for finding, connecting and each call
    };

    // Absent (with |why|) when no such peripheral is found or it does not connect.
    static std::unique_ptr<BleCentral> connect(const Options& options, std::string* why);
    ~BleCentral();
    BleCentral(const BleCentral&) = delete;
    BleCentral& operator=(const BleCentral&) = delete;

    const std::string& devicePath() const { return device_; }
    std::uint16_t mtu() const { return mtu_; }

    GattResult readInformation();
    // A write without response when it fits one packet, else a write request.
    GattResult writeInput(ByteView bytes);
    GattResult subscribe();
    GattResult unsubscribe();
    GattResult disconnect();

  private:
    BleCentral() = default;

    std::unique_ptr<sdbus::IConnection> bus_;
    std::string device_;
    std::string input_;
    std::string presence_;
    std::string information_;
    std::uint16_t mtu_ = 23;
    double timeout_ = 10;
};

// The ATT code in an error of a central's BlueZ ("Operation failed with ATT error: 0x0e",
// "Read not permitted", ...); 0xFF when it names none.
std::uint8_t attCodeOfClientError(const std::string& name, const std::string& message);

}  // namespace nivlet::remote
