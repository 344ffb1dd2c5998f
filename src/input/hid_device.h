#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/bytes.h"

namespace nivlet {

// What a virtual HID device is created with.
struct HidDeviceProperties {
    Bytes descriptor;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::string name;
    std::string manufacturer;
    std::string uniqueId;
    friend bool operator==(const HidDeviceProperties&, const HidDeviceProperties&) = default;
};

// A virtual HID device that the system publishes (uhid on Linux).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Hands one input report to the system; false when it could not be sent.
    virtual bool sendReport(ByteView report) = 0;
};

// Makes the device; nullptr when the platform refuses.
using HidDeviceFactory = std::function<std::unique_ptr<HidDevice>(const HidDeviceProperties&)>;

}  // namespace nivlet
